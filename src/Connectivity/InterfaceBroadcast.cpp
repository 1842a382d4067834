/*
 * Finds the broadcast address of a named interface by walking the system's interface list. The
 * first usable IPv4 entry wins.
 */
#include "Connectivity/InterfaceBroadcast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace tonaric {

std::optional<std::string> ipv4BroadcastAddressOfInterface(const std::string& interfaceName, const ifaddrs* list) {
    if (interfaceName.empty()) return std::nullopt;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // The list has one entry per address, so a name can occur several times, and ifa_addr may
        // be null.
        if (!i->ifa_name || interfaceName != i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_BROADCAST)) continue;
        in_addr broadcast{};
        if (i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET) {
            broadcast = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr;
        } else if (i->ifa_netmask && i->ifa_netmask->sa_family == AF_INET) {
            const auto address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            const auto mask = reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
            broadcast.s_addr = address | ~mask;
        } else {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &broadcast, text, sizeof text)) return std::string(text);
    }
    return std::nullopt;
}

std::optional<std::string> ipv4BroadcastAddressOfInterface(const std::string& interfaceName) {
    ifaddrs* list = nullptr;
    // The name is tested first so that no list is allocated for an empty one; a failed getifaddrs
    // leaves nothing to free.
    if (interfaceName.empty() || ::getifaddrs(&list) != 0) return std::nullopt;
    auto found = ipv4BroadcastAddressOfInterface(interfaceName, list);
    ::freeifaddrs(list);
    return found;
}

}  // namespace tonaric
