#pragma once
// Finding Cast receivers on the network: the "_googlecast._tcp" services that avahi-daemon
// browses and resolves, turned into the records the discovery manager lists.
//
// This header names no Avahi type: the values Avahi's resolver reports come here as plain
// values, and the browser is made by a function.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cast/CastDiscoveryManager.h"

namespace platform::cast {

inline constexpr const char* kCastServiceType = "_googlecast._tcp";

// What a service resolver reports for one announced service.
struct ResolvedService {
    std::string name;           // the service's instance name
    std::string hostName;       // e.g. "Chromecast-1234.local"
    std::string address;        // numeric, IPv4 or IPv6; "" when none was given
    std::string interfaceName;  // where it was seen; scopes an IPv6 link-local address
    std::uint16_t port = 0;
    std::vector<std::string> txt;  // the TXT strings, "key=value" or a lone "key"
};

// The record of a resolved service. The address is used rather than the host name (a
// ".local" name needs mDNS name resolution, which the system may lack); an IPv6 link-local
// address gets its interface as the zone. TXT keys are compared without case, as DNS-SD
// wants: the record's keys are lower case, and the first string of a key is the one kept.
// A string without "=" is a key with an empty value; one with an empty key is ignored.
CastDiscoveryManager::ServiceRecord serviceRecordFromResolved(const ResolvedService& service);

// Whether this build browses with avahi-client.
bool castBrowsingSupported();

// The browser over avahi-daemon, on the system bus. Its start fails with the reason when the
// daemon does not answer, and in a build without avahi-client.
std::unique_ptr<CastDiscoveryManager::ServiceBrowser> makeAvahiServiceBrowser();

}  // namespace platform::cast
