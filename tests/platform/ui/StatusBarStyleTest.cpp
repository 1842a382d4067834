#include <gtest/gtest.h>

#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StatusBar.h"
#include "platform/ui/TabBarController.h"

using namespace platform::ui;

namespace {

class Page : public ViewController {
public:
    explicit Page(StatusBarStyle style = StatusBarStyle::Default) : style_(style) {}
    StatusBarStyle preferredStatusBarStyle() const override { return style_; }

private:
    StatusBarStyle style_;
};

std::shared_ptr<NavigationController> navigation(BarStyle bar, std::shared_ptr<ViewController> top = std::make_shared<Page>()) {
    auto nav = std::make_shared<NavigationController>(std::move(top));
    nav->navigationBar()->setBarStyle(bar);
    return nav;
}

}  // namespace

// The marks follow the controller in front: a black navigation bar (a dark theme) asks for
// light ones whatever the screen's style, a page may ask for dark ones on a dark screen, and
// only without a wish does the screen's style decide.
TEST(StatusBarStyleTest, TheMarksFollowTheShownControllersWishElseTheScreensStyle) {
    auto dark = navigation(BarStyle::Black), plain = navigation(BarStyle::Default);
    {
        auto tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({dark, plain});
        KitHarness kit(tabs);
        EXPECT_TRUE(statusBarShowsLightContent()) << "the black bar's tab";
        tabs->setSelectedIndex(1);
        EXPECT_FALSE(statusBarShowsLightContent()) << "the default bar's tab, on a light screen";
    }
    auto onDark = ScreenConfiguration::phonePortrait();
    onDark.userInterfaceStyle = UserInterfaceStyle::Dark;
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({navigation(BarStyle::Black), navigation(BarStyle::Default)});
    KitHarness kit(tabs, onDark);
    tabs->setSelectedIndex(1);
    EXPECT_TRUE(statusBarShowsLightContent()) << "the default bar's tab, on a dark screen";

    // With its bar hidden, a navigation controller lets its top page say.
    auto hidden = navigation(BarStyle::Black, std::make_shared<Page>(StatusBarStyle::DarkContent));
    hidden->setNavigationBarHidden(true);
    tabs->setViewControllers({navigation(BarStyle::Black), hidden});
    tabs->setSelectedIndex(1);
    EXPECT_FALSE(statusBarShowsLightContent()) << "the page asks for dark marks";
}

// The status bar's colour is asked of the controller on the screen, through tabs, navigation
// stacks and full-screen presentations.
class LightStatusBarController : public ViewController {
public:
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
};

TEST(StatusBarTest, TheControllerOnTheScreenDecidesTheStatusBarsContent) {
    auto plain = std::make_shared<ViewController>();
    auto stack = std::make_shared<NavigationController>(std::make_shared<ViewController>());
    auto tabs = std::make_shared<TabBarController>();
    tabs->setViewControllers({plain, stack});
    KitHarness kit(tabs);
    EXPECT_FALSE(statusBarShowsLightContent()) << "a light screen: dark content";
    plain->view()->setOverrideUserInterfaceStyle(UserInterfaceStyle::Dark);
    EXPECT_TRUE(statusBarShowsLightContent()) << "the selected tab's view is dark";

    tabs->setSelectedIndex(1);
    EXPECT_FALSE(statusBarShowsLightContent()) << "a default navigation bar on the other tab";
    stack->navigationBar()->setBarStyle(BarStyle::Black);
    EXPECT_TRUE(statusBarShowsLightContent()) << "a black navigation bar";
    stack->navigationBar()->setAlpha(0);
    EXPECT_FALSE(statusBarShowsLightContent()) << "the bar faded out: the stack's top decides";
    stack->navigationBar()->setAlpha(1);
    EXPECT_TRUE(statusBarShowsLightContent());
    stack->setNavigationBarHidden(true, false);
    EXPECT_FALSE(statusBarShowsLightContent()) << "the bar hidden: the stack's top decides";

    auto cover = std::make_shared<LightStatusBarController>();
    cover->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    ASSERT_FALSE(tabs->present(cover, false));
    EXPECT_TRUE(statusBarShowsLightContent()) << "a full-screen presentation decides";
}
