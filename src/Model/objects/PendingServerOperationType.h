#pragma once
// What a queued server action does. The numbers are stored in the library database.

#include <cstdint>
#include <string>

namespace tonaric {

enum PendingServerOperationType : std::int16_t {
    PendingServerOperationTypeStar = 1,
    PendingServerOperationTypeUnstar = 2,
    PendingServerOperationTypeSyncModifiedPlaylists = 3,
    PendingServerOperationTypeScrobble = 4,
    PendingServerOperationTypeCreateBookmark = 5,
    PendingServerOperationTypeDeleteBookmark = 6,
};

// "Star" ... "DeleteBookmark"; "PendingServerOperationType=<n>" for any other value.
std::string stringForPendingServerOperationType(std::int32_t type);

}  // namespace tonaric
