/*
 * Clears the cache data of library records whose cached file is gone, gives records their cache id
 * back from the address stored with a file, and recounts the containers above them. A full check
 * is decided on in checkWithCompletionStarted and then runs on a private child context:
 * checkUsingMOC goes first, then each container is walked, with one snapshot and one
 * CacheCheckSlices shared by both steps. Only object ids cross to that context, where the records
 * are looked up again. The unmatched ids travel back through the main run loop, which stores them
 * and calls the completion. A single container can also be checked alone, without the restoring
 * step.
 */
#include "Application/CacheConsistencyChecker.h"

#include "Application/CacheCheckSlices.h"
#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Logging/Log.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/Url.h"

#include <filesystem>
#include <unordered_set>

namespace tonaric {

namespace {

using EntityPtr = AudioEntity::Ptr;

// Keeps containers in the order they were first met.
class ContainersToRecount {
public:
    // The set lets each container in once, so two changed tracks of one album lead to one recount
    // of that album.
    void addAncestorsOf(const EntityPtr& item) {
        for (const auto& parent : item->recursiveParentList(false))
            if (seen_.insert(parent->objectID()).second) order_.push_back(parent);
    }
    // From the last added to the first.
    void recount(CacheCheckSlices& slices) {
        // Order matters here: updateTrackContainer reads the counts the children hold at that
        // moment, so a container visited before a child container would count that child's old
        // state.
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
            CacheConsistencyChecker::updateTrackContainer(*it);
            slices.noteChanged();
        }
    }

private:
    std::vector<EntityPtr> order_;
    std::unordered_set<platform::ObjectID> seen_;
};

std::optional<std::string> subsonicTrackIdOfCachedAddress(const std::string& address) {
    return platform::net::queryItem(address, "id");
}

// An empty id or a record that no longer exists gives null, which callers must test. The cast is
// unchecked, so the id has to belong to an AudioEntity.
EntityPtr existingCheckedEntity(platform::ManagedObjectContext& context, const platform::ObjectID& id) {
    if (!id) return nullptr;
    return std::static_pointer_cast<AudioEntity>(context.existingObjectWithID(id));
}

// A container the server lacks becomes an empty id, which existingCheckedEntity later turns back
// into null, so the check passes over it.
platform::ObjectID idOfCheckedContainer(const EntityPtr& e) { return e ? e->objectID() : platform::ObjectID(); }

}  // namespace

// Shared ownership is required: checkWithCompletionStarted calls shared_from_this to keep the
// checker alive until the background work has reported back.
std::shared_ptr<CacheConsistencyChecker> CacheConsistencyChecker::create(CacheConsistencySources sources) {
    return std::make_shared<CacheConsistencyChecker>(std::move(sources));
}

bool CacheConsistencyChecker::addressMatchesTrackUrlFilter(std::string_view address, std::string_view filter) {
    if (filter.empty() || address.substr(0, filter.size()) != filter) return false;
    // "http://host:4040" must not claim "http://host:40401/...": the filter ends at a boundary.
    if (filter.back() == '/' || address.size() == filter.size()) return true;
    // An address of the filter's own length has already returned, so this index is in range.
    const char next = address[filter.size()];
    return next == '/' || next == '?';
}

CacheConsistencyChecker::SnapshotSource CacheConsistencyChecker::snapshotSourceOfAudioCache() {
    return {sources_.audioCache ? sources_.audioCache() : nullptr};
}

std::shared_ptr<const CacheSnapshot> CacheConsistencyChecker::SnapshotSource::take() const {
    if (!cache) return CacheSnapshot::fromRecords({}, {});
    return CacheSnapshot::fromRecords(cache->cacheFolder(), cache->snapshotRecords());
}

