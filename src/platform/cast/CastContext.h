#pragma once
// The sender's process-wide context: set up once with the receiver application to cast to,
// it owns the discovery manager and the session manager and publishes the cast state
// (observable under "castState"):
//   0 no devices available, 1 not connected, 2 connecting (or suspended), 3 connected.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/cast/CastDiscoveryManager.h"
#include "platform/cast/CastSessionManager.h"
#include "platform/foundation/Observable.h"

namespace platform::cast {

inline constexpr const char* kCastSenderVersion = "1.0.0";

enum CastState : std::uint64_t {
    kCastStateNoDevicesAvailable = 0,
    kCastStateNotConnected = 1,
    kCastStateConnecting = 2,
    kCastStateConnected = 3,
};

struct CastDiscoveryCriteria {
    std::string applicationId;
};

struct CastOptions {
    CastDiscoveryCriteria discoveryCriteria;
    bool disableAnalyticsLogging = true;  // the sender collects nothing either way
    // Where suspensions for a lost network come from; the process-wide hub when null.
    std::shared_ptr<net::Reachability> reachability;
};

class CastLoggerDelegate {
public:
    virtual ~CastLoggerDelegate() = default;
    virtual void logMessage(const std::string& message, const std::string& function) = 0;
};

// The sender's own log lines go to the delegate, if any.
class CastLogger {
public:
    static CastLogger& shared();
    void setDelegate(std::weak_ptr<CastLoggerDelegate> delegate) { delegate_ = std::move(delegate); }
    void log(const std::string& message, const std::string& function);

private:
    std::weak_ptr<CastLoggerDelegate> delegate_;
};

class CastContext : public Observable {
public:
    // Makes the process-wide context (replacing an earlier one: for tests).
    static void setSharedInstanceWithOptions(const CastOptions& options);
    static std::shared_ptr<CastContext> sharedInstance();
    static bool isSharedInstanceInitialized();

    explicit CastContext(const CastOptions& options);
    ~CastContext() override;

    const CastOptions& options() const { return options_; }
    std::uint64_t castState() const { return castState_.get(); }
    const std::shared_ptr<CastDiscoveryManager>& discoveryManager() const { return discovery_; }
    const std::shared_ptr<CastSessionManager>& sessionManager() const { return sessions_; }

private:
    void updateCastState();

    CastOptions options_;
    std::shared_ptr<CastDiscoveryManager> discovery_;
    std::shared_ptr<CastSessionManager> sessions_;
    Observed<std::uint64_t> castState_{this, "castState", kCastStateNoDevicesAvailable};
};

}  // namespace platform::cast
