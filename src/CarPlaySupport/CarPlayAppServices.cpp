/*
 * Looks up the services and lists behind the car's rows in the shared application state on every
 * call, keeping nothing in between. A missing equalizer service or media filter becomes null, and
 * the list functions turn that null into an empty list. The application state must exist before
 * any of these functions is called.
 */
#include "CarPlaySupport/CarPlayAppServices.h"

#include <algorithm>

#include "Application/UITweaks.h"

namespace tonaric {

std::shared_ptr<ApplicationState> carPlayApplicationState() { return ApplicationState::sharedInstance(); }

std::shared_ptr<EqualizerManager> carPlayEqualizerManager() {
    auto service = carPlayApplicationState()->equalizerManager();
    return service ? service->manager() : nullptr;
}

std::shared_ptr<MediaFilter> carPlayMediaFilter() {
    // A filter service of another type casts to null, which carPlayMediaFolders answers with an
    // empty list.
    return std::dynamic_pointer_cast<MediaFilter>(carPlayApplicationState()->mediaFilter());
}

std::shared_ptr<MediaProviderListViewModel> carPlayServerList() {
    return std::dynamic_pointer_cast<MediaProviderListViewModel>(carPlayApplicationState()->mediaProviderListViewModel());
}

std::vector<Equalizer::Ptr> carPlayPresets() {
    auto manager = carPlayEqualizerManager();
    return manager ? manager->equalizersByLastUseDate() : std::vector<Equalizer::Ptr>{};
}

std::vector<AudioEntity::Ptr> carPlayMediaFolders() {
    auto filter = carPlayMediaFilter();
    if (!filter) return {};
    auto folders = filter->mediaFolders();
    std::vector<AudioEntity::Ptr> sorted(folders.begin(), folders.end());
    // Folders with equal names keep the filter's order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AudioEntity::Ptr& a, const AudioEntity::Ptr& b) { return a->nameValue() < b->nameValue(); });
    return sorted;
}

bool carPlayCrossfadeOn() {
    auto state = carPlayApplicationState();
    if (auto player = state->audioPlayer()) return player->crossFade();
    return state->playerCrossFadeEnabled();
}

}  // namespace tonaric
