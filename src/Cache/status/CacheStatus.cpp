/*
 * Sorts the tracks behind an item into cached, pending and uncached, and derives one status value
 * from the three sums. update handles a single track synchronously; for a container it publishes
 * Updating, counts on a private child context and posts the sums to the main run loop. There the
 * generation number decides whether the result is still wanted before updateCacheStatus publishes
 * it. The counter and the observed values are touched on the main thread only, so they need no
 * lock.
 */
#include "Cache/status/CacheStatus.h"

#include "platform/foundation/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"

#include <unordered_set>

namespace tonaric {

namespace {

struct TrackCacheCounts {
    std::uint64_t cached = 0, pending = 0, uncached = 0;
    // Puts a track in exactly one bucket, so the three sums add up to the tracks seen; a cached
    // track that is also scheduled counts as cached.
    void add(const AudioEntity& track) {
        if (track.isCached())
            ++cached;
        else if (track.isScheduledForCaching())
            ++pending;
        else
            ++uncached;
    }
};

}  // namespace

std::shared_ptr<CacheStatus> CacheStatus::cacheStatusForAudioEntity(const AudioEntity::Ptr& entity,
                                                                    std::shared_ptr<const CacheStatusSources> sources) {
    return std::make_shared<CacheStatus>(entity, std::move(sources));
}

// The item is held weakly, so a status does not keep it alive; once it is gone, update answers
// NotApplicable.
CacheStatus::CacheStatus(const AudioEntity::Ptr& entity, std::shared_ptr<const CacheStatusSources> sources)
    : entity_(entity), sources_(std::move(sources)) {}

void CacheStatus::setCounts(std::uint64_t cached, std::uint64_t pending, std::uint64_t uncached) {
    countCached_.setIfChanged(cached);
    countPending_.setIfChanged(pending);
    countUncached_.setIfChanged(uncached);
}

CacheStatusValue CacheStatus::update() {
    auto item = entity();
    if (!item || item->entityTypeValue() == 0) {
        setCounts(0, 0, 0);
        cacheStatus_.setIfChanged(CacheStatusNotApplicable);
        return cacheStatus();
    }
    const auto type = item->type();
    if (type == AudioEntityTypeTrack || type == AudioEntityTypePodcastEpisode) {
        TrackCacheCounts counts;
        counts.add(*item);
        setCounts(counts.cached, counts.pending, counts.uncached);
        updateCacheStatus();
        return cacheStatus();
    }
    // A running count is not started twice; the caller just gets Updating. After markStale the
    // value is Unknown, so a new count may start beside the old one.
    if (cacheStatus() != CacheStatusUpdating) {
        setCounts(0, 0, 0);
        countContainer(item);
    }
    return cacheStatus();
}

void CacheStatus::countContainer(const AudioEntity::Ptr& item) {
    auto main = item->context();
    auto tracksRoot = sources_ && sources_->tracksRoot ? sources_->tracksRoot() : nullptr;
    if (!main) return;
    cacheStatus_.set(CacheStatusUpdating);
    // The play queue's ids belong to the player on the main thread: read here, counted there.
    std::optional<std::vector<std::string>> ids;
    // No value means the item is not a play queue, while an empty list means a play queue with
    // nothing to count; the worker branches on that difference.
    if (item->type() == AudioEntityTypePlayQueue)
        ids = sources_ && sources_->playQueueTrackIds ? sources_->playQueueTrackIds() : std::vector<std::string>();
    // Managed objects belong to their context's queue, so only their ids cross over and the worker
    // fetches its own instances.
    const platform::ObjectID itemId = item->objectID();
    const platform::ObjectID tracksId = tracksRoot ? tracksRoot->objectID() : platform::ObjectID();
    auto ctx = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, main);
    ctx->name = "cache status";
    std::weak_ptr<CacheStatus> weak = std::static_pointer_cast<CacheStatus>(shared_from_this());
    const std::uint64_t generation = ++countGeneration_;
    // Capturing ctx keeps the child context alive until the block has run.
    ctx->perform([ctx, weak, itemId, tracksId, ids, generation] {
        TrackCacheCounts counts;
        auto object = ctx->existingObjectWithID(itemId);
        auto tracks = tracksId ? ctx->existingObjectWithID(tracksId) : nullptr;
        if (auto e = std::static_pointer_cast<AudioEntity>(object)) {
            // Only tracks found under the tracks root are counted; ids without a match add
            // nothing, and without a root only a podcast's episodes can be counted.
            auto lookUp = [&](const std::vector<std::string>& wanted) {
                if (!tracks || wanted.empty()) return;
                for (const auto& t : std::static_pointer_cast<AudioEntity>(tracks)->childrenWithProviderIds(wanted))
                    counts.add(*t);
            };
            if (ids) {
                lookUp(*ids);
            } else if (e->type() == AudioEntityTypePlaylist && !e->childIdsCSVValue().empty()) {
                lookUp(e->playlist_trackIds());
            } else if (e->type() == AudioEntityTypePodcast) {
                for (const auto& episode : e->children()) counts.add(*episode);
            } else {
                std::vector<std::string> wanted;
                for (const auto& id : e->providerIdsForTrackList())
                    if (id) wanted.push_back(*id);
                lookUp(wanted);
            }
        }
        platform::RunLoop::main().post([weak, counts, generation] {
            auto self = weak.lock();
            // Drops the result if a newer count or markStale has raised the generation since. With
            // generation 4 captured and the counter now at 5, these sums are never published.
            if (!self || generation != self->countGeneration_) return;
            self->setCounts(counts.cached, counts.pending, counts.uncached);
            self->updateCacheStatus();
        });
    });
}

CacheStatusValue CacheStatus::updateMaybe() {
    if (cacheStatus() == CacheStatusUnknown) return update();
    return cacheStatus();
}

void CacheStatus::invalidate() {
    // Leaves the running count valid, unlike markStale, which makes its result be discarded.
    if (cacheStatus() == CacheStatusUpdating) return;
    markStale();
}

void CacheStatus::markStale() {
    ++countGeneration_;  // a count under way saw the state this replaces
    updateTimestamp_.setIfChanged(std::nullopt);
    cacheStatus_.setIfChanged(CacheStatusUnknown);
}

// Examples as cached/pending/uncached: 0/0/5 is NoneCached, 3/0/2 and 0/1/4 are PartlyCached,
// 4/1/0 is PartlyCached because one track is still waiting, and 5/0/0 is AllCached.
void CacheStatus::updateCacheStatus() {
    auto item = entity();
    CacheStatusValue value;
    const std::uint64_t cached = countCached(), pending = countPending(), uncached = countUncached();
    if (!item)
        value = CacheStatusNotApplicable;
    else if (cached + pending + uncached == 0)
        value = item->fullyLoadedValue() ? CacheStatusNotApplicable : CacheStatusUnknown;
    else if (uncached > 0)
        value = cached + pending == 0 ? CacheStatusNoneCached : CacheStatusPartlyCached;
    else
        value = pending > 0 ? CacheStatusPartlyCached : CacheStatusAllCached;
    // Stamped first: whoever observes the value can tell a finished count from a forgotten one.
    updateTimestamp_.set(platform::Date::now());
    cacheStatus_.set(value);
}

}  // namespace tonaric
