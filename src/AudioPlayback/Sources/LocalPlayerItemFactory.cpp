/*
 * Connects AVPlayerItemFactory to the library, the cache, the download queue and the engine.
 * Player items go in wrapped as LibraryTrack, LibrarySources answers the factory's questions from
 * the services, and the source made comes back through playerItemFactoryDidCreateDataSource, which
 * wraps it for the player. Finished downloads arrive as notifications and are passed on to the
 * inner factory, which ends the wait of their track. A service that is absent yields an empty
 * answer, which the inner factory handles like an uncached file or a failed source.
 */
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"

#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"
#include "Cache/CachedAudioUpgradeStrategy.h"
#include "Cache/FileCache.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/DownloadManager.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/ServerErrorText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"

#include <limits>

namespace tonal_engine {

using tonaric::AudioEntity;

// Prefers a download already under way for the address, so the audio is not fetched twice. An
// address that does not parse, or has no download, goes to the engine as it is. The download case
// needs no engine; without one the other cases give nullptr.
std::shared_ptr<TonalDataSource> createDataSourceForUrlPreferringDownload(TonalAudioEnginePlugin* engine,
                                                                          tonaric::DownloadManager* downloads,
                                                                          const std::string& url) {
    if (url.empty()) return nullptr;
    if (downloads) {
        if (auto parsed = platform::Url::parse(url)) {
            if (auto download = downloads->existingDownloadForURL(*parsed)) return TonalCachingDataSource::create(download);
        }
    }
    return engine ? engine->createDataSourceForUrl(url) : nullptr;
}

// ---- LibraryTrack

std::string LibraryTrack::objectId() const { return entity_->objectID().uriRepresentation(); }
// These getters ask the entity at each call and keep no copy, so a cache identifier that the
// record receives during playback is seen when the track is released.
std::string LibraryTrack::streamUrl() const { return entity_->streamUrlValue(); }
std::string LibraryTrack::cacheId() const { return entity_->cacheIdValue(); }
bool LibraryTrack::isRadioStation() const { return entity_->isRadioStation(); }
bool LibraryTrack::setPlaybackCacheRequestPriority() { return entity_->setPlaybackCacheRequestPriority(); }
void LibraryTrack::save() { entity_->save(); }
std::string LibraryTrack::debugDescription() const { return entity_->debugDescription(); }

namespace {

// Unwraps the tracks for the queue. A null pointer or another kind of PlayableTrack fails the cast
// and is skipped, so the result can be shorter than the input.
AudioEntity::List entitiesOf(const std::vector<TrackPtr>& tracks) {
    AudioEntity::List out;
    for (const auto& t : tracks) {
        if (auto* lt = dynamic_cast<const LibraryTrack*>(t.get())) out.push_back(lt->entity());
    }
    return out;
}

// The factory's neighbours, looked up at each use.
class LibrarySources final : public PlayerItemSources {
public:
    explicit LibrarySources(const LocalPlayerItemFactoryServices& s) : s_(s) {}

