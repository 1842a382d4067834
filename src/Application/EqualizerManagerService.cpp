#include "Application/EqualizerManagerService.h"

#include "Application/ApplicationState.h"

namespace tonaric {

EqualizerManagerService::EqualizerManagerService(std::shared_ptr<EqualizerManager> manager)
    : manager_(std::move(manager)) {
    // The manager lives as long as this service, so the callback never outlives `this`.
    token_ = manager_->observe("activeEqualizer", [this](const platform::ObservedChange&) {
        didChangeValueForKey("activeEqualizer");
    });
}

void installEqualizerManager(ApplicationServiceSlots& slots, std::shared_ptr<platform::UserDefaults> defaults) {
    if (slots.controllers.equalizerManager) return;
    slots.controllers.equalizerManager = [defaults = std::move(defaults)]() -> std::shared_ptr<EqualizerService> {
        return std::make_shared<EqualizerManagerService>(std::make_shared<EqualizerManager>(defaults));
    };
}

}  // namespace tonaric
