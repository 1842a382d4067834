#pragma once
// The player screens' scenes in a storyboard: "playerVC", the now-playing screen, presented
// full screen.
//
// Threads: main thread only.

#include "ViewControllers/Player/NowPlayingViewController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

void registerPlayerScenes(platform::ui::Storyboard& storyboard, NowPlayingEnvironment environment);

}  // namespace tonaric
