#pragma once
// CacheConsistencyChecker: brings the library's cache records back in line with the files of
// the audio cache. Tracks whose file is gone lose their cache id and offline count; tracks
// whose file is there (recognised by the address kept in the file's attributes, which must be
// of the server the filter names) get them back; the containers above them are recounted
// (never playlists, whose count another part keeps). Cached files whose track is not in the
// library are reported, so that the caller can load those tracks and check again.
//
// A full check runs at most once an hour for a server (the tracks root keeps the time of the
// last one), unless the caller waits for the outcome or the audio cache was emptied for a new
// index version since (then the records of the vanished files are cleared at once).
//
// Threads: main thread. The records of the cache index (a reference each, under the index's
// lock), the snapshot built from them, the check's start time and all database work are taken
// and done on a background child context of the main context, in order, saved a slice at a
// time (CacheCheckSlices); the completion and the end marker come back on the main thread.
// Cached files are only read.

#include "Application/CacheCheckSlices.h"
#include "Application/ControllerServices.h"
#include "Cache/CacheSnapshot.h"
#include "Cache/FileCache.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/Operation.h"
#include "platform/store/ManagedObjectContext.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tonaric {

struct CacheConsistencySources {
    std::function<MediaProvider::Ptr()> selectedServer;    // a main-context object, or nothing
    std::function<std::shared_ptr<FileCache>()> audioCache;
};

class CacheConsistencyChecker final : public CacheConsistencyCheck,
                                      public std::enable_shared_from_this<CacheConsistencyChecker> {
public:
    using Context = platform::ManagedObjectContext;
    static constexpr double kMinimumCheckInterval = 3600;

    static std::shared_ptr<CacheConsistencyChecker> create(CacheConsistencySources sources);
    explicit CacheConsistencyChecker(CacheConsistencySources sources) : sources_(std::move(sources)) {}

    // The server address a cached file's stored address must begin with (at a "/" or "?"
    // boundary) for the file to be given back to its track; without it nothing is restored.
    void setTrackUrlFilter(const std::string& address) override { trackUrlFilter_ = address; }
    const std::optional<std::string>& trackUrlFilter() const { return trackUrlFilter_; }

    // A full check without a completion: whether this checker has started one (now or before).
    bool check() { return checkWithCompletionStarted(nullptr); }
    void checkWithCompletion(Completion completion) override { checkWithCompletionStarted(std::move(completion)); }
    bool checkWithCompletionStarted(Completion completion);
    // Checks one container when its last check is an hour old; whether it started.
    bool checkCacheConsistencyForAudioEntity(const AudioEntity::Ptr& container);

    // Changed records per save of the background context (CacheCheckSlices).
    void setSliceSize(std::size_t records) { sliceSize_ = records; }

    // The end marker "CacheConsistencyCheck" of the last check; nothing before the first.
    std::shared_ptr<platform::Operation> backgroundOp() const { return backgroundOp_; }
    // Server track ids of cached files without a track, from the last finished check.
    const std::optional<std::vector<std::string>>& tracks2refresh() const { return tracks2refresh_; }

    // ---- the steps, on the background context
    // The media-file check: clears and restores the tracks' cache records and recounts their
    // containers; answers the unmatched ids when a filter is set.
    static std::optional<std::vector<std::string>> checkUsingMOC(Context& context, const platform::ObjectID& tracksRoot,
                                                                 const platform::ObjectID& podcastEpisodes,
                                                                 const CacheSnapshot& snapshot,
                                                                 const std::optional<std::string>& filter,
                                                                 CacheCheckSlices& slices);
    // The container check: recounts the containers below it and clears the tracks whose
    // file is gone.
    static void checkCacheConsistencyForAudioEntity(const AudioEntity::Ptr& container, const CacheSnapshot& snapshot,
                                                    CacheCheckSlices& slices);
    // Server track id -> cache key of every cached file whose stored address matches the filter.
    static std::unordered_map<std::string, std::string> createTrackIdToCacheKeyMappingUsingCacheSnapshot(
        const CacheSnapshot& snapshot, const std::string& filter);
    static void updateTrackContainer(const AudioEntity::Ptr& container);
    static bool addressMatchesTrackUrlFilter(std::string_view address, std::string_view filter);

private:
    // The audio cache as the check found it on the main thread; its records are taken, and
    // the snapshot built, on the check's queue.
    struct SnapshotSource {
        std::shared_ptr<FileCache> cache;
        std::shared_ptr<const CacheSnapshot> take() const;
    };
    SnapshotSource snapshotSourceOfAudioCache();

    CacheConsistencySources sources_;
    std::optional<std::string> trackUrlFilter_;
    std::size_t sliceSize_ = CacheCheckSlices::kDefaultSliceSize;
    std::shared_ptr<platform::Operation> backgroundOp_;
    std::optional<std::vector<std::string>> tracks2refresh_;
};

}  // namespace tonaric