    // Without a cache the answer is the same as for a file that is not cached, and the track goes
    // on to the download path.
    std::optional<std::string> pathToCachedFileForCacheKey(const std::string& cacheId) override {
        auto cache = audioCache();
        return cache ? cache->pathToCachedFileForCacheKey(cacheId) : std::nullopt;
    }
    std::optional<std::string> pathToCachedFileForUrl(const std::string& url) override {
        auto cache = audioCache();
        auto parsed = platform::Url::parse(url);
        return cache && parsed ? cache->pathToCachedFileForUrl(*parsed) : std::nullopt;
    }
    void cacheUsedByApplication(const std::string& cacheId) override {
        if (auto cache = audioCache()) cache->cacheUsedByApplication(cacheId);
    }
    void dropCachedFile(const std::string& cacheId) override {
        if (auto cache = audioCache()) {
            // The eviction comes first, so that the information saved afterwards already reflects
            // it.
            cache->evictFromCache(cacheId);
            cache->saveCacheInfo();
        }
    }
    void urlUsedByApplication(const std::string& url) override {
        auto cache = audioCache();
        auto parsed = platform::Url::parse(url);
        if (cache && parsed) cache->urlUsedByApplication(*parsed);
    }
    bool shouldUpgradeCachedFileToCurrentBitRate(const std::string& path, const std::string& name) override {
        auto strategy = s_.upgradeStrategy.lock();
        // Once the strategy is gone the answer is false, and a cached file is played as it is.
        return strategy && strategy->shouldUpgradeCachedFileToCurrentBitRate(path, name);
    }
    void addItems(const std::vector<TrackPtr>& tracks) override {
        // Without a queue nothing is downloaded and no finish will be announced; a waiting track
        // then gets its source when its delivery timer fires.
        if (auto m = cacheRequestManager()) m->addItems(entitiesOf(tracks));
    }
    void removeItems(const std::vector<TrackPtr>& tracks) override {
        if (auto m = cacheRequestManager()) m->removeItems(entitiesOf(tracks));
    }
    void setCachingPriority(const std::vector<TrackPtr>& tracks) override {
        if (auto m = cacheRequestManager()) m->setCachingPriority(entitiesOf(tracks));
    }
    std::string getDownloadURL(const PlayableTrack& track) override {
        auto* lt = dynamic_cast<const LibraryTrack*>(&track);
        auto harvester = s_.mediaHarvester ? s_.mediaHarvester() : nullptr;
        // An empty address stands for failure. createDataSourceForUrlPreferringDownload turns it
        // into a null source, and the player is told that the request did not succeed.
        if (!lt || !harvester) return {};
        return harvester->getDownloadURL(lt->entity()).value_or(std::string());
    }
    bool canPlayWhileDownloading() override { return s_.engineCanPlayWhileDownloading; }
    std::shared_ptr<TonalDataSource> createDataSourceForLiveStream(const std::string& url) override {
        auto engine = s_.engine.lock();
        return engine && !url.empty() ? engine->createDataSourceForLiveStream(url) : nullptr;
    }
    std::shared_ptr<TonalDataSource> createDataSourceForFileWithPath(const std::string& path) override {
        auto engine = s_.engine.lock();
        return engine ? engine->createDataSourceForFileWithPath(path) : nullptr;
    }
    std::shared_ptr<TonalDataSource> createDataSourceForUrl(const std::string& url) override {
        // The locked pointers stay in local variables because the call below takes raw ones: both
        // objects must live until it returns.
        auto engine = s_.engine.lock();
        auto downloads = s_.downloadManager.lock();
        return createDataSourceForUrlPreferringDownload(engine.get(), downloads.get(), url);
    }

private:
    std::shared_ptr<tonaric::FileCache> audioCache() const { return s_.audioCache ? s_.audioCache() : nullptr; }
    std::shared_ptr<tonaric::CacheRequestManager> cacheRequestManager() const {
        return s_.cacheRequestManager ? s_.cacheRequestManager() : nullptr;
    }
    // A reference to the services held by the owning LocalPlayerItemFactory, not a copy, so this
    // object must not be used after its owner is gone.
    const LocalPlayerItemFactoryServices& s_;
};

}  // namespace

// ---- LocalPlayerItemFactory

std::shared_ptr<LocalPlayerItemFactory> LocalPlayerItemFactory::create(LocalPlayerItemFactoryServices services) {
    // Built in two steps because the delegate and the observation need a weak pointer to the
    // factory, and shared_from_this works only once a shared_ptr owns the object. A factory made
    // without these steps would neither report sources nor hear of finished downloads.
    auto f = std::shared_ptr<LocalPlayerItemFactory>(new LocalPlayerItemFactory(std::move(services)));
    f->factory_->setDelegate(f);
    f->observeCacheRequests();
    return f;
}

// LibrarySources is given the member and not the parameter, as it keeps a reference: the parameter
// has been moved from and ends with the constructor.
LocalPlayerItemFactory::LocalPlayerItemFactory(LocalPlayerItemFactoryServices services)
    : services_(std::move(services)), factory_(std::make_unique<AVPlayerItemFactory>(std::make_shared<LibrarySources>(services_))) {}

// Ends the observation before the members are destroyed, whatever their order of declaration.
LocalPlayerItemFactory::~LocalPlayerItemFactory() { finishedObservation_.reset(); }

void LocalPlayerItemFactory::observeCacheRequests() {
    // The handler below calls this function without testing it again, so it relies on this check.
    if (!services_.cacheRequestManager) return;
    std::weak_ptr<LocalPlayerItemFactory> weak = shared_from_this();
    // The queue changes with the selected server: every queue's finish is heard, and only the
    // one of the queue in use now counts.
    finishedObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        tonaric::CacheRequestManager::kDidFinishItemNotification, nullptr, [weak](const platform::Notification& n) {
            // The handler holds a weak pointer so that the observation, which the factory owns,
            // does not keep the factory alive in turn. The locked pointer keeps it alive while the
            // handler runs.
            auto self = weak.lock();
            if (!self || !n.userInfo) return;
            auto current = self->services_.cacheRequestManager();
            if (!current || n.object != current.get()) return;
            const platform::Value& info = *n.userInfo;
            // The notification names the track by the same identifier that keys the inner
            // factory's maps. A missing success value counts as a failure, and the track then gets
            // its address in place of a file.
            auto track = self->factory_->trackFor(info["audioentity"].string());
            if (!track) return;  // a track the player never asked for
            self->factory_->cacheRequestFor(track, info["url"].string(), info["success"].getBool().value_or(false));
        });
}

// Finds or makes the wrapper for an item. A new wrapper is not stored here; it still serves for a
// release, since the maps are keyed by identifier and not by pointer.
TrackPtr LocalPlayerItemFactory::trackFor(const tonaric::PlayerItem& item) const {
    if (!item) return nullptr;
    auto t = std::make_shared<LibraryTrack>(item);
    // Two record objects of one track share one entry: keep the one already known.
    if (auto known = factory_->trackFor(t->objectId())) return known;
    return t;
}

