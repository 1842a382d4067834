// The audio cache against the library in the application state: the consistency checkers it
// makes (after every harvest, and for the app delegate when the app enters the background)
// and the sources of the cache statuses the option menus read.
#include "Application/ApplicationState.h"
#include "Application/CacheConsistencyChecker.h"
#include "Cache/status/CacheStatusService.h"

namespace tonaric {

std::shared_ptr<CacheConsistencyChecker> ApplicationState::newCacheConsistencyChecker() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    CacheConsistencySources sources;
    sources.selectedServer = [weak]() -> MediaProvider::Ptr {
        auto self = weak.lock();
        return self ? self->selectedMediaProvider_ : nullptr;
    };
    sources.audioCache = [weak]() -> std::shared_ptr<FileCache> {
        auto self = weak.lock();
        return self ? self->fileCache() : nullptr;
    };
    return CacheConsistencyChecker::create(std::move(sources));
}

bool ApplicationState::startCacheConsistencyCheck() { return newCacheConsistencyChecker()->check(); }

void ApplicationState::installCacheCheckDefaults() {
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    if (!services_.controllers.cacheConsistencyChecker) {
        services_.controllers.cacheConsistencyChecker = [weak]() -> std::shared_ptr<CacheConsistencyCheck> {
            auto self = weak.lock();
            return self ? self->newCacheConsistencyChecker() : nullptr;
        };
    }
    auto sources = std::make_shared<CacheStatusSources>();
    sources->tracksRoot = [weak]() -> AudioEntity::Ptr {
        auto self = weak.lock();
        return self ? self->tracksRoot() : nullptr;
    };
    // The play queue as the active player would save it.
    sources->playQueueTrackIds = [weak] {
        std::vector<std::string> ids;
        auto self = weak.lock();
        auto* player = self ? self->playlistPlayer() : nullptr;
        auto list = player ? player->playlist() : nullptr;
        auto saved = list ? list->playlistForSavingPlayQueue() : nullptr;
        if (!saved) return ids;
        for (const auto& item : saved->allItems())
            if (item && item->providerId()) ids.push_back(*item->providerId());
        return ids;
    };
    cacheStatusSources_ = sources;
    // The option menus read statuses from the process-wide service.
    CacheStatusService::sharedInstance()->setSources(sources);
}

}  // namespace tonaric
