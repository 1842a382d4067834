#pragma once
// The connection state of the selected server, as the connectivity manager keeps it.

#include <cstdint>
#include <string>

namespace tonaric {

// The network path to the selected server.
enum ConnectionStatus : std::uint64_t {
    ConnectionStatusUnknown = 0,
    ConnectionStatusNotReachable = 1,
    ConnectionStatusForcedOffline = 2,
    ConnectionStatusWiFi = 3,
    ConnectionStatusCellular = 4,
};

enum ServerStatus : std::uint64_t {
    ServerStatusUnknown = 0,
    ServerStatusOffline = 1,
    ServerStatusOfflineDueToConnectionType = 2,
    ServerStatusResolving = 3,
    ServerStatusServerNotFound = 4,
    ServerStatusExpiredServerLicense = 5,
    ServerStatusAuthFailure = 6,
    ServerStatusAuthFailureSSL = 7,
    ServerStatusAuthFailureTokenAuthUnsupported = 8,
    ServerStatusServerMustUpgrade = 9,
    ServerStatusClientMustUpgrade = 10,
    ServerStatusUnknownError = 11,
    ServerStatusOnline = 12,
};

// The internal offline mode: undecided until the first path or probe says otherwise.
enum InternalOfflineMode : std::uint64_t {
    InternalOfflineModeUndecided = 0,
    InternalOfflineModeOffline = 1,
    InternalOfflineModeOnline = 2,
};

// The value's name ("ServerStatusOnline"), or "ServerStatus=<n>" for a value outside the list.
std::string serverStatusString(std::uint64_t status);

}  // namespace tonaric
