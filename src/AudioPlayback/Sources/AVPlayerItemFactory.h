#pragma once
// Decides, per track the player is about to play or preload, where its audio comes from: a
// live stream for a radio station, the cached file, the app's own download while it grows
// (queued with playback priority), or a plain stream from the server.
//
// The neighbours are reached through small interfaces so the choice can be made (and
// checked) without a store, a server or a sound device.
//
// Threads: main thread only.

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Timer;
}

namespace tonal_engine {

class TonalDataSource;

// The track fields the choice reads.
class PlayableTrack {
public:
    virtual ~PlayableTrack() = default;
    virtual std::string objectId() const = 0;
    virtual std::string streamUrl() const = 0;  // a radio station's address, empty otherwise
    virtual std::string cacheId() const = 0;    // empty when not cached
    virtual bool isRadioStation() const = 0;
    // True when the priority changed (the caller saves then).
    virtual bool setPlaybackCacheRequestPriority() = 0;
    virtual void save() = 0;
    virtual std::string debugDescription() const = 0;
};
using TrackPtr = std::shared_ptr<PlayableTrack>;

class PlayerItemSources {
public:
    virtual ~PlayerItemSources() = default;
    // Audio cache.
    virtual std::optional<std::string> pathToCachedFileForCacheKey(const std::string& cacheId) = 0;
    virtual std::optional<std::string> pathToCachedFileForUrl(const std::string& url) = 0;
    virtual void cacheUsedByApplication(const std::string& cacheId) = 0;
    // Takes the file out of the cache; its record hears of it through the cache.
    virtual void dropCachedFile(const std::string& cacheId) = 0;
    virtual void urlUsedByApplication(const std::string& url) = 0;
    // Upgrade strategy: fetch the cached file again at the current bit-rate limit?
    virtual bool shouldUpgradeCachedFileToCurrentBitRate(const std::string& path, const std::string& name) = 0;
    // Cache-request queue.
    virtual void addItems(const std::vector<TrackPtr>& tracks) = 0;
    virtual void removeItems(const std::vector<TrackPtr>& tracks) = 0;
    virtual void setCachingPriority(const std::vector<TrackPtr>& tracks) = 0;
    // Server client.
    virtual std::string getDownloadURL(const PlayableTrack& track) = 0;
    // Engine.
    virtual bool canPlayWhileDownloading() = 0;
    virtual std::shared_ptr<TonalDataSource> createDataSourceForLiveStream(const std::string& url) = 0;
    virtual std::shared_ptr<TonalDataSource> createDataSourceForFileWithPath(const std::string& path) = 0;
    virtual std::shared_ptr<TonalDataSource> createDataSourceForUrl(const std::string& url) = 0;
};

class AVPlayerItemFactoryDelegate {
public:
    virtual ~AVPlayerItemFactoryDelegate() = default;
    virtual void playerItemFactoryDidCreateDataSource(const std::shared_ptr<TonalDataSource>& source,
                                                      const TrackPtr& track, bool success) = 0;
};

class AVPlayerItemFactory {
public:
    explicit AVPlayerItemFactory(std::shared_ptr<PlayerItemSources> sources) : sources_(std::move(sources)) {}
    ~AVPlayerItemFactory();
    AVPlayerItemFactory(const AVPlayerItemFactory&) = delete;
    AVPlayerItemFactory& operator=(const AVPlayerItemFactory&) = delete;

    void setDelegate(std::weak_ptr<AVPlayerItemFactoryDelegate> d) { delegate_ = std::move(d); }

    void requestDataSourceForAudioEntity(const TrackPtr& track, int32_t deadline);
    void setPlaybackPriority(const TrackPtr& current, const TrackPtr& upcoming);
    void releaseDataSourceForAudioEntity(const TrackPtr& track);
    void playerFinishedPlaying(const TrackPtr& track);
    void reset();
    // The cache-request queue finished the download of track (at url).
    void cacheRequestFor(const TrackPtr& track, const std::string& url, bool success);
    // The engine could not decode the track's source: a cached copy leaves the cache. True when
    // that copy was the source handed out (the next request fetches the track anew).
    bool sourceCouldNotBeDecoded(const TrackPtr& track);

    // The source handed out for a track; nullptr (and isWaiting) while it waits for its
    // cache request.
    std::shared_ptr<TonalDataSource> sourceFor(const std::string& objectId) const;
    bool isWaiting(const std::string& objectId) const;
    // The track known under an identifier (with a source or waiting), nullptr otherwise.
    TrackPtr trackFor(const std::string& objectId) const;
    // Every entry with its source (or the waiting marker), track and delivery timer.
    std::string debugDescription() const;
    bool hasDeliveryTimer(const std::string& objectId) const { return audioEntityToDeliveryTimer_.count(objectId) != 0; }

private:
    void handOutDataSource(const std::shared_ptr<TonalDataSource>& source, const TrackPtr& track);
    void release(const TrackPtr& track, bool updateCacheLRU);
    // A waiting track gets the download's address after `seconds` at the latest.
    void scheduleDeliveryTimeout(const TrackPtr& track, int32_t seconds);
    void cancelDeliveryTimeout(const std::string& objectId);
    void checkDeliveryTimeout(const std::string& objectId);

    std::shared_ptr<PlayerItemSources> sources_;
    std::weak_ptr<AVPlayerItemFactoryDelegate> delegate_;
    // objectId -> source; a null source is the marker of a track waiting for its download
    std::map<std::string, std::shared_ptr<TonalDataSource>> audioEntityToPlayerItem_;
    std::map<std::string, TrackPtr> objectIdToAudioEntity_;
    std::map<std::string, std::shared_ptr<platform::Timer>> audioEntityToDeliveryTimer_;
    // The tracks whose source handed out last was their cached file.
    std::set<std::string> playedFromCache_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tonal_engine