bool CacheConsistencyChecker::checkWithCompletionStarted(Completion completion) {
    auto server = sources_.selectedServer ? sources_.selectedServer() : nullptr;
    auto tracksRoot = server ? server->tracksRoot() : nullptr;
    auto mainContext = tracksRoot ? tracksRoot->context() : nullptr;
    // Without a context nothing can be started; the answer then only tells whether an earlier call
    // began a check.
    if (!mainContext) return backgroundOp_ != nullptr;
    // The operation is started only in the closing main-thread block, so it stays unfinished, and
    // holds off a second run, for as long as the check works.
    if (backgroundOp_ && !backgroundOp_->isFinished()) return true;

    const platform::Date now = platform::Date::now();
    const platform::Date last = tracksRoot->cacheConsistencyCheckTimestamp().value_or(platform::Date::distantPast());
    auto cache = sources_.audioCache ? sources_.audioCache() : nullptr;
    // A root that was never checked falls back to the distant past and is due. Otherwise 3540
    // seconds since the last check are too few and 3600 are enough; a completion makes the check
    // due at any time.
    const bool due = completion || now.timeIntervalSince(last) >= kMinimumCheckInterval;
    // A cache emptied for a new index version leaves every record pointing at nothing.
    const bool wiped = cache && cache->takeClearedForVersion();
    if (!due && !wiped) return backgroundOp_ != nullptr;

    TN_LOG("cache", kLogInfo, "CacheConsistencyChecker: begin");
    auto op = std::make_shared<platform::Operation>("CacheConsistencyCheck");
    backgroundOp_ = op;
    auto ctx = Context::makeChild(Context::ConcurrencyType::PrivateQueue, mainContext);
    ctx->name = "cache consistency check";
    const platform::ObjectID tracksId = tracksRoot->objectID();
    const platform::ObjectID episodesId = idOfCheckedContainer(server->podcastEpisodesContainer());
    const std::vector<platform::ObjectID> containers = {tracksId, episodesId, idOfCheckedContainer(server->albumsRoot()),
                                                        idOfCheckedContainer(server->rootEntity()),
                                                        idOfCheckedContainer(server->rootFolder())};
    const SnapshotSource source = snapshotSourceOfAudioCache();
    auto self = shared_from_this();
    // The filter and slice size are copied, so setter calls made while the check runs take effect
    // with the next one.
    const auto filter = trackUrlFilter_;
    const std::size_t sliceSize = sliceSize_;
    // The start time is recorded by the check's own context, not the main one: a change of
    // the main context's own would make each save of the check climb through it, and the main
    // thread would write a slice to the file. Until the first slice lands, the running check
    // itself keeps another from starting.
    ctx->perform([ctx, self, op, source, tracksId, episodesId, containers, filter, sliceSize, now,
                  completion = std::move(completion)] {
        CacheCheckSlices slices(*ctx, sliceSize, "media files");
        if (auto checkedRoot = existingCheckedEntity(*ctx, tracksId)) {
            checkedRoot->setCacheConsistencyCheckTimestamp(now);
            slices.noteChanged();
        }
        auto snapshot = source.take();
        TN_LOG("cache", kLogInfo, "CacheConsistencyChecker: Checking media files");
        auto refresh = checkUsingMOC(*ctx, tracksId, episodesId, *snapshot, filter, slices);
        // What is left must be saved before the step is renamed, or a failed save would be logged
        // under the wrong part of the check.
        slices.finish();
        slices.setStep("media container");
        for (const auto& id : containers) {
            auto container = existingCheckedEntity(*ctx, id);
            if (!container) continue;
            TN_LOG("cache", kLogDebug, "CacheConsistencyChecker: Checking media container %s",
                   container->debugDescription().c_str());
            checkCacheConsistencyForAudioEntity(container, *snapshot, slices);
            slices.finish();
        }
        // Comes after the last finish(), since a reset discards changes that are not saved yet.
        ctx->reset();
        platform::RunLoop::main().post([self, op, refresh, completion] {
            self->tracks2refresh_ = refresh;
            // Marked before the completion runs, so a completion that asks for another check is
            // not turned away by this one.
            op->start();
            // The completion gets an empty list both without a filter and when every file was
            // matched; tracks2refresh_ keeps the two apart, holding nothing in the first case.
            if (completion) completion(*self, refresh.value_or(std::vector<std::string>()));
            TN_LOG("cache", kLogInfo, "CacheConsistencyChecker: finished");
        });
    });
    return true;
}

