/*
 * Watches whether hosts have a usable route and reports each change of status. The first `watch`
 * starts a single thread that sleeps in poll on an eventfd, written by `watch` and the destructor,
 * and on a netlink socket that hears of link, route and address changes. After waking, it resolves
 * the hosts that are due, asks the kernel for the route to their addresses and calls a report only
 * where the status differs from the last one. `mutex_` guards the watches and the flags shared
 * between callers and that thread.
 */
#include "platform/net/NetlinkReachability.h"

#include "platform/foundation/ThreadName.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::net {

namespace {

// Owns one descriptor, so the many early returns below need no close of their own. Copying is off
// because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Both flags are needed: IFF_UP only says the interface was switched on, while IFF_RUNNING drops
// when, say, the cable is out. The socket is just a handle for the ioctl and sends nothing.
bool interfaceIsUp(const std::string& name) {
    Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(s.get(), SIOCGIFFLAGS, &req) != 0) return false;
    return (req.ifr_flags & IFF_UP) && (req.ifr_flags & IFF_RUNNING);
}

}  // namespace

// Asks the kernel's routing table which way it would send to this address; no packet goes to the
// address itself. Nothing is returned for other address families, for a failed exchange or when
// there is no route.
std::optional<RouteToAddress> routeToAddress(const sockaddr* address) {
    const void* raw = nullptr;
    std::size_t rawLength = 0;
    if (address->sa_family == AF_INET) {
        raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        rawLength = 4;
    } else if (address->sa_family == AF_INET6) {
        raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        rawLength = 16;
    } else {
        return std::nullopt;
    }

    Fd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0) return std::nullopt;

    struct {
        nlmsghdr header;
        rtmsg route;
        char attributes[64];
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = static_cast<unsigned char>(address->sa_family);
    // A full-length prefix, 32 or 128 bits, asks about this single address.
    request.route.rtm_dst_len = static_cast<unsigned char>(rawLength * 8);
    auto* attr = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(request.header.nlmsg_len));
    attr->rta_type = RTA_DST;
    attr->rta_len = static_cast<unsigned short>(RTA_LENGTH(rawLength));
    std::memcpy(RTA_DATA(attr), raw, rawLength);
    // The total now includes the attribute. For IPv4 that is 28 bytes of headers plus 8, so 36;
    // for IPv6 28 plus 20, so 48.
    request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_ALIGN(attr->rta_len);

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd.get(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) < 0)
        return std::nullopt;

    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        ssize_t n = ::recv(fd.get(), buffer, sizeof(buffer), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            // Only answers that carry the sequence number of the request above count.
            if (h->nlmsg_seq != 1) continue;
            if (h->nlmsg_type == NLMSG_ERROR || h->nlmsg_type == NLMSG_DONE) return std::nullopt;
            if (h->nlmsg_type != RTM_NEWROUTE) continue;
            auto* rt = static_cast<rtmsg*>(NLMSG_DATA(h));
            // Unreachable, blackhole and prohibit routes are answers too: no path.
            if (rt->rtm_type != RTN_UNICAST && rt->rtm_type != RTN_LOCAL) return std::nullopt;
            RouteToAddress out;
            int attrLeft = static_cast<int>(RTM_PAYLOAD(h));
            // RTA_OIF holds the index of the outgoing interface; it stays unset if the route names
            // none.
            for (auto* a = RTM_RTA(rt); RTA_OK(a, attrLeft); a = RTA_NEXT(a, attrLeft))
                if (a->rta_type == RTA_OIF) std::memcpy(&out.interfaceIndex, RTA_DATA(a), sizeof(int));
            if (out.interfaceIndex <= 0) return std::nullopt;
            char name[IF_NAMESIZE] = {};
            if (::if_indextoname(static_cast<unsigned>(out.interfaceIndex), name)) out.interfaceName = name;
            out.interfaceUp = !out.interfaceName.empty() && interfaceIsUp(out.interfaceName);
            return out;
        }
    }
}

// One address with a working route is enough. An empty list, as after a failed look-up, gives
// NotReachable. The kind of interface is not told apart.
NetworkStatus currentNetworkStatus(const std::vector<sockaddr_storage>& addresses) {
    for (const auto& a : addresses) {
        auto route = routeToAddress(reinterpret_cast<const sockaddr*>(&a));
        if (route && route->interfaceUp) return NetworkStatus::ReachableViaWiFi;
    }
    return NetworkStatus::NotReachable;
}

