#pragma once
// The general settings screen, the equalizer presets and the equalizer editor as scenes, with
// the segues between them: "generalSettingsSegue" from the home screen's scene,
// "equalizerPresetSegue" from the settings and "editEqualizerSegue" from the presets.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "platform/ui/Storyboard.h"

namespace tonaric {

class ApplicationState;

void registerGeneralSettingsScenes(platform::ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state,
                                   const std::string& homeScene);

}  // namespace tonaric
