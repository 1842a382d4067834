#pragma once
// The main tab bar over the real application state of the test's folder, made from a
// storyboard of the test's own that has the main scenes, the list screen, and stand-in
// scenes for the player pager ("playerPageVC") and the play queue ("queueVC").

#include "../Browse/BrowseScreenFixture.h"

#include "Themes/BuiltInThemes.h"
#include "ViewControllers/Main/MainScenes.h"
#include "ViewControllers/Main/VLTabBarController.h"
#include "platform/ui/Screen.h"

namespace tonaric::test {

// The full-screen player pager as the tab bar sees it.
class TestPlayerPager : public platform::ui::ViewController, public PlayerPageShowing {
public:
    TONARIC_UI_CLASS("PlayerPageViewController", platform::ui::ViewController)
    int pageShows = 0;
    void showPlayerPage() override { ++pageShows; }
    void* adoptedInterface(std::string_view name) override {
        if (name == PlayerPageShowing::kInterfaceName) return static_cast<PlayerPageShowing*>(this);
        return ViewController::adoptedInterface(name);
    }
};

class MainScreensFixture : public BrowseScreenFixture {
protected:
    void SetUp() override {
        BrowseScreenFixture::SetUp();
        VLTabBarController::resetAppTabBar();
        TNTheme::setActiveTheme(std::make_shared<TNDefaultTheme>());
        registerMainScenes(*board, state, std::make_shared<ServerStatusServices>());
        board->registerScene("queueVC", [] { return std::make_shared<platform::ui::ViewController>(); });
        board->registerScene("playerPageVC", [] { return std::static_pointer_cast<platform::ui::ViewController>(std::make_shared<TestPlayerPager>()); });
    }
    void TearDown() override {
        platform::ui::Screen::main().configure(platform::ui::ScreenConfiguration::phonePortrait());
        tabs.reset();
        VLTabBarController::resetAppTabBar();
        TNTheme::setActiveTheme(nullptr);
        BrowseScreenFixture::TearDown();
    }

    // A new tab bar from the storyboard, shown in the window as a launch shows it.
    std::shared_ptr<VLTabBarController> launch() {
        tabs = std::dynamic_pointer_cast<VLTabBarController>(board->instantiate(VLTabBarController::kSceneIdentifier));
        kit->window().setRootViewController(tabs);
        kit->driver().settle();
        return tabs;
    }
    std::vector<std::string> tabTitles() const {
        std::vector<std::string> titles;
        for (const auto& c : tabs->viewControllers()) titles.push_back(c->tabBarItem()->title());
        return titles;
    }
    void setSlots(std::int64_t a, std::int64_t b, std::int64_t c) {
        defaults->set(VLTabBarController::keyForTabIndex(1), a);
        defaults->set(VLTabBarController::keyForTabIndex(2), b);
        defaults->set(VLTabBarController::keyForTabIndex(3), c);
    }
    std::shared_ptr<platform::ui::NavigationController> tabStack(std::size_t position) const {
        return std::dynamic_pointer_cast<platform::ui::NavigationController>(tabs->viewControllers().at(position));
    }

    std::shared_ptr<VLTabBarController> tabs;
};

}  // namespace tonaric::test
