/*
 * Watches the application state's active player and tells a list when it changes, so the list can
 * ask again whether radio can play.
 */
#include "ViewControllers/Radio/RadioAvailability.h"

#include "Application/ApplicationState.h"

namespace tonaric {

namespace {
constexpr int kDevicePlayerCategory = 1;
}

bool RadioAvailability::availableForCurrentAudioPlayer(const std::shared_ptr<ApplicationState>& state) {
    auto player = state ? state->audioPlayer() : nullptr;
    return !player || player->category() == kDevicePlayerCategory;
}

void RadioAvailability::observe(const std::shared_ptr<ApplicationState>& state, std::function<void()> changed) {
    // Reset before the null check, so a call without a state still ends the earlier observation.
    token_.reset();
    if (!state) return;
    token_ = state->observe("audioPlayer", [changed = std::move(changed)](const platform::ObservedChange&) { changed(); });
}

}  // namespace tonaric
