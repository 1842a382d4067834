// The app's own tab bar, made from a storyboard with the main and the player scenes as the app
// registers them: its mini player shows what plays above the tabs, a tap on the bar brings up
// the full-screen player over the tabs, and the player's chevron puts the bar back.
#include "PlayerPagesFixture.h"
#include "ViewControllers/Main/MainScenes.h"
#include "ViewControllers/Main/VLTabBarController.h"
#include "ViewControllers/Player/MiniPlayerViewController.h"
#include "ViewControllers/Player/ModalPopupController.h"
#include "ViewControllers/Settings/ServerStatusServices.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

class MiniBarToPlayer : public PlayerPagesFixture {
protected:
    void SetUp() override {
        PlayerPagesFixture::SetUp();
        if (HasFatalFailure()) return;
        DataSourceEnvironment environment;
        environment.useApplicationState(state);
        environment.defaults = [d = state->environment().defaults] { return d; };
        environment.applicationState = [weak = std::weak_ptr<ApplicationState>(state)] { return weak.lock(); };
        DataSourceEnvironment::set(std::move(environment));
        VLTabBarController::resetAppTabBar();
        // In the app's order: the main scenes, then the player's (whose mini player replaces
        // the main scenes' stand-in), then the tab bar's segue to the full-screen player.
        registerMainScenes(*board, state, std::make_shared<ServerStatusServices>());
        registerPlayerScenes(*board, NowPlayingEnvironment{state, nullptr, "the WAV sink"});
        registerPlayerSegue(*board, VLTabBarController::kSceneIdentifier);
    }
    void TearDown() override {
        if (appTabs && appTabs->presentedViewController()) appTabs->dismiss(false);
        harness.driver().settle();
        appTabs.reset();
        VLTabBarController::resetAppTabBar();
        PlayerPagesFixture::TearDown();
    }

    std::shared_ptr<VLTabBarController> appTabs;
};

TEST_F(MiniBarToPlayer, ATapOnTheBarOpensTheFullScreenPlayerOverTheTabsAndItsChevronClosesIt) {
    playAlbum({"Quarry", "Strata"});
    appTabs = std::dynamic_pointer_cast<VLTabBarController>(board->instantiate(VLTabBarController::kSceneIdentifier));
    ASSERT_TRUE(appTabs);
    harness.window().setRootViewController(appTabs);
    harness.driver().settle();
    auto mini = std::dynamic_pointer_cast<MiniPlayerViewController>(appTabs->miniPlayerVC());
    ASSERT_TRUE(mini) << "the real mini player, not the main scenes' stand-in";
    ASSERT_FALSE(appTabs->miniPlayerHidden());
    EXPECT_EQ(mini->outlets().trackInfoLabel->text(), "Quarry Basalt Quartet");
    const auto bar = mini->view()->frameInWindow();
    EXPECT_LE(bar.maxY(), appTabs->tabBar()->frameInWindow().y() + 0.5) << "above the tabs";

    ASSERT_TRUE(harness.driver().tapAt({bar.midX(), bar.midY()}));
    harness.driver().settle();
    auto player = std::dynamic_pointer_cast<PlayerPageViewController>(appTabs->presentedViewController());
    ASSERT_TRUE(player) << "the full-screen player, through the tab bar's own segue";
    EXPECT_EQ(player->transitioningDelegate(), appTabs->miniPlayerPopup()) << "grown out of the bar";
    EXPECT_EQ(player->view()->frame(), harness.window().bounds());
    auto nowPlaying = player->nowPlayingViewController();
    ASSERT_TRUE(nowPlaying);
    EXPECT_EQ(nowPlaying->scene()->whatsPlayingLabel->text().substr(0, 6), "Quarry");
    EXPECT_TRUE(state->isShowingFullscreenPlayer());

    auto chevron = player->dismissButton();
    ASSERT_TRUE(chevron);
    ASSERT_TRUE(harness.driver().tap(chevron));
    harness.driver().settle();
    EXPECT_FALSE(appTabs->presentedViewController());
    EXPECT_FALSE(state->isShowingFullscreenPlayer());
    EXPECT_FALSE(appTabs->miniPlayerHidden()) << "the bar is back above the tabs";
}

}  // namespace
}  // namespace tonaric::test
