#pragma once
// A Cast session: the sender joined the receiver application on one device. It keeps its
// media client across a suspension (a lost connection or network) and a resume.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "platform/cast/CastDevice.h"
#include "platform/cast/CastRequest.h"
#include "platform/cast/RemoteMediaClient.h"

namespace platform::cast {

class CastDeviceLink;

class CastSession {
public:
    CastSession(std::shared_ptr<CastDevice> device, std::string applicationId);

    const std::shared_ptr<CastDevice>& device() const { return device_; }
    const std::string& applicationId() const { return applicationId_; }
    const std::string& sessionId() const { return sessionId_; }
    const std::string& transportId() const { return transportId_; }
    // The media client once the session joined the application; null before.
    const std::shared_ptr<RemoteMediaClient>& remoteMediaClient() const { return client_; }

    double deviceVolume() const { return volume_; }
    bool deviceMuted() const { return muted_; }
    // Device volume 0.0 to 1.0 and mute; the new values come back through the session
    // manager's volume event.
    std::shared_ptr<CastRequest> setDeviceVolume(double volume);
    std::shared_ptr<CastRequest> setDeviceMuted(bool muted);

private:
    friend class CastSessionManager;
    std::shared_ptr<CastRequest> receiverRequest(Value payload);

    std::shared_ptr<CastDevice> device_;
    std::string applicationId_;
    std::string sessionId_;
    std::string transportId_;
    std::shared_ptr<RemoteMediaClient> client_;
    std::weak_ptr<CastDeviceLink> link_;
    double volume_ = 1.0;
    bool muted_ = false;
};

}  // namespace platform::cast
