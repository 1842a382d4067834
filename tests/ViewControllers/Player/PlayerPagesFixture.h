#pragma once
// The full-screen player's pager over real parts: the now-playing screen's fixture (the
// application state, a loopback Subsonic server streaming WAV tracks, the local player into a
// WAV sink) with a storyboard of the test's own holding the player's scenes and the list
// screen, the play queue listed from the player's live play list. The pager is presented over
// the window's root, or shown as a tab of a tab bar that stands in for the app's.

#include "Application/AudioRoutes.h"
#include "PlayerScreenFixture.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/DataSources/BrowseInorderPlayQueueDataSource.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/Player/PlayerPageViewController.h"
#include "ViewControllers/Player/PlayerScenes.h"
#include "ViewControllers/Player/PlayerTabBarHost.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace tonaric::test {

// A tab bar that may have a Queue tab, and counts how often it was asked to show it.
class QueueTabBar : public platform::ui::TabBarController, public PlayerTabBarHost {
public:
    bool hasQueueTab = false;
    int showQueueCalls = 0;
    bool isShowingQueue() const override { return hasQueueTab; }
    bool showQueue() override {
        ++showQueueCalls;
        return hasQueueTab;
    }
    void* adoptedInterface(std::string_view name) override {
        if (name == PlayerTabBarHost::kInterfaceName) return static_cast<PlayerTabBarHost*>(this);
        return TabBarController::adoptedInterface(name);
    }
};

class PlayerPagesFixture : public PlayerScreenFixture {
protected:
    void SetUp() override {
        PlayerScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        launch();
        if (HasFatalFailure()) return;
        DataSourceEnvironment environment;
        environment.defaults = [d = state->environment().defaults] { return d; };
        DataSourceEnvironment::set(std::move(environment));
        registerBuiltInDataSourceClasses();
        registerPlayQueueDataSourceClass(state);
        board = std::make_shared<platform::ui::Storyboard>("PlayerPagesTest");
        registerBrowseScenes(*board, state);
        registerPlayerScenes(*board, NowPlayingEnvironment{state, nullptr, "the WAV sink"});
        if (!TNThemeManager::shared()->activeTheme()) TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
    }
    void TearDown() override {
        if (pages && pages->presentingViewController()) pages->dismiss(false);
        tabs.reset();
        pages.reset();
        harness.driver().settle();
        DataSourceClass::unregisterClass(BrowseInorderPlayQueueDataSource::kClassName);
        DataSourceEnvironment::set({});
        PlayerScreenFixture::TearDown();
    }

    std::shared_ptr<PlayerPageViewController> makePages() {
        return std::dynamic_pointer_cast<PlayerPageViewController>(board->instantiate(PlayerPageViewController::kSceneIdentifier));
    }
    void present() {
        pages = makePages();
        ASSERT_TRUE(pages);
        ASSERT_FALSE(harness.root()->present(pages, false));
        harness.driver().settle();
    }
    // The pager as the first tab of a tab bar with a second, empty tab.
    void showInTab(bool queueTab) {
        pages = makePages();
        ASSERT_TRUE(pages);
        tabs = std::make_shared<QueueTabBar>();
        tabs->hasQueueTab = queueTab;
        tabs->setViewControllers({pages, std::make_shared<platform::ui::ViewController>()});
        harness.window().setRootViewController(tabs);
        harness.driver().settle();
    }
    // The album, playing in the local player (each track `audioSeconds` of sound).
    std::vector<AudioEntity::Ptr> playAlbum(const std::vector<std::string>& names, double audioSeconds = 2.0) {
        auto tracks = albumTracks(names, 100, audioSeconds);
        auto player = localPlayer();
        EXPECT_TRUE(player);
        if (!player) return tracks;
        player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
        EXPECT_TRUE(until([&] { return player->isPlaying(); }));
        return tracks;
    }
    // The list screen at the root of a page that is a navigation stack.
    static std::shared_ptr<BrowseViewController> listOf(const std::shared_ptr<platform::ui::ViewController>& page) {
        auto* stack = dynamic_cast<platform::ui::NavigationController*>(page.get());
        return stack && !stack->viewControllers().empty()
                   ? std::dynamic_pointer_cast<BrowseViewController>(stack->viewControllers().front())
                   : nullptr;
    }
    // A horizontal swipe across the pager (negative dx: to the left, the next page).
    void swipePages(double dx) {
        const auto b = pages->view()->bounds();
        ASSERT_TRUE(harness.driver().dragFrom({b.midX(), b.midY()}, {b.midX() + dx, b.midY()}, 10, 0.3));
        harness.driver().settle();
    }
    // The pager presented and turned to its queue page: the queue's list screen.
    std::shared_ptr<BrowseViewController> queueList() {
        present();
        if (HasFatalFailure()) return nullptr;
        swipePages(-200);
        return listOf(pages->queueViewController());
    }

    std::shared_ptr<platform::ui::Storyboard> board;
    std::shared_ptr<PlayerPageViewController> pages;
    std::shared_ptr<QueueTabBar> tabs;
};

}  // namespace tonaric::test
