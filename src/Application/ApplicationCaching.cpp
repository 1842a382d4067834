// The caching parts of the application state over the real download manager, cache-request
// queue and upgrade rule, and the local player's source factory over them: the cached file when
// there is one, else the app's own download while it grows, else a stream.
#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"
#include "Logging/Log.h"
#include "Model/repository/AudioEntityRepository.h"

namespace tonaric {

namespace {

// The download manager as the application state's settings reach it. "Invalid certificates"
// of a server the user accepted mean its pinned key: the chain and host name checks stay on
// for every other certificate.
class DownloadManagerService final : public DownloadManagerTarget {
public:
    DownloadManagerService(std::shared_ptr<DownloadManager> manager, std::function<std::string()> pinnedKey)
        : manager_(std::move(manager)), pinnedKey_(std::move(pinnedKey)) {}
    void setAllowInvalidCertificates(bool allow) override {
        platform::net::TlsTrust trust;
        if (allow && pinnedKey_) trust.pinnedKeySha256 = pinnedKey_();
        manager_->setServerTrust(trust);
    }
    void cancelAllDownloads() override { manager_->cancelAllDownloads(); }

private:
    std::shared_ptr<DownloadManager> manager_;
    std::function<std::string()> pinnedKey_;
};

class UpgradeStrategyService final : public CacheUpgradeStrategyTarget {
public:
    explicit UpgradeStrategyService(std::shared_ptr<CachedAudioUpgradeStrategy> s) : s_(std::move(s)) {}
    void setCurrentBitRateLimit(std::uint64_t kbps) override { s_->setCurrentBitRateLimit(kbps); }
    void setCacheUpgradeStrategy(std::uint64_t strategy) override { s_->setCacheUpgradeStrategy(strategy); }

private:
    std::shared_ptr<CachedAudioUpgradeStrategy> s_;
};

}  // namespace

std::shared_ptr<DownloadManager> ApplicationState::appDownloadManager() {
    if (!services_.appDownloadManager) {
        auto manager = DownloadManager::create();
        manager->setUrlToKeyMapper(SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        manager->setDownloadThrottler(std::make_shared<PlaybackPriorityDownloadThrottler>());
        services_.appDownloadManager = manager;
        TN_LOG("init", kLogTrace, "created <DownloadManager %p>", static_cast<const void*>(manager.get()));
    }
    return services_.appDownloadManager;
}

std::shared_ptr<CacheRequestManager> ApplicationState::cacheRequestManager() {
    if (!services_.cacheRequestManager && selectedMediaProvider_) {
        auto queue = selectedMediaProvider_->downloadQueue();
        if (!queue) return nullptr;
        // The repository links a cached track to its folder, so it shows there offline.
        auto manager = CacheRequestManager::create(queue, appDownloadManager(), mediaHarvester(), fileCache(),
                                                   imageCache(), env_.defaults, audioEntityRepository());
        // Its coordinator enables it when the app's own downloads are in charge.
        manager->start();
        services_.cacheRequestManager = manager;
        TN_LOG("init", kLogTrace, "created <CacheRequestManager %p>", static_cast<const void*>(manager.get()));
        cachingCoordinator();
    }
    return services_.cacheRequestManager;
}

std::shared_ptr<CachedAudioUpgradeStrategy> ApplicationState::cachedAudioUpgradeStrategy() {
    if (!services_.cachedAudioUpgradeStrategy) {
        auto strategy = std::make_shared<CachedAudioUpgradeStrategy>();
        strategy->setCacheUpgradeStrategy(tweaks()->cachedAudioUpgradeStrategy());
        strategy->setOfflineMode(effectiveOfflineMode());
        services_.cachedAudioUpgradeStrategy = strategy;
        services_.cacheUpgradeStrategy = std::make_shared<UpgradeStrategyService>(strategy);
        TN_LOG("init", kLogTrace, "created <CachedAudioUpgradeStrategy %p>", static_cast<const void*>(strategy.get()));
        updateHarvesterBitRate();
    }
    return services_.cachedAudioUpgradeStrategy;
}

void ApplicationState::installCachingDefaults() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // Offline, the app's downloads hold still and the upgrade rule fetches nothing better.
    if (!connectivityServices_.suspendDownloads) {
        connectivityServices_.suspendDownloads = [weak](bool suspended) {
            auto self = weak.lock();
            auto manager = self ? self->services_.appDownloadManager : nullptr;
            if (!manager) return;
            if (suspended)
                manager->pause();
            else
                manager->resume();
        };
    }
    // Going offline, each playlist shows again whether one of its tracks plays offline.
    if (!connectivityServices_.updateOfflineAvailabilityForPlaylists) {
        connectivityServices_.updateOfflineAvailabilityForPlaylists = [weak] {
            auto self = weak.lock();
            if (auto repository = self ? self->audioEntityRepository() : nullptr)
                repository->updateOfflineAvailabilityForPlaylists();
        };
    }
    if (!connectivityServices_.cacheUpgradeOfflineMode) {
        connectivityServices_.cacheUpgradeOfflineMode = [weak](bool offline) {
            auto self = weak.lock();
            if (self && self->services_.cachedAudioUpgradeStrategy)
                self->services_.cachedAudioUpgradeStrategy->setOfflineMode(offline);
        };
    }
    if (!services_.makeDownloadManager) {
        services_.makeDownloadManager = [weak]() -> std::shared_ptr<DownloadManagerTarget> {
            auto self = weak.lock();
            if (!self) return nullptr;
            return std::make_shared<DownloadManagerService>(self->appDownloadManager(), [weak] {
                auto s = weak.lock();
                return s && s->selectedMediaProvider_ ? s->selectedMediaProvider_->pinnedCertificateKeySha256()
                                                      : std::string();
            });
        };
    }
    if (!services_.makePlayerItemFactory) {
        services_.makePlayerItemFactory = [weak]() -> std::shared_ptr<PlayerItemFactory> {
            auto self = weak.lock();
            if (!self) return nullptr;
            self->audioEnginePlugin();
            // Another engine (tests) has its own sources.
            auto engine = self->services_.tonalEngine;
            if (!engine) return nullptr;
            self->downloadManager();
            tonal_engine::LocalPlayerItemFactoryServices s;
            s.audioCache = [weak]() -> std::shared_ptr<FileCache> {
                auto st = weak.lock();
                return st ? st->fileCache() : nullptr;
            };
            s.mediaHarvester = [weak]() -> std::shared_ptr<MediaHarvesterBase> {
                auto st = weak.lock();
                return st ? st->mediaHarvester() : nullptr;
            };
            // The selected server's queue, whichever server that is when the factory asks.
            s.cacheRequestManager = [weak]() -> std::shared_ptr<CacheRequestManager> {
                auto st = weak.lock();
                return st ? st->cacheRequestManager() : nullptr;
            };
            s.engine = engine;
            s.downloadManager = self->appDownloadManager();
            s.upgradeStrategy = self->cachedAudioUpgradeStrategy();
            return tonal_engine::makeLocalPlayerItemFactory(std::move(s));
        };
    }
}

}  // namespace tonaric
