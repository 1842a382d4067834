/*
 * Turns a server status number into the name of its enumerator, with a numbered text for values
 * past the end of the list.
 */
#include "Connectivity/ServerStatus.h"

#include <array>

namespace tonaric {

std::string serverStatusString(std::uint64_t status) {
    // Indexed by value, so the order must follow ServerStatus in the header: 4 gives
    // "ServerStatusServerNotFound", 13 gives "ServerStatus=13".
    static constexpr std::array<const char*, 13> names = {
        "ServerStatusUnknown",
        "ServerStatusOffline",
        "ServerStatusOfflineDueToConnectionType",
        "ServerStatusResolving",
        "ServerStatusServerNotFound",
        "ServerStatusExpiredServerLicense",
        "ServerStatusAuthFailure",
        "ServerStatusAuthFailureSSL",
        "ServerStatusAuthFailureTokenAuthUnsupported",
        "ServerStatusServerMustUpgrade",
        "ServerStatusClientMustUpgrade",
        "ServerStatusUnknownError",
        "ServerStatusOnline",
    };
    if (status < names.size()) return names[status];
    return "ServerStatus=" + std::to_string(status);
}

}  // namespace tonaric
