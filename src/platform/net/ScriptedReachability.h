#pragma once
// A reachability backing driven by a script instead of the network: tests and demos set the
// state of each host and the watchers hear it as they would hear the system. A host whose
// state was never set is not reachable.
//
// Threads: every method may be called from any thread; reports run on the caller's thread
// (the hub hands them to the main run loop).

#include "platform/net/Reachability.h"

#include <map>
#include <optional>
#include <mutex>
#include <string>

namespace platform::net {

class ScriptedReachability : public ReachabilityBackend {
public:
    std::uint64_t watch(const std::string& host, Report report) override;
    void unwatch(std::uint64_t id) override;

    // Sets the host's state; watchers hear it when it differs from the one they last heard.
    void setStatus(const std::string& host, NetworkStatus status);
    // Sets every host, watched or not, to the same state (the device lost or found its network).
    void setAllStatuses(NetworkStatus status);
    NetworkStatus status(const std::string& host) const;
    // The number of watches on the host now.
    std::size_t watchCount(const std::string& host) const;

private:
    struct Watch {
        std::string host;
        Report report;
        NetworkStatus last = NetworkStatus::NotReachable;
    };
    void notify(const std::string& host);

    mutable std::recursive_mutex mutex_;
    std::map<std::string, NetworkStatus> statuses_;
    std::map<std::uint64_t, Watch> watches_;
    std::uint64_t nextId_ = 1;
    std::optional<NetworkStatus> all_;
};

}  // namespace platform::net