std::optional<std::vector<std::string>> CacheConsistencyChecker::checkUsingMOC(
    Context& context, const platform::ObjectID& tracksRootId, const platform::ObjectID& episodesId,
    const CacheSnapshot& snapshot, const std::optional<std::string>& filter, CacheCheckSlices& slices) {
    auto tracksRoot = existingCheckedEntity(context, tracksRootId);
    auto episodes = existingCheckedEntity(context, episodesId);
    // Collects from clearing and restoring alike, so a container touched by both is recounted
    // once, after all tracks have their final state.
    ContainersToRecount recount;
    // Clearing: records whose file is gone.
    for (const auto& container : {tracksRoot, episodes}) {
        if (!container) continue;
        for (const auto& item : container->childrenWithCacheAttributes()) {
            // A record with neither a cache id nor an offline count has nothing to clear, so it is
            // only logged. One with a count but no cached state, say count 1, goes on and is
            // cleared.
            if (!item->isCached() && item->offlineAvailabilityCountValue() == 0) {
                TN_LOG("cache", kLogError, "[E] childrenWithCacheAttributes failed to return good object");
                continue;
            }
            if (item->isCached() && snapshot.pathToCachedFileForCacheKey(item->cacheIdValue())) continue;
            TN_LOG("cache", kLogInfo, "Clearing cache attributes for %s", item->debugDescription().c_str());
            item->clearCacheData();
            slices.noteChanged();
            recount.addAncestorsOf(item);
        }
    }
    std::optional<std::vector<std::string>> unmatchedIds;
    // Restoring: files whose record went missing.
    if (filter && !filter->empty()) {
        const auto mapping = createTrackIdToCacheKeyMappingUsingCacheSnapshot(snapshot, *filter);
        std::vector<std::string> ids;
        ids.reserve(mapping.size());
        for (const auto& [id, key] : mapping) ids.push_back(id);
        // Starts with every id found on disk and loses those the library knows: with files for 7,
        // 8 and 9 and tracks 7 and 9, only 8 is reported.
        std::unordered_set<std::string> unmatched(ids.begin(), ids.end());
        for (const auto& container : {tracksRoot, episodes}) {
            if (!container || ids.empty()) continue;
            for (const auto& track : container->childrenWithProviderIds(ids)) {
                const std::string id = track->providerIdValue();
                auto it = mapping.find(id);
                if (it == mapping.end()) continue;
                unmatched.erase(id);
                // The id was struck off before this test, so a track that already holds the right
                // key counts as matched but causes no save or recount.
                if (track->cacheId() == it->second) continue;
                TN_LOG("cache", kLogInfo, "Restoring cache attributes for %s", track->debugDescription().c_str());
                track->setCacheId(it->second);
                slices.noteChanged();
                recount.addAncestorsOf(track);
            }
        }
        unmatchedIds = std::vector<std::string>(unmatched.begin(), unmatched.end());
    }
    recount.recount(slices);
    return unmatchedIds;
}

std::unordered_map<std::string, std::string> CacheConsistencyChecker::createTrackIdToCacheKeyMappingUsingCacheSnapshot(
    const CacheSnapshot& snapshot, const std::string& filter) {
    std::unordered_map<std::string, std::string> mapping;
    std::error_code ec;
    std::filesystem::directory_iterator it(snapshot.cacheFolder(), ec), end;
    // The error code keeps the iterator from throwing: a missing folder or a failed step ends the
    // loop, and the ids gathered so far are returned. Subfolders are not entered.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        auto key = snapshot.cacheKeyForFile(name);
        if (!key) continue;
        auto address = CachedAudioExtendedFileAttributes(it->path().string()).cacheRequestUrl();
        if (!address || !addressMatchesTrackUrlFilter(*address, filter)) continue;
        // If two files carry the same track id, the one visited later wins, and directory order is
        // unspecified.
        if (auto id = subsonicTrackIdOfCachedAddress(*address); id && !id->empty()) mapping[*id] = *key;
    }
    return mapping;
}

