#include "Connectivity/InterfaceBroadcast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace tonaric {

std::optional<std::string> ipv4BroadcastAddressOfInterface(const std::string& interfaceName) {
    ifaddrs* list = nullptr;
    if (interfaceName.empty() || ::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::string> found;
    for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
        if (!i->ifa_name || interfaceName != i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* b = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
        if (::inet_ntop(AF_INET, &b->sin_addr, text, sizeof text)) found = std::string(text);
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace tonaric
