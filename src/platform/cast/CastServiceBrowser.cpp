/*
 * Builds a discovery record from one resolved service, choosing its host and splitting its TXT
 * strings into keys and values.
 */
#include "platform/cast/CastServiceBrowser.h"

#include <cctype>

namespace platform::cast {

namespace {

// Expects the first group written out as "fe80", in either case: "FE80::1" matches, "fe8::1" does
// not.
bool isIpv6LinkLocal(const std::string& address) {
    if (address.size() < 5 || address.find(':') == std::string::npos) return false;
    std::string head = address.substr(0, 4);
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "fe80" && address[4] == ':';
}

}  // namespace

CastDiscoveryManager::ServiceRecord serviceRecordFromResolved(const ResolvedService& service) {
    CastDiscoveryManager::ServiceRecord record;
    record.serviceName = service.name;
    record.port = service.port;
    record.host = service.address.empty() ? service.hostName : service.address;
    // An address that already carries a zone keeps it; "fe80::1" seen on "eth0" becomes
    // "fe80::1%eth0".
    if (!service.address.empty() && !service.interfaceName.empty() && isIpv6LinkLocal(service.address) &&
        service.address.find('%') == std::string::npos)
        record.host += "%" + service.interfaceName;
    for (const std::string& entry : service.txt) {
        const auto eq = entry.find('=');
        // Without "=", eq is npos and substr takes the whole string as the key.
        std::string key = entry.substr(0, eq);
        if (key.empty()) continue;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        record.txt.emplace(std::move(key), eq == std::string::npos ? std::string() : entry.substr(eq + 1));
    }
    return record;
}

}  // namespace platform::cast