std::vector<sockaddr_storage> NetlinkReachability::resolveWithSystem(const std::string& host) {
    std::vector<sockaddr_storage> out;
    if (host.empty()) return out;
    std::string name = host;
    // An IPv6 literal from a URL comes in brackets, which getaddrinfo does not accept: "[::1]"
    // becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfo* p = list; p; p = p->ai_next) {
        if (p->ai_family != AF_INET && p->ai_family != AF_INET6) continue;
        sockaddr_storage s{};
        std::memcpy(&s, p->ai_addr, p->ai_addrlen);
        out.push_back(s);
    }
    ::freeaddrinfo(list);
    return out;
}

NetlinkReachability::NetlinkReachability(Resolver resolver)
    : resolver_(resolver ? std::move(resolver) : Resolver(&NetlinkReachability::resolveWithSystem)) {}

// The order matters: `stop_` is set before the wake so the thread sees it, and the descriptors are
// closed only after the join because the thread polls them until then.
NetlinkReachability::~NetlinkReachability() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    if (eventFd_ >= 0) ::close(eventFd_);
    if (netlinkFd_ >= 0) ::close(netlinkFd_);
}

std::uint64_t NetlinkReachability::watch(const std::string& host, Report report) {
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        // The empty last status marks a watch that has never reported, so its first result is
        // delivered whatever it is.
        watches_[id] = Watch{host, std::move(report), std::nullopt};
        fresh_ = true;
        // Checked under the lock, so two simultaneous first calls cannot start two threads. The
        // descriptors are opened before the thread that uses them.
        if (!thread_.joinable()) {
            eventFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            netlinkFd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
            if (netlinkFd_ >= 0) {
                sockaddr_nl local{};
                local.nl_family = AF_NETLINK;
                local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR |
                                  RTMGRP_IPV6_IFADDR;
                if (::bind(netlinkFd_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
                    ::close(netlinkFd_);
                    netlinkFd_ = -1;  // without change notices the first look still happens
                }
            }
            thread_ = std::thread([this] { run(); });
        }
    }
    // If the thread has not reached poll yet, the eventfd counter stays above zero and poll
    // returns at once, so the wake is not lost.
    wake();
    return id;
}

void NetlinkReachability::unwatch(std::uint64_t id) {
    // The mutex is held while reports run, so none is under way once this returns.
    std::lock_guard<std::mutex> lock(mutex_);
    watches_.erase(id);
}

void NetlinkReachability::wake() {
    if (eventFd_ < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(eventFd_, &one, sizeof(one));
}

void NetlinkReachability::run() {
    setCurrentThreadName("reachability");
    bool changed = false;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
        }
        evaluate(changed);
        changed = false;
        pollfd fds[2] = {{eventFd_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}};
        int count = netlinkFd_ >= 0 ? 2 : 1;
        // An interrupted poll leaves `revents` at zero, so the loop simply goes round again.
        if (::poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t v;
            [[maybe_unused]] auto n = ::read(eventFd_, &v, sizeof(v));
        }
        if (count == 2 && (fds[1].revents & POLLIN)) {
            // A burst of kernel notices is one change: drain them all before looking again.
            char buffer[8192];
            // The socket is non-blocking, so recv fails once the queue is empty and ends the loop.
            while (::recv(netlinkFd_, buffer, sizeof(buffer), 0) > 0) {
            }
            changed = true;
        }
    }
}

// With `all` set, after a kernel notice, every watch is looked at again; otherwise only those
// without a status yet. Reports run under the mutex, so a report must not call `watch` or
// `unwatch` on this object: it would deadlock.
void NetlinkReachability::evaluate(bool all) {
    std::vector<std::pair<std::uint64_t, std::string>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!all && !fresh_) return;
        // Cleared before the look-ups, so a watch added while they run sets it again and gets its
        // turn in the next pass.
        fresh_ = false;
        for (auto& [id, w] : watches_)
            if (all || !w.last) due.emplace_back(id, w.host);
    }
    // Name look-ups and route questions run without the lock: they may block.
    std::map<std::string, NetworkStatus> byHost;
    // Watches on the same host share one look-up per pass.
    for (auto& [id, host] : due)
        if (!byHost.count(host)) byHost[host] = currentNetworkStatus(resolver_(host));

    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [id, host] : due) {
        auto it = watches_.find(id);
        // The watch may have been removed while the lock was released.
        if (it == watches_.end()) continue;
        NetworkStatus status = byHost[host];
        if (it->second.last == status) continue;
        it->second.last = status;
        it->second.report(status);
    }
}

}  // namespace platform::net