void CacheConsistencyChecker::checkCacheConsistencyForAudioEntity(const AudioEntity::Ptr& container,
                                                                   const CacheSnapshot& snapshot, CacheCheckSlices& slices) {
    if (!container) return;
    auto all = container->recursiveChildList(true);
    // Walked from the back so that entries listed after a container are settled before it is
    // recounted: for album, track 1, track 2, both tracks are cleared first if need be, then the
    // album counts them.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const auto& e = *it;
        if (e->isTrackContainer()) {
            updateTrackContainer(e);
            slices.noteChanged();
            continue;
        }
        // Unlike in checkUsingMOC, uncached tracks are expected here, since the list holds all
        // descendants, so they are skipped without a log entry.
        if (!e->isCached() && e->offlineAvailabilityCountValue() == 0) continue;
        if (e->isCached() && snapshot.pathToCachedFileForCacheKey(e->cacheIdValue())) continue;
        TN_LOG("cache", kLogInfo, "Clearing cache attributes for %s", e->debugDescription().c_str());
        e->clearCacheData();
        slices.noteChanged();
    }
}

void CacheConsistencyChecker::updateTrackContainer(const AudioEntity::Ptr& container) {
    // Set for playlists too, and even if the count stays the same, so callers note a change for
    // each container. The single-container check reads this time, so a recount here also postpones
    // that check by an hour.
    container->setCacheConsistencyCheckTimestamp(platform::Date::now());
    if (container->type() == AudioEntityTypePlaylist) return;
    container->updateCachedChildData();
    std::int32_t n = 0;
    // Counts direct children that have anything offline, not the sum of their counts: children
    // with 1, 0 and 2 give 2.
    for (const auto& child : container->children()) n += child->offlineAvailabilityCountValue() != 0;
    if (n != container->offlineAvailabilityCountValue()) {
        TN_LOG("cache", kLogInfo, "Updating cache attributes for %s", container->debugDescription().c_str());
        container->setOfflineAvailabilityCountValue(n);
    }
}

bool CacheConsistencyChecker::checkCacheConsistencyForAudioEntity(const AudioEntity::Ptr& container) {
    if (!container) return false;
    const platform::Date now = platform::Date::now();
    const platform::Date last = container->cacheConsistencyCheckTimestamp().value_or(platform::Date::distantPast());
    auto mainContext = container->context();
    if (!mainContext || now.timeIntervalSince(last) < kMinimumCheckInterval) return false;
    auto ctx = Context::makeChild(Context::ConcurrencyType::PrivateQueue, mainContext);
    ctx->name = "cache consistency check";
    const platform::ObjectID id = container->objectID();
    const SnapshotSource source = snapshotSourceOfAudioCache();
    // Stamped before the work is queued, so a second call made while the first is still running
    // finds a fresh time and returns false.
    container->setCacheConsistencyCheckTimestamp(now);
    const std::size_t sliceSize = sliceSize_;
    ctx->perform([ctx, id, source, sliceSize] {
        auto snapshot = source.take();
        CacheCheckSlices slices(*ctx, sliceSize, "container");
        // If the container was deleted meanwhile, the lookup gives null and the static overload
        // returns at once.
        checkCacheConsistencyForAudioEntity(existingCheckedEntity(*ctx, id), *snapshot, slices);
        slices.finish();
        ctx->reset();
    });
    return true;
}

}  // namespace tonaric
