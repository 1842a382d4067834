// Removal of a server the user deleted: its whole library, its containers, address, pending
// operations and the record. Runs on the record's context's queue.
#include <unordered_set>
#include <vector>

#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/objects/PendingServerOperation.h"
#include "Model/objects/RecordHelpers.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

namespace {

// Every container of a server. The first seven hold the bulk of a library and go first;
// the rest hold what the imports of genres, podcasts, bookmarks, media folders and stations
// add, and the generated lists.
constexpr const char* kCleanupContainerRelations[] = {
    "tracksRoot",        "rootEntity",          "albumsRoot",
    "downloadQueue",     "playlistContainer",   "playHistory",
    "playQueue",         "genresRoot",          "podcastsContainer",
    "podcastEpisodesContainer", "bookmarksContainer", "mediaFolders",
    "radioStations",     "recentlyAddedRoot",   "randomAlbums",
    "randomTracks",
};

bool cleanupCancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_acquire); }

// A failed step leaves deletions in the context that must never reach the store later (with
// the record among them, the library would be orphaned): they are forgotten.
platform::Error rollBackCleanupStep(platform::ManagedObjectContext& ctx, const platform::Error& error) {
    TN_LOG_TEXT("app", kLogError, "[E] Failed to save MOC in MediaProvider.clearContent: error=" + error.description());
    ctx.reset();
    return error;
}

std::optional<platform::Error> saveAfterCleanupStep(platform::ManagedObjectContext& ctx) {
    platform::Error error;
    if (!ctx.save(&error)) return rollBackCleanupStep(ctx, error);
    return std::nullopt;
}

}  // namespace

std::optional<platform::Error> MediaProvider::clearContentIncrementally(const std::atomic<bool>& cancel) {
    auto ctx = managedObjectContext();
    if (!ctx) return std::nullopt;

    // 1. The children of every container, incrementally.
    for (const char* relation : kCleanupContainerRelations) {
        if (auto c = container(relation))
            if (auto error = c->deleteAllChildrenIncrementally(cancel)) return rollBackCleanupStep(*ctx, *error);
        if (cleanupCancelled(cancel)) return std::nullopt;
    }

    // 2. The folder tree: the root folder and everything below it, each once.
    std::unordered_set<platform::ObjectID> collected;
    if (auto rootFolder = this->rootFolder()) {
        std::vector<std::shared_ptr<AudioEntity>> work{rootFolder};
        while (!work.empty()) {
            auto entry = work.back();
            work.pop_back();
            if (!entry || entry->isDeleted() || !entry->objectID()) continue;
            for (auto& child : entry->children()) work.push_back(child);
            collected.insert(entry->objectID());
            for (const auto& id : ctx->fetchObjectIDs(entry->fetchRequestForChildProviderIds())) collected.insert(id);
            if (cleanupCancelled(cancel)) break;
        }
    }

    // 3. Delete what was collected; what step 1 already deleted is skipped.
    for (const auto& id : collected) {
        if (cleanupCancelled(cancel)) break;
        if (auto item = ctx->existingObjectWithID(id)) ctx->deleteObject(item);
    }

    // 4. What steps 2 and 3 deleted is kept even when they stopped early.
    if (auto error = saveAfterCleanupStep(*ctx)) return error;

    // 5. The containers, the address, the queued operations and the record itself.
    if (cleanupCancelled(cancel)) return std::nullopt;
    for (const char* relation : kCleanupContainerRelations)
        if (auto c = container(relation)) ctx->deleteObject(c);
    if (auto folder = rootFolder(); folder && !folder->isDeleted()) ctx->deleteObject(folder);
    for (auto& address : addresses()) ctx->deleteObject(address);
    for (auto& operation : pendingServerOperations()) ctx->deleteObject(operation);
    ctx->deleteObject(shared_from_this());
    return saveAfterCleanupStep(*ctx);
}

}  // namespace tonaric
