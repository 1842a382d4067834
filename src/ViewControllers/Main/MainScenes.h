#pragma once
// The main screens in a storyboard: the tab bar "VLTabBarController" (presented full screen by
// the first screen's "mainUiSegue") with its two own tabs, the library menu's stack and Home's;
// the mini player's place "miniPlayerVC"; and the scenes, segues and rows of both tabs.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

class ApplicationState;
class TNThemeManager;

void registerMainScenes(platform::ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state, ServerStatusServicesPtr services,
                        std::shared_ptr<TNThemeManager> themeManager = nullptr);

}  // namespace tonaric
