#include "ViewControllers/Main/TabBarControllerNavigation.h"

#include "ViewControllers/Main/VLTabBarController.h"
#include "platform/ui/ScrollView.h"

namespace tonaric::tabbar {

namespace {
VLTabBarController* mainTabs(platform::ui::TabBarController* tabs) {
    return tabs && tabs->isKindOfClass(VLTabBarController::kClassName) ? static_cast<VLTabBarController*>(tabs) : nullptr;
}
}  // namespace

void showHome(platform::ui::TabBarController* tabs) {
    if (auto* main = mainTabs(tabs)) main->showHome();
}
void showMusicLibrary(platform::ui::TabBarController* tabs) {
    if (auto* main = mainTabs(tabs)) main->showMusicLibrary();
}
void showPlayer(platform::ui::TabBarController* tabs) {
    if (auto* main = mainTabs(tabs)) main->showPlayer();
}
bool showQueue(platform::ui::TabBarController* tabs) {
    auto* main = mainTabs(tabs);
    return main && main->showQueue();
}
bool isShowingQueue(platform::ui::TabBarController* tabs) {
    auto* main = mainTabs(tabs);
    return main && main->isShowingQueue();
}
void showMusicLibraryPath(platform::ui::TabBarController* tabs, const std::vector<AudioEntity::Ptr>& path, bool showInfo) {
    if (auto* main = mainTabs(tabs)) main->showMusicLibraryPath(path, showInfo);
}
double miniPlayerHeight(platform::ui::TabBarController* tabs) {
    auto* main = mainTabs(tabs);
    return main ? main->miniPlayerHeight() : 0;
}
// The tab bar counts the mini player into its tabs' safe area, so the bottom of the safe area
// is where the mini player (or the tab bar) begins.
void updateBottomInsetOfScrollView(platform::ui::TabBarController*, platform::ui::ScrollView& scrollView) {
    auto inset = scrollView.contentInset();
    inset.bottom = scrollView.safeAreaInsets().bottom;
    scrollView.setContentInset(inset);
}

}  // namespace tonaric::tabbar