void LocalPlayerItemFactory::requestDataSourceForAudioEntity(const tonaric::PlayerItem& item, std::uint64_t deadline) {
    // Without a player nothing is made and nothing is queued.
    if (!item || !delegate_) return;
    // The inner factory counts in 32 bits. A plain cast would turn 4294967296 into 0, which means
    // no waiting at all; the limit makes it 2147483647 instead.
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<int32_t>::max());
    factory_->requestDataSourceForAudioEntity(std::make_shared<LibraryTrack>(item),
                                              static_cast<int32_t>(deadline > limit ? limit : deadline));
}

void LocalPlayerItemFactory::releaseDataSourceForAudioEntity(const tonaric::PlayerItem& item) {
    if (item) factory_->releaseDataSourceForAudioEntity(trackFor(item));
}

void LocalPlayerItemFactory::setPlaybackPriority(const tonaric::PlayerItem& current, const tonaric::PlayerItem& upcoming) {
    TrackPtr c = current ? trackFor(current) : nullptr;
    // The inner factory compares the two tracks by pointer. One item passed as both must therefore
    // share one wrapper, or an unknown track that needs caching would be listed twice.
    TrackPtr u = upcoming ? (upcoming == current ? c : trackFor(upcoming)) : nullptr;
    factory_->setPlaybackPriority(c, u);
}

void LocalPlayerItemFactory::playerFinishedPlaying(const tonaric::PlayerItem& item) {
    if (item) factory_->playerFinishedPlaying(trackFor(item));
}

bool LocalPlayerItemFactory::dropUndecodableSource(const tonaric::PlayerItem& item) {
    return item && factory_->sourceCouldNotBeDecoded(trackFor(item));
}

// Gives the download behind a track that plays its growing file. A cached file, a live stream, a
// plain address, a waiting track and an unknown one have none, so the two queries below answer
// with an empty text and false for them.
std::shared_ptr<tonaric::Download> LocalPlayerItemFactory::downloadFor(const tonaric::PlayerItem& item) const {
    auto caching = std::dynamic_pointer_cast<TonalCachingDataSource>(sourceFor(item));
    return caching ? caching->download() : nullptr;
}

std::string LocalPlayerItemFactory::downloadFailureCause(const tonaric::PlayerItem& item) const {
    // The download keeps what the server did.
    const auto download = downloadFor(item);
    return download && download->error() ? tonaric::serverErrorText(*download->error()) : std::string();
}

bool LocalPlayerItemFactory::isWaitingForServer(const tonaric::PlayerItem& item) const {
    const auto download = downloadFor(item);
    // The limit itself already counts as waiting. Without a download there is no silence to
    // measure, so the answer is false.
    return download && download->secondsWithoutData() >= kServerQuietSeconds;
}

std::shared_ptr<TonalDataSource> LocalPlayerItemFactory::sourceFor(const tonaric::PlayerItem& item) const {
    return item ? factory_->sourceFor(item->objectID().uriRepresentation()) : nullptr;
}

// Carries the inner factory's result to the player. Failures are passed on too, so a player that
// asked for a source is not left without an answer.
void LocalPlayerItemFactory::playerItemFactoryDidCreateDataSource(const std::shared_ptr<TonalDataSource>& source,
                                                                  const TrackPtr& track, bool success) {
    auto* lt = dynamic_cast<const LibraryTrack*>(track.get());
    if (!delegate_ || !lt) return;
    // A server that sends no duration with the audio leaves the download's speed in seconds of
    // audio unknown (it reads 0), so the growing file would wait for 2 MB before it plays. The
    // library knows the track's length: the download learns it from there.
    if (auto caching = std::dynamic_pointer_cast<TonalCachingDataSource>(source)) {
        const auto& download = caching->download();
        const auto seconds = lt->entity()->durationValue();
        // Fills a gap and never overrides the server. With 0 from the server and 215 seconds in
        // the library the download gets 215.0; a server value of 214 stays, and a library value of
        // 0 changes nothing. This happens before the delegate receives the source and may start
        // it.
        if (download && download->expectedContentDuration() <= 0 && seconds > 0)
            download->setExpectedContentDuration(static_cast<double>(seconds));
    }
    std::shared_ptr<tonaric::PlayerSource> wrapped;
    // A null source is not wrapped, so the player can test the pointer itself and does not meet a
    // wrapper with nothing inside.
    if (source) wrapped = std::make_shared<tonaric::TonalPlayerSource>(source);
    delegate_->factoryDidCreateDataSource(wrapped, lt->entity(), success);
}

std::shared_ptr<LocalPlayerItemFactory> makeLocalPlayerItemFactory(LocalPlayerItemFactoryServices services) {
    return LocalPlayerItemFactory::create(std::move(services));
}

}  // namespace tonal_engine
