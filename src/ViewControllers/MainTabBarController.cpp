/*
 * Sets up a tab bar with the server status screen and, when it can be built, a list of the
 * server's albums. The work happens when the view loads: both tabs are made, installed, and the
 * controller then places itself in a process-wide slot. The presented-screens target finds the
 * controller through that slot, and the registered scene is where new controllers come from.
 */
#include "ViewControllers/MainTabBarController.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// Created at first use, which avoids depending on the initialisation order of globals. The slot
// owns its controller, so a tab bar stays alive until another one loads or the slot is reset.
std::shared_ptr<MainTabBarController>& mainTabBarSlot() {
    static std::shared_ptr<MainTabBarController> slot;
    return slot;
}
}  // namespace

MainTabBarController::MainTabBarController(ServerStatusServicesPtr services, std::shared_ptr<TNThemeManager> themeManager)
    : services_(std::move(services)), themeManager_(std::move(themeManager)) {}

std::shared_ptr<MainTabBarController> MainTabBarController::appTabBar() { return mainTabBarSlot(); }
void MainTabBarController::resetAppTabBar() { mainTabBarSlot().reset(); }

void MainTabBarController::viewDidLoad() {
    TabBarController::viewDidLoad();
    // The status tab does not depend on the storyboard, so there is at least this one tab.
    auto status = std::make_shared<ServerStatusViewController>(services_, themeManager_);
    auto navigation = std::make_shared<ui::NavigationController>(status);
    navigation->setTabBarItem(std::make_shared<ui::TabBarItem>("Server", nullptr, 0));
    std::vector<std::shared_ptr<ui::ViewController>> tabs{navigation};
    if (auto library = makeLibraryTab()) tabs.push_back(library);
    setViewControllers(tabs);
    // Filled last, so whoever finds the controller through `appTabBar` sees its tabs already in
    // place.
    mainTabBarSlot() = std::static_pointer_cast<MainTabBarController>(sharedController());
}

// The albums of the selected server (the albums root's own list, with its sub types), until
// the real tabs come.
std::shared_ptr<ui::ViewController> MainTabBarController::makeLibraryTab() {
    auto board = storyboard();
    if (!board) return nullptr;
    // The scene is looked up by name before it is instantiated, so a storyboard without a list
    // screen simply yields no library tab.
    const auto scenes = board->sceneIdentifiers();
    if (std::find(scenes.begin(), scenes.end(), BrowseViewController::kSceneIdentifier) == scenes.end()) return nullptr;
    auto list = std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(BrowseViewController::kSceneIdentifier));
    // The state comes from the list just made, as this controller has none of its own. If the
    // list, the state or the albums root is missing, the list is dropped and the tab left out.
    auto state = list ? list->applicationState() : nullptr;
    auto albums = state ? state->albumsRoot() : nullptr;
    if (!albums) return nullptr;
    list->setPresentedEntity(albums);
    auto navigation = std::make_shared<ui::NavigationController>(list);
    navigation->setTabBarItem(std::make_shared<ui::TabBarItem>("Library", nullptr, 1));
    return navigation;
}

// The player screens are not there yet: a tap that starts playback leaves the list in place.
void MainTabBarController::showPlayer() {}

// Does nothing while nothing is presented, so it may be called at any time.
void MainTabBarController::dismissPresentedScreens(bool animated) {
    if (presentedViewController()) dismiss(animated);
}

namespace {
class AppTabBarPresentedScreens final : public PresentedScreensTarget {
public:
    void dismissPresented(bool animated) override {
        if (auto tabs = MainTabBarController::appTabBar()) tabs->dismissPresentedScreens(animated);
    }
};
}  // namespace

std::shared_ptr<PresentedScreensTarget> appTabBarPresentedScreens() { return std::make_shared<AppTabBarPresentedScreens>(); }

void registerMainScenes(ui::Storyboard& storyboard, ServerStatusServicesPtr services,
                        std::shared_ptr<TNThemeManager> themeManager) {
    // The closure keeps the services and theme manager alive for as long as the scene is
    // registered. Each instantiation makes a new controller with the presentation style already
    // set.
    storyboard.registerScene(MainTabBarController::kSceneIdentifier, [services, themeManager] {
        auto tabs = std::make_shared<MainTabBarController>(services, themeManager);
        tabs->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
        return std::static_pointer_cast<ui::ViewController>(tabs);
    });
}

}  // namespace tonaric
