#pragma once
// What the car's rows and sources read of the app: the application state and the services
// it owns, and the lists behind the numbered rows (presets, media folders, servers).
//
// Threads: main thread.

#include <memory>
#include <vector>

#include "Application/ApplicationState.h"
#include "Application/MediaFilter.h"
#include "AudioEqualizer/EqualizerManager.h"
#include "ViewControllers/Settings/MediaProviderListViewModel.h"

namespace tonaric {

std::shared_ptr<ApplicationState> carPlayApplicationState();
std::shared_ptr<EqualizerManager> carPlayEqualizerManager();
// The real media filter of the selected server, or nothing.
std::shared_ptr<MediaFilter> carPlayMediaFilter();
std::shared_ptr<MediaProviderListViewModel> carPlayServerList();

// Most recently used first.
std::vector<Equalizer::Ptr> carPlayPresets();
// The media folders by name.
std::vector<AudioEntity::Ptr> carPlayMediaFolders();
// Whether the crossfade of the active player is on (the setting while there is no player).
bool carPlayCrossfadeOn();

}  // namespace tonaric
