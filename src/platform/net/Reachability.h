#pragma once
// Reachability of a host: whether the device has a network path to it now, and over which
// kind of link. Listeners hear the state of every host they listen to once soon after they
// start and then on every change, always on the main run loop.
//
// Threads: startListening / stopListening and every listener call are on the main thread.
// Backends report from any thread; the hub hands the reports to the main run loop.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace platform::net {

// The numbering of the phone's reachability wrapper.
enum class NetworkStatus : int {
    NotReachable = 0,
    ReachableViaWWAN = 1,  // only through the cellular (metered) network
    ReachableViaWiFi = 2,  // through Wi-Fi or another local interface
};

// One report: the host listened to and its state.
struct ReachabilityRecord {
    std::string hostName;
    NetworkStatus status = NetworkStatus::NotReachable;
};

// The words the logs use for a status: "nothing", "WiFi", "WWAN", "unknown".
const char* networkStatusWord(NetworkStatus status);

class ReachabilityListener {
public:
    virtual ~ReachabilityListener() = default;
    virtual void reachabilityChanged(const ReachabilityRecord& record) = 0;
};

// What watches hosts for the hub: the netlink backing on Linux, a scripted one in tests.
class ReachabilityBackend {
public:
    using Report = std::function<void(NetworkStatus)>;
    virtual ~ReachabilityBackend() = default;
    // Starts watching `host`. `report` gets the state soon after and every change after that,
    // on any thread, and is not called any more once unwatch(id) has returned.
    virtual std::uint64_t watch(const std::string& host, Report report) = 0;
    virtual void unwatch(std::uint64_t id) = 0;
};

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    explicit Reachability(std::shared_ptr<ReachabilityBackend> backend);
    ~Reachability();

    // The process-wide hub over the system's network state.
    static std::shared_ptr<Reachability> shared();

    // Listening twice to the same host with the same listener keeps one registration.
    void startListening(const std::string& host, const std::weak_ptr<ReachabilityListener>& listener);
    void stopListening(const std::string& host, const ReachabilityListener* listener);
    // The number of hosts `listener` listens to.
    std::size_t listeningCount(const ReachabilityListener* listener) const;

private:
    struct Registration {
        std::string host;
        const ReachabilityListener* key = nullptr;
        std::weak_ptr<ReachabilityListener> listener;
        std::uint64_t watchId = 0;
    };
    void deliver(std::uint64_t token, NetworkStatus status);

    std::shared_ptr<ReachabilityBackend> backend_;
    std::uint64_t nextToken_ = 1;
    std::map<std::uint64_t, Registration> registrations_;  // main thread
    // Shared with the posted reports so that a report outliving the hub does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::net
