#pragma once
// The main screens, until the library's browse screens take their place: a tab bar
// controller with two tabs, "Server" (a navigation controller over the server status screen)
// and "Library" (the albums of the selected server, when the storyboard has the list screen). It is the
// destination of the first screen's "mainUiSegue", is kept in a process-wide reference from
// its view load on (`appTabBar`), and dismisses what it presents when the application state
// asks (a server switch).
//
// Threads: main thread only.

#include <memory>

#include "Application/ApplicationServices.h"
#include "ViewControllers/Settings/ServerStatusServices.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"

namespace tonaric {

class TNThemeManager;

class MainTabBarController : public platform::ui::TabBarController {
public:
    TONARIC_UI_CLASS("MainTabBarController", platform::ui::TabBarController)

    static constexpr const char* kSceneIdentifier = "MainTabBarController";

    explicit MainTabBarController(ServerStatusServicesPtr services, std::shared_ptr<TNThemeManager> themeManager = nullptr);

    // The main tab bar controller whose view loaded last; nothing before.
    static std::shared_ptr<MainTabBarController> appTabBar();
    // Forgets it (tests).
    static void resetAppTabBar();

    // Dismisses whatever it presents.
    void dismissPresentedScreens(bool animated);
    // Brings the player on screen.
    void showPlayer();
    void viewDidLoad() override;

private:
    std::shared_ptr<platform::ui::ViewController> makeLibraryTab();

    ServerStatusServicesPtr services_;
    std::shared_ptr<TNThemeManager> themeManager_;
};

// What the application state asks of the app's tab bar: dismiss what it presents (a server
// switch), through `appTabBar` at the time of asking.
std::shared_ptr<PresentedScreensTarget> appTabBarPresentedScreens();

// The scene "MainTabBarController", presented full screen.
void registerMainScenes(platform::ui::Storyboard& storyboard, ServerStatusServicesPtr services,
                        std::shared_ptr<TNThemeManager> themeManager = nullptr);

}  // namespace tonaric
