/*
 * Gives the log text of a queued server action; a number without a case keeps its digits, so 7
 * gives "PendingServerOperationType=7". It takes a plain integer, so a stored number matching no
 * enumerator can still be described.
 */
#include "Model/objects/PendingServerOperationType.h"

namespace tonaric {

std::string stringForPendingServerOperationType(std::int32_t type) {
    switch (type) {
        case PendingServerOperationTypeStar: return "Star";
        case PendingServerOperationTypeUnstar: return "Unstar";
        case PendingServerOperationTypeSyncModifiedPlaylists: return "SyncModifiedPlaylists";
        case PendingServerOperationTypeScrobble: return "Scrobble";
        case PendingServerOperationTypeCreateBookmark: return "CreateBookmark";
        case PendingServerOperationTypeDeleteBookmark: return "DeleteBookmark";
        default: return "PendingServerOperationType=" + std::to_string(type);
    }
}

}  // namespace tonaric
