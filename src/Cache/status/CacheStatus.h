#pragma once
// CacheStatus: how many of a library item's tracks are cached, queued for caching or
// neither, summed up in one observable value for the option menus. A track (or podcast
// episode) counts itself at once; a container is counted on a background child context of
// the main context and the counts come back on the main thread.
//
// What is counted: the play queue's tracks by the server ids the active player holds (read on
// the main thread when the count starts), a playlist's listed tracks, a podcast's episodes,
// and for any other item the tracks of its track list; tracks are looked up among the
// selected server's tracks.
//
// Threads: main thread. Only the counting of a container runs on its private context; a
// status that is gone by the time the counts come back receives nothing.

#include "Model/objects/AudioEntity.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Observable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

enum CacheStatusValue : std::uint64_t {
    CacheStatusUnknown = 0,
    CacheStatusUpdating = 1,
    CacheStatusNoneCached = 2,
    CacheStatusPartlyCached = 3,
    CacheStatusAllCached = 4,
    CacheStatusNotApplicable = 5,
};

// What a count needs of the application: the selected server's tracks root and the server
// ids of the active player's play queue. Both are asked on the main thread.
struct CacheStatusSources {
    std::function<AudioEntity::Ptr()> tracksRoot;
    std::function<std::vector<std::string>()> playQueueTrackIds;
};

class CacheStatus : public platform::Observable {
public:
    static std::shared_ptr<CacheStatus> cacheStatusForAudioEntity(const AudioEntity::Ptr& entity,
                                                                  std::shared_ptr<const CacheStatusSources> sources);

    // Starts a count (containers) or counts at once (tracks); answers the status after that.
    CacheStatusValue update();
    // `update` when the status is Unknown.
    CacheStatusValue updateMaybe();
    // Forgets the last count, unless one is running.
    void invalidate();
    // Derives the value from the counts and stamps the time (the stamp is set before the value
    // is published). Unknown with a stamp: a count ended and found nothing it could count yet.
    void updateCacheStatus();
    // The value and stamp become Unknown and none, also while a count runs (its result still
    // comes in).
    void markStale();

    AudioEntity::Ptr entity() const { return entity_.lock(); }
    std::optional<platform::Date> updateTimestamp() const { return updateTimestamp_(); }
    CacheStatusValue cacheStatus() const { return cacheStatus_(); }
    std::uint64_t countCached() const { return countCached_(); }
    std::uint64_t countPending() const { return countPending_(); }
    std::uint64_t countUncached() const { return countUncached_(); }
    std::uint64_t countCachingCandidates() const { return countUncached(); }
    std::uint64_t countCacheEvictionCandidates() const { return countCached() + countPending(); }
    std::uint64_t countAllTracks() const { return countCached() + countPending() + countUncached(); }

    CacheStatus(const AudioEntity::Ptr& entity, std::shared_ptr<const CacheStatusSources> sources);

private:
    void setCounts(std::uint64_t cached, std::uint64_t pending, std::uint64_t uncached);
    void countContainer(const AudioEntity::Ptr& item);

    std::weak_ptr<AudioEntity> entity_;
    std::shared_ptr<const CacheStatusSources> sources_;
    // Counts run on a background context; only the latest one started may publish, so a count
    // begun before a change cannot land after the count that saw it.
    std::uint64_t countGeneration_ = 0;
    platform::Observed<std::optional<platform::Date>> updateTimestamp_{this, "updateTimestamp", std::nullopt};
    platform::Observed<CacheStatusValue> cacheStatus_{this, "cacheStatus", CacheStatusUnknown};
    platform::Observed<std::uint64_t> countCached_{this, "countCached", 0};
    platform::Observed<std::uint64_t> countPending_{this, "countPending", 0};
    platform::Observed<std::uint64_t> countUncached_{this, "countUncached", 0};
};

}  // namespace tonaric
