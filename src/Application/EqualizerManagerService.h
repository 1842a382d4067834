#pragma once
// The application state's equalizer service over the equalizer manager: the preset in force,
// the deep link's word, and "activeEqualizer" published whenever the manager's changes.
//
// Threads: main thread.

#include <memory>
#include <string>

#include "Application/ControllerServices.h"
#include "AudioEqualizer/EqualizerManager.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

struct ApplicationServiceSlots;

class EqualizerManagerService final : public EqualizerService {
public:
    explicit EqualizerManagerService(std::shared_ptr<EqualizerManager> manager);

    const char* className() const override { return "EqualizerManager"; }
    Equalizer::Ptr activeEqualizer() override { return manager_->activeEqualizer(); }
    Equalizer::Ptr activateEqualizerNamed(const std::string& word) override {
        return manager_->activateEqualizerNamed(word);
    }
    const std::shared_ptr<EqualizerManager>& manager() const override { return manager_; }

private:
    std::shared_ptr<EqualizerManager> manager_;
    platform::ObserverToken token_;
};

// Fills the slot with the manager over `defaults`, unless something else already does.
void installEqualizerManager(ApplicationServiceSlots& slots, std::shared_ptr<platform::UserDefaults> defaults);

}  // namespace tonaric
