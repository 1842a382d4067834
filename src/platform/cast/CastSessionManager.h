#pragma once
// Starts, suspends, resumes and ends the one Cast session of the process.
//
// Start: connect to the device, ask the receiver for its status, launch the receiver
// application unless it runs already, join its transport. A connection lost while the
// session runs suspends it (reason 2) and the manager resumes it with the same device and
// application (up to 3 tries, 1, 2 and 4 s apart on the clock); the network going away
// suspends it too (reason 3) until the device is reachable again. Reason 1 (the app went to
// the background) never happens here: the process keeps its connection in the background.
//
// Threads: main thread only; listeners are called on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cast/CastSession.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/Reachability.h"

namespace platform {
class Timer;
}

namespace platform::cast {

class CastDeviceLink;

enum CastSuspendReason : std::int64_t {
    kCastSuspendReasonUnknown = 0,
    kCastSuspendReasonAppBackgrounded = 1,
    kCastSuspendReasonNetworkError = 2,
    kCastSuspendReasonNetworkNotReachable = 3,
};

class CastSessionManagerListener {
public:
    virtual ~CastSessionManagerListener() = default;
    virtual void willStartSession(CastSession&) {}
    virtual void didStartSession(CastSession&) {}
    virtual void didStartCastSession(CastSession&) {}
    virtual void didFailToStartSession(CastSession&, const Error&) {}
    virtual void didFailToStartCastSession(CastSession&, const Error&) {}
    virtual void willEndSession(CastSession&) {}
    virtual void didEndSession(CastSession&, const std::optional<Error>&) {}
    virtual void didEndCastSession(CastSession&, const std::optional<Error>&) {}
    virtual void didSuspendSession(CastSession&, std::int64_t reason) {}
    virtual void willResumeSession(CastSession&) {}
    virtual void didResumeSession(CastSession&) {}
    virtual void didResumeCastSession(CastSession&) {}
    virtual void didReceiveDeviceVolume(CastSession&, double volume, bool muted) {}
    virtual void didUpdateDevice(CastSession&, CastDevice&) {}
    virtual void didReceiveDeviceStatus(CastSession&, const std::string& statusText) {}
};

class CastSessionManager : public net::ReachabilityListener,
                           public std::enable_shared_from_this<CastSessionManager> {
public:
    enum class Phase { None, Starting, Connected, Suspended, Resuming };
    static constexpr int kResumeTries = 3;

    CastSessionManager(std::string applicationId, std::shared_ptr<net::Reachability> reachability);
    ~CastSessionManager() override;

    void addListener(const std::weak_ptr<CastSessionManagerListener>& listener);

    // The session while starting, running or suspended; null otherwise.
    std::shared_ptr<CastSession> currentSession() const { return session_; }
    std::shared_ptr<CastSession> currentCastSession() const { return session_; }
    Phase phase() const { return phase_; }
    bool hasConnectedSession() const { return phase_ == Phase::Connected; }

    // Starts a session with the device (ending the current one first, without stopping it).
    bool startSessionWithDevice(const std::shared_ptr<CastDevice>& device);
    // Ends the current session; `stopCasting` also stops the receiver application.
    bool endSession(bool stopCasting);
    bool endSessionAndStopCasting(bool stopCasting) { return endSession(stopCasting); }

    // Told whenever the phase changes (the context's cast state follows it).
    std::function<void()> onPhaseChanged;

    // Unanswered requests and pings of the current connection (tests moving the clock).
    std::size_t awaitingAnswers() const;

    void reachabilityChanged(const net::ReachabilityRecord& record) override;

private:
    std::shared_ptr<CastDeviceLink> makeLink();
    void linkOpened(const std::optional<Error>& error, bool resuming);
    void askStatusAndJoin(bool resuming);
    void join(const Value& application, bool resuming);
    // Closes the connection and forgets the session; the session, for the listeners.
    std::shared_ptr<CastSession> dropSession();
    void failStart(const Error& error);
    void suspend(std::int64_t reason, const Error& error);
    void scheduleResume();
    void resume();
    void resumeFailed(const Error& error);
    void finish(const std::optional<Error>& error);
    void linkLost(const Error& error);
    void receiverMessage(const Value& payload);
    void setPhase(Phase phase);
    void stopListeningForNetwork();
    template <class F>
    void eachListener(F&& f);

    std::string applicationId_;
    std::shared_ptr<net::Reachability> reachability_;
    std::string watchedHost_;
    bool heardReachable_ = false;
    bool waitingForNetwork_ = false;
    Phase phase_ = Phase::None;
    std::shared_ptr<CastSession> session_;
    std::shared_ptr<CastDeviceLink> link_;
    int resumeTries_ = 0;
    std::shared_ptr<Timer> resumeTimer_;
    std::vector<std::weak_ptr<CastSessionManagerListener>> listeners_;
};

}  // namespace platform::cast
