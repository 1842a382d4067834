#pragma once
// The devices the sender can cast to. This build finds no devices on the network by itself:
// the list comes from the user's device settings (name, host, port, identifier), given with
// `setDevices`; listeners hear every change of the list.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "platform/cast/CastDevice.h"
#include "platform/foundation/Value.h"

namespace platform::cast {

class CastDiscoveryManagerListener {
public:
    virtual ~CastDiscoveryManagerListener() = default;
    virtual void didUpdateDeviceList() = 0;
};

class CastDiscoveryManager {
public:
    void addListener(const std::weak_ptr<CastDiscoveryManagerListener>& listener);
    void startDiscovery();
    bool isDiscoveryActive() const { return active_; }

    std::size_t deviceCount() const { return devices_.size(); }
    std::shared_ptr<CastDevice> deviceAtIndex(std::size_t index) const;
    std::shared_ptr<CastDevice> deviceWithUniqueId(const std::string& uniqueId) const;

    // Replaces the list. A device whose identifier, name, address and port are unchanged keeps
    // its object. Listeners hear the change once discovery has started.
    void setDevices(std::vector<std::shared_ptr<CastDevice>> devices);
    // Devices from a setting: an array of dictionaries with "name", "host", "port" (8009 when
    // absent) and "id" (the host and port when absent). Entries without a host are skipped.
    static std::vector<std::shared_ptr<CastDevice>> devicesFromSetting(const Value& setting);

    std::function<void()> onCountChanged;  // for the context's cast state

private:
    void notify();
    bool active_ = false;
    std::vector<std::shared_ptr<CastDevice>> devices_;
    std::vector<std::weak_ptr<CastDiscoveryManagerListener>> listeners_;
};

}  // namespace platform::cast
