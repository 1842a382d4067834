#pragma once
// The Linux backing of host reachability. A host is reachable when one of its addresses has
// a unicast route whose outgoing interface is up and running; every such path counts as the
// local network ("Wi-Fi"), since Linux does not say whether a link is metered. The kernel's
// route, link and address notifications trigger a new look at every watched host; a change
// of the outcome is reported.
//
// Threads: watch/unwatch from any thread. One thread of its own resolves names (the system's
// name look-up, which may block on DNS), asks the kernel for routes and calls the reports.

#include "platform/net/Reachability.h"

#include <sys/socket.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::net {

// The kernel's route to one address.
struct RouteToAddress {
    int interfaceIndex = 0;
    std::string interfaceName;
    bool interfaceUp = false;  // IFF_UP and IFF_RUNNING
};

// Asks the kernel (RTM_GETROUTE) how it would send to the address (AF_INET or AF_INET6);
// nothing when it has no usable unicast route.
std::optional<RouteToAddress> routeToAddress(const sockaddr* address);

// The status the netlink backing reports for a host, looked at now.
NetworkStatus currentNetworkStatus(const std::vector<sockaddr_storage>& addresses);

class NetlinkReachability : public ReachabilityBackend {
public:
    // The addresses of a host name; the system's name look-up by default.
    using Resolver = std::function<std::vector<sockaddr_storage>(const std::string& host)>;

    explicit NetlinkReachability(Resolver resolver = {});
    ~NetlinkReachability() override;

    std::uint64_t watch(const std::string& host, Report report) override;
    void unwatch(std::uint64_t id) override;

    static std::vector<sockaddr_storage> resolveWithSystem(const std::string& host);

private:
    struct Watch {
        std::string host;
        Report report;
        std::optional<NetworkStatus> last;
    };
    void run();
    void evaluate(bool all);
    void wake();

    Resolver resolver_;
    std::mutex mutex_;
    std::map<std::uint64_t, Watch> watches_;
    std::uint64_t nextId_ = 1;
    bool stop_ = false;
    bool fresh_ = false;  // a watch waits for its first look
    int eventFd_ = -1;
    int netlinkFd_ = -1;
    std::thread thread_;
};

}  // namespace platform::net
