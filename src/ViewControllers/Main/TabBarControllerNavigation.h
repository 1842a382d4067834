#pragma once
// The main tab bar's navigation asked of whatever tab bar controller a screen finds above it
// (its own `tabBarController()`): show Home, the library, the player or the queue, open a path
// of library items, read the mini player's height and keep a scroll view clear of it. A tab
// bar controller of another class (none in the app) answers nothing and does nothing.
//
// Threads: main thread only.

#include <vector>

#include "Model/objects/AudioEntity.h"

namespace platform::ui {
class ScrollView;
class TabBarController;
}  // namespace platform::ui

namespace tonaric::tabbar {

void showHome(platform::ui::TabBarController* tabs);
void showMusicLibrary(platform::ui::TabBarController* tabs);
void showPlayer(platform::ui::TabBarController* tabs);
bool showQueue(platform::ui::TabBarController* tabs);
bool isShowingQueue(platform::ui::TabBarController* tabs);
void showMusicLibraryPath(platform::ui::TabBarController* tabs, const std::vector<AudioEntity::Ptr>& path, bool showInfo);
double miniPlayerHeight(platform::ui::TabBarController* tabs);
// The scroll view's bottom content inset keeps its content clear of the tab bar and the mini
// player; the others stay.
void updateBottomInsetOfScrollView(platform::ui::TabBarController* tabs, platform::ui::ScrollView& scrollView);

}  // namespace tonaric::tabbar
