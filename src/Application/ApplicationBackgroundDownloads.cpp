// The hand-over between the queue's own downloads and the background transfers: the caching
// coordinator made with the selected server's queue, the background download manager, and
// the conditions the application state feeds them (app in front or not, the local player
// playing, the network kind, the cellular permission).
#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "Connectivity/ServerStatus.h"
#include "Logging/Log.h"

namespace tonaric {

namespace {

class BackgroundDownloadsService final : public BackgroundDownloadManagerTarget {
public:
    explicit BackgroundDownloadsService(std::shared_ptr<BackgroundDownloadManager> m) : m_(std::move(m)) {}
    void stop() override { m_->stop(); }
    void setAllowDownloadsOverCellular(bool allow) override { m_->setAllowDownloadsOverCellular(allow); }

private:
    std::shared_ptr<BackgroundDownloadManager> m_;
};

class CachingCoordinatorService final : public CachingCoordinatorTarget, public SystemBackgroundDownloadsTarget {
public:
    explicit CachingCoordinatorService(std::shared_ptr<CachingCoordinator> c) : c_(std::move(c)) {}
    void setBackgroundMode(bool background) override { c_->setBackgroundMode(background); }
    void setEnableSystemBackgroundDownloads(bool enable) override { c_->setEnableSystemBackgroundDownloads(enable); }

private:
    std::shared_ptr<CachingCoordinator> c_;
};

}  // namespace

std::shared_ptr<BackgroundDownloadManager> ApplicationState::backgroundDownloadManager() {
    if (!services_.backgroundDownloads) {
        auto manager = BackgroundDownloadManager::create(
            nullptr, env_.dataFolder.empty() ? std::filesystem::path() : env_.dataFolder / "BackgroundTransfers");
        manager->setAllowDownloadsOverCellular(tweaks()->backgroundDownloadMode() == 1);
        services_.backgroundDownloads = manager;
        if (!services_.backgroundDownloadManager)
            services_.backgroundDownloadManager = std::make_shared<BackgroundDownloadsService>(manager);
        TN_LOG("init", kLogTrace, "created <BackgroundDownloadManager %p>", static_cast<const void*>(manager.get()));
        // Results of transfers an earlier run started are filed through the selected server's
        // queue, also when they arrive before anything is scheduled in this run.
        manager->setCacheRequestManager(cacheRequestManager());
    }
    return services_.backgroundDownloads;
}

std::shared_ptr<CachingCoordinator> ApplicationState::cachingCoordinator() {
    if (services_.queueCoordinator) return services_.queueCoordinator;
    auto queue = services_.cacheRequestManager ? services_.cacheRequestManager : cacheRequestManager();
    // Making the queue made its coordinator.
    if (!queue || services_.queueCoordinator) return services_.queueCoordinator;
    auto coordinator = CachingCoordinator::create(queue, backgroundDownloadManager());
    if (env_.remainingBackgroundTime) coordinator->setRemainingBackgroundTime(env_.remainingBackgroundTime);
    services_.queueCoordinator = coordinator;
    auto service = std::make_shared<CachingCoordinatorService>(coordinator);
    if (!services_.cachingCoordinator) services_.cachingCoordinator = service;
    if (!services_.systemBackgroundDownloads) services_.systemBackgroundDownloads = service;
    TN_LOG("init", kLogTrace, "created <CachingCoordinator %p>", static_cast<const void*>(coordinator.get()));

    // The conditions as they are now; the background mode last, so that the first decision
    // is taken with the others known.
    const int kind = services_.connectivityManager ? services_.connectivityManager->connectionStatus() : 0;
    coordinator->setEnableAppDownloads(kind == ConnectionStatusWiFi || kind == ConnectionStatusCellular);
    auto player = activePlayer_.lock();
    coordinator->setEnableSystemBackgroundDownloads(!player || player->category() != 1 || !player->isPlaying());
    coordinator->setBackgroundMode(env_.applicationIsActive ? !env_.applicationIsActive() : false);
    return coordinator;
}

void ApplicationState::installBackgroundDownloadDefaults() {
    if (connectivityServices_.enableAppDownloads) return;
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    connectivityServices_.enableAppDownloads = [weak](bool enable) {
        auto self = weak.lock();
        if (self && self->services_.queueCoordinator) self->services_.queueCoordinator->setEnableAppDownloads(enable);
    };
}

}  // namespace tonaric
