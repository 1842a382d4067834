#pragma once
// The local player's source factory over the real neighbours: library records, the audio
// cache, the cache-request queue, the server client and the audio engine, with the engine's
// choice for a server address (the growing file of the app's own download of that address
// when one runs, a plain stream otherwise).
//
// Build one with makeLocalPlayerItemFactory; the local player becomes its delegate.
//
// Threads: main thread only (the cache-request queue posts its finish notification there).

#include "AudioPlayback/Players/PlayerInterfaces.h"
#include "AudioPlayback/Sources/AVPlayerItemFactory.h"
#include "platform/foundation/ObserverToken.h"

#include <functional>
#include <memory>
#include <string>

namespace tonaric {
class CacheRequestManager;
class CachedAudioUpgradeStrategyProtocol;
class Download;
class DownloadManager;
class FileCache;
class MediaHarvesterBase;
}  // namespace tonaric

namespace tonal_engine {

class TonalAudioEnginePlugin;

// A source for a server address: over the running download of that address when the download
// manager holds one (so no second connection is opened), else the engine's network stream.
// Nothing for an empty address or without an engine.
std::shared_ptr<TonalDataSource> createDataSourceForUrlPreferringDownload(TonalAudioEnginePlugin* engine,
                                                                          tonaric::DownloadManager* downloads,
                                                                          const std::string& url);

// A library record as the factory reads it; the record is identified by its object URI.
class LibraryTrack final : public PlayableTrack {
public:
    explicit LibraryTrack(tonaric::AudioEntity::Ptr entity) : entity_(std::move(entity)) {}
    const tonaric::AudioEntity::Ptr& entity() const { return entity_; }

    std::string objectId() const override;
    std::string streamUrl() const override;
    std::string cacheId() const override;
    bool isRadioStation() const override;
    bool setPlaybackCacheRequestPriority() override;
    void save() override;
    std::string debugDescription() const override;

private:
    tonaric::AudioEntity::Ptr entity_;
};

// What the factory uses. The audio cache, the server client and the cache-request queue are
// asked for at each use (they change with the selected server); the others are held weakly.
struct LocalPlayerItemFactoryServices {
    std::function<std::shared_ptr<tonaric::FileCache>()> audioCache;
    std::function<std::shared_ptr<tonaric::MediaHarvesterBase>()> mediaHarvester;
    std::function<std::shared_ptr<tonaric::CacheRequestManager>()> cacheRequestManager;
    std::weak_ptr<TonalAudioEnginePlugin> engine;
    // The download manager the cache-request queue downloads through.
    std::weak_ptr<tonaric::DownloadManager> downloadManager;
    std::weak_ptr<tonaric::CachedAudioUpgradeStrategyProtocol> upgradeStrategy;
    // The engine reads the growing file of a running download. An engine that cannot gets a
    // preloaded track's source when its download ends (or its deadline comes).
    bool engineCanPlayWhileDownloading = true;
};

class LocalPlayerItemFactory final : public tonaric::PlayerItemFactory,
                                     public AVPlayerItemFactoryDelegate,
                                     public std::enable_shared_from_this<LocalPlayerItemFactory> {
public:
    static std::shared_ptr<LocalPlayerItemFactory> create(LocalPlayerItemFactoryServices services);
    ~LocalPlayerItemFactory() override;

    // tonaric::PlayerItemFactory
    void setDelegate(tonaric::PlayerItemFactoryDelegate* delegate) override { delegate_ = delegate; }
    void reset() override { factory_->reset(); }
    void requestDataSourceForAudioEntity(const tonaric::PlayerItem& item, std::uint64_t deadline) override;
    void releaseDataSourceForAudioEntity(const tonaric::PlayerItem& item) override;
    void setPlaybackPriority(const tonaric::PlayerItem& current, const tonaric::PlayerItem& upcoming) override;
    void playerFinishedPlaying(const tonaric::PlayerItem& item) override;
    bool dropUndecodableSource(const tonaric::PlayerItem& item) override;
    std::string downloadFailureCause(const tonaric::PlayerItem& item) const override;
    bool isWaitingForServer(const tonaric::PlayerItem& item) const override;

    // A download that brings no bytes for this long waits on the server.
    static constexpr double kServerQuietSeconds = 3.0;

    // The source handed out for an item, nullptr when none (or while it waits).
    std::shared_ptr<TonalDataSource> sourceFor(const tonaric::PlayerItem& item) const;
    // The app's own download behind the item's source (its growing file), nullptr when none.
    std::shared_ptr<tonaric::Download> downloadFor(const tonaric::PlayerItem& item) const;
    AVPlayerItemFactory& core() { return *factory_; }

    // AVPlayerItemFactoryDelegate
    void playerItemFactoryDidCreateDataSource(const std::shared_ptr<TonalDataSource>& source, const TrackPtr& track,
                                              bool success) override;

private:
    explicit LocalPlayerItemFactory(LocalPlayerItemFactoryServices services);
    void observeCacheRequests();
    TrackPtr trackFor(const tonaric::PlayerItem& item) const;

    LocalPlayerItemFactoryServices services_;
    std::unique_ptr<AVPlayerItemFactory> factory_;
    tonaric::PlayerItemFactoryDelegate* delegate_ = nullptr;
    platform::ObserverToken finishedObservation_;
};

// The factory the application hands to its local player.
std::shared_ptr<LocalPlayerItemFactory> makeLocalPlayerItemFactory(LocalPlayerItemFactoryServices services);

}  // namespace tonal_engine
