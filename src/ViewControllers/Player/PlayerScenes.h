#pragma once
// The player screens' scenes in a storyboard: "playerVC", the now-playing screen, presented
// full screen, and the cards it opens through its segues: the output picker in a menu card's
// navigation controller (with the queue choice and the disconnect screen it pushes), the
// equalizer card and the sleep-timer card. The options menu's segue leads to "aeOptionsVC",
// the options menu's page, which the menu screens register.
//
// Threads: main thread only.

#include "ViewControllers/Player/NowPlayingViewController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

void registerPlayerScenes(platform::ui::Storyboard& storyboard, NowPlayingEnvironment environment);

}  // namespace tonaric
