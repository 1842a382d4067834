#pragma once
// The player screens' scenes in a storyboard: "playerVC", the now-playing screen, presented
// full screen, and the cards it opens through its segues: the output picker in a menu card's
// navigation controller (with the queue choice and the disconnect screen it pushes), the
// equalizer card and the sleep-timer card; "playerPageVC", the pager of the full-screen player
// (presented full screen, or a Player tab's content); "queueVC", the play-queue page;
// "miniPlayerVC", the mini player the main tab bar embeds. The options menu's segue leads to
// "aeOptionsVC", the options menu's page, which the menu screens register; the list screen's
// scene ("BrowseViewControllerId") comes from the browse scenes.
//
// Threads: main thread only.

#include <string>

#include "ViewControllers/Player/NowPlayingViewController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

void registerPlayerScenes(platform::ui::Storyboard& storyboard, NowPlayingEnvironment environment);

// "playerSegue2" from the scene that opens the full-screen player (the main tab bar's).
void registerPlayerSegue(platform::ui::Storyboard& storyboard, const std::string& sourceScene);

}  // namespace tonaric
