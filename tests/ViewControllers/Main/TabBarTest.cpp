// The main tab bar over the real application state: the tabs a configuration shows, the
// Player and Queue tabs, the mini player per tab and per orientation, the Home icon in
// offline mode, the selected tab across launches and its icon drawn in the tint, a library
// path opened over a sheet, and the list tabs after a switch to another server.
#include "MainScreensFixture.h"

#include "ViewControllers/Main/MusicLibraryViewController.h"
#include "ViewControllers/Main/TabBarControllerNavigation.h"
#include "ViewControllers/Main/TabBarItemKind.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TabBar.h"
#include "support/lib/Pixels.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::MainScreensFixture;

using TabBar = MainScreensFixture;

TEST_F(TabBar, AFreshInstallShowsMusicArtistsAlbumsFavouritesAndHomeWithMusicSelected) {
    // The fixture's SetUp resets the app-wide tab bar, so one left by an earlier test cannot be
    // found here; launch() then registers the new one.
    EXPECT_FALSE(VLTabBarController::appTabBar()) << "nothing before a view loads";
    launch();
    EXPECT_EQ(VLTabBarController::appTabBar(), tabs);
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Music", "Artists", "Albums", "Favourites", "Tonaric"}));
    // The kinds behind the titles: 16 Music, 3 Artists, 2 Albums, 6 Favourites and 17 the Home
    // tab. The first and the last are fixed, and the three between them come from the slots.
    EXPECT_EQ(tabs->tabBarItemForDisplayedTabIndex(), (std::vector<std::uint64_t>{16, 3, 2, 6, 17}));
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(tabs->titlesForConfiguredTabs(), (std::vector<std::string>{"Music", "Artists", "Albums", "Favourites", "Tonaric"}));
    EXPECT_EQ(tabs->playerTabIndex(), VLTabBarController::kNotFound);
    EXPECT_FALSE(tabs->isShowingQueue());
    // showQueue() reports whether it could switch. With no Queue tab it returns false and must
    // leave the selection where it was, as the next line checks.
    EXPECT_FALSE(tabs->showQueue()) << "no Queue tab: nothing to switch to";
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    auto music = tabStack(0);
    ASSERT_TRUE(music);
    EXPECT_TRUE(std::dynamic_pointer_cast<MusicLibraryViewController>(music->viewControllers().front()));
    auto artists = std::dynamic_pointer_cast<BrowseViewController>(tabStack(1)->viewControllers().front());
    ASSERT_TRUE(artists);
    // The Artists tab lists the children of the media root itself, while Albums and Songs have
    // roots of their own.
    EXPECT_EQ(artists->presentedEntity(), state->mediaRoot());
}

TEST_F(TabBar, SlotsShowTheirKindOnceAtTheFirstSlotAndNoneShowsNothing) {
    struct Case {
        std::int64_t slots[3];
        std::vector<std::string> titles;
        std::size_t queue;
    };
    // A slot of 0 adds no tab, and neither do 18 and 99. In {15, 1, 15} the second 15 is dropped,
    // which gives Music, Queue, Songs, Tonaric with the queue at index 1; {2, 2, 18} keeps a
    // single Albums tab.
    const Case cases[] = {
        {{0, 0, 0}, {"Music", "Tonaric"}, VLTabBarController::kNotFound},
        {{15, 1, 15}, {"Music", "Queue", "Songs", "Tonaric"}, 1},
        {{2, 2, 18}, {"Music", "Albums", "Tonaric"}, VLTabBarController::kNotFound},
        {{99, 11, 19}, {"Music", "Newest", "Frequent", "Tonaric"}, VLTabBarController::kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.titles.size());
        // The slots are read from the defaults when a tab bar is made, so they are written first
        // and each case launches a new one.
        setSlots(c.slots[0], c.slots[1], c.slots[2]);
        launch();
        EXPECT_EQ(tabTitles(), c.titles);
        EXPECT_EQ(tabs->queueTabIndex(), c.queue);
    }
}

TEST_F(TabBar, AQueueTabIsShownByShowQueueAndCountsAsShownFromAnyTab) {
    setSlots(15, 1, 15);
    launch();
    // tabStack() casts to a navigation controller, so null means that the screen from the
    // storyboard is itself the tab.
    EXPECT_FALSE(tabStack(1)) << "the queue screen is not wrapped";
    tabs->showHome();
    ASSERT_TRUE(kit->driver().advance(1));
    // The answer depends on the tab existing, not on its being selected; a caller that needs it in
    // front calls showQueue().
    EXPECT_TRUE(tabs->isShowingQueue()) << "a Queue tab exists, though Home is selected";
    EXPECT_TRUE(tabs->showQueue());
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_TRUE(tabbar::isShowingQueue(tabs.get()));
}

TEST_F(TabBar, APlayerTabTakesShowPlayerAndATapOnItReturnsThePagerToItsPlayerPage) {
    setSlots(14, 2, 0);
    launch();
    EXPECT_EQ(tabs->playerTabIndex(), 1u);
    auto pager = std::dynamic_pointer_cast<test::TestPlayerPager>(tabs->viewControllers()[1]);
    ASSERT_TRUE(pager);
    tabbar::showPlayer(tabs.get());
    kit->driver().settle();
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_FALSE(tabs->presentedViewController()) << "no full-screen player over a Player tab";
    EXPECT_TRUE(tabs->miniPlayerHidden()) << "the player tab has no mini player";
    // The Player tab is selected already, so this tap asks the pager for its player page. The
    // count of 1 also shows that showPlayer() above did not ask for it.
    tabs->selectTabByUser(1);
    EXPECT_EQ(pager->pageShows, 1);
    // Going to another tab and back selects the Player tab again but does not turn its page, so
    // the count stays at 1.
    tabs->selectTabByUser(2);
    kit->driver().settle();
    tabs->selectTabByUser(1);
    kit->driver().settle();
    EXPECT_EQ(pager->pageShows, 1) << "only a tap on the selected Player tab";
}

TEST_F(TabBar, TheMiniPlayerShowsAboveEveryTabButHomeAndFollowsTheOrientation) {
    launch();
    auto scroll = std::make_shared<ui::ScrollView>();
    // Four different insets, so that a side mixed up with another or overwritten is noticed; the
    // bottom is the one that may change.
    scroll->setContentInset({7, 1, 3, 2});
    EXPECT_FALSE(tabs->miniPlayerHidden());
    ASSERT_TRUE(tabs->miniPlayerView());
    EXPECT_EQ(tabs->miniPlayerHeight(), 66);
    EXPECT_EQ(tabs->miniPlayerView()->frame().maxY(), tabs->tabBar()->frame().minY()) << "it stands on the tab bar";
    auto musicList = tabStack(0)->topViewController()->view();
    musicList->addSubview(scroll);
    // The scroll view fills the list's view down to its lower edge, so the tab bar and the mini
    // player really cover part of it.
    scroll->setFrame(musicList->bounds());
    kit->driver().settle();
    tabbar::updateBottomInsetOfScrollView(tabs.get(), *scroll);
    // The distance from the tab bar's top edge to the bottom of the view, which takes in whatever
    // lies below the bar as well.
    const double tabBarTop = tabs->view()->bounds().height() - tabs->tabBar()->frame().minY();
    // The bottom inset is replaced, not added to: the 3 it started with is gone, and the other
    // sides keep 7, 1 and 2.
    EXPECT_EQ(scroll->contentInset(), (ui::EdgeInsets{7, 1, tabBarTop + 66, 2})) << "clear of the tab bar and the mini player";

    tabs->selectTabByUser(4);
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_TRUE(tabs->miniPlayerHidden());
    EXPECT_EQ(tabs->miniPlayerHeight(), 0);
    // The same scroll view now goes under Home. Its inset still holds the mini player's 66 from
    // before, so a result of just the tab bar's part shows that it is worked out anew each time.
    tabs->viewControllers()[4]->view()->addSubview(scroll);
    scroll->setFrame(tabs->viewControllers()[4]->view()->bounds());
    kit->driver().settle();
    tabbar::updateBottomInsetOfScrollView(tabs.get(), *scroll);
    EXPECT_EQ(scroll->contentInset().bottom, tabBarTop) << "only the tab bar";

    // The screen is turned while Home is selected and the mini player is hidden, so its height
    // must be updated without its being visible.
    ui::Screen::main().configure(ui::ScreenConfiguration::phoneLandscape());
    kit->driver().settle();
    // miniPlayerHeight() is 0 while it is hidden, so the constraint is asked instead. Were it left
    // at 66, the next tab would show a player of the wrong height.
    EXPECT_EQ(tabs->miniPlayerConstraintHeight(), 44) << "a hidden mini player gets the new height too";
    tabs->selectTabByUser(1);
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_EQ(tabs->miniPlayerHeight(), 44);
    ui::Screen::main().configure(ui::ScreenConfiguration::phonePortrait());
    kit->driver().settle();
    EXPECT_EQ(tabs->miniPlayerHeight(), 66);
    // A square view counts as landscape: it gets 44, not the 66 of a view higher than it is wide.
    EXPECT_EQ(VLTabBarController::miniPlayerHeightForViewSize({300, 300}), 44);
}

// Typing in a list's search and then choosing another tab: the keyboard does not stay over
// the other tab's list, its mini player and the tab bar.
TEST_F(TabBar, TheSearchKeyboardStaysWithItsTab) {
    launch();
    tabs->selectTabByUser(1);
    ASSERT_TRUE(kit->driver().advance(1));
    auto artists = std::dynamic_pointer_cast<BrowseViewController>(tabStack(1)->topViewController());
    ASSERT_TRUE(artists);
    // Search mode makes the search bar the first responder, and the typed letters below go to that
    // responder.
    artists->enterSearchMode();
    ASSERT_TRUE(kit->driver().advance(1));
    auto search = artists->searchBar();
    ASSERT_TRUE(search && search->isFirstResponder());
    ASSERT_TRUE(kit->driver().type("ab"));
    // Makes sure a keyboard was up at all; otherwise its height of 0 after the switch would prove
    // nothing.
    ASSERT_GT(ui::Screen::main().keyboardFrame().height(), 0);

    // Taps the button itself instead of calling selectTabByUser(), so the switch takes the way a
    // finger on the screen takes, with the keyboard up.
    ASSERT_TRUE(kit->driver().tap(tabs->tabBar()->buttons().at(2)));
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    EXPECT_EQ(ui::Screen::main().keyboardFrame().height(), 0);
    // No view of the window may remain first responder, for a hidden search bar that kept the role
    // could still receive what is typed.
    EXPECT_FALSE(kit->window().firstResponder());
    EXPECT_FALSE(tabs->miniPlayerHidden());
    EXPECT_EQ(search->text(), "ab") << "the search keeps its text for when its tab comes back";
}

TEST_F(TabBar, TheHomeIconFollowsTheOfflineMode) {
    launch();
    // The item is kept in a variable, so the later checks show that its image is exchanged on the
    // same tab, without new tabs being made.
    auto home = tabs->viewControllers().back()->tabBarItem();
    EXPECT_EQ(tabs->tonaricTabIconName(), "tonaric-tabbar-online");
    auto online = home->image();
    state->setForcedOfflineMode(true);
    EXPECT_EQ(tabs->tonaricTabIconName(), "tonaric-tabbar-offline");
    EXPECT_NE(home->image(), online);
    // The normal image brings its colours with it and is drawn as it is, while the selected one is
    // a template and takes the bar's tint.
    EXPECT_EQ(home->image()->renderingMode(), platform::graphics::ImageRenderingMode::AlwaysOriginal) << "tinted";
    EXPECT_EQ(home->selectedImage()->renderingMode(), platform::graphics::ImageRenderingMode::AlwaysTemplate);
    state->setForcedOfflineMode(false);
    EXPECT_EQ(tabs->tonaricTabIconName(), "tonaric-tabbar-online");
}

TEST_F(TabBar, TheSelectedTabIsSelectedAgainAtTheNextLaunch) {
    launch();
    tabs->selectTabByUser(2);
    kit->driver().settle();
    // The choice is stored when it is made, not at the end of the run, and the next launch reads
    // it from the same defaults.
    EXPECT_EQ(defaults->integerForKey(VLTabBarController::kStartupTabIndexKey), 2);
    launch();
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    // A selection made by code is remembered just like a tap, here the last of five tabs, position
    // 4.
    tabs->setSelectedViewController(tabs->viewControllers().back());
    kit->driver().settle();
    launch();
    EXPECT_EQ(tabs->selectedIndex(), 4u);
    // Fewer tabs since: a stored position past them starts on Music.
    setSlots(0, 0, 0);
    // Position 4 is still stored, but with empty slots only Music and Tonaric remain, at 0 and 1.
    // The stored position is out of range and falls back to 0.
    launch();
    EXPECT_EQ(tabs->selectedIndex(), 0u);
}

TEST_F(TabBar, TabsAreMadeOnceAndTheListIsReplacedOnlyWhenItChanges) {
    launch();
    // The counter is compared with its value after the launch, since the launch may itself have
    // set the list.
    const auto replaced = tabs->tabListReplacements();
    auto artists = tabs->viewControllers()[1];
    tabs->setTabBarItem(TabBarItemArtists, 1);
    EXPECT_EQ(tabs->tabListReplacements(), replaced) << "the same tabs: nothing set";
    tabs->setTabBarItem(TabBarItemGenres, 1);
    EXPECT_EQ(tabs->tabListReplacements(), replaced + 1);
    EXPECT_EQ(tabTitles()[1], "Genres");
    // Comparing the pointers proves that a tab taken out of the bar is kept and reused; a new one
    // would have lost what was open in it.
    tabs->setTabBarItem(TabBarItemArtists, 1);
    EXPECT_EQ(tabs->viewControllers()[1], artists) << "the Artists tab comes back with its stack";

    // The tab settings reach the same tab bar, registered as its view loaded.
    auto slots = TabSlotsController::appTabBarSlots();
    // The cast gives the address of the base part within the tab bar, which need not equal the
    // address of the whole object, so both sides are compared as TabSlotsController.
    ASSERT_EQ(slots.get(), static_cast<TabSlotsController*>(tabs.get()));
    EXPECT_EQ(slots->tabBarItemForTabIndex(1), TabBarItemArtists);
    EXPECT_EQ(slots->titleForTabBarItem(TabBarItemGenres), "Genres");
    EXPECT_FALSE(slots->optionsForTabIndex(1).empty());
    // A change through the settings interface shows at once in the tabs on screen, without a new
    // launch.
    slots->setTabBarItem(TabBarItemGenres, 1);
    EXPECT_EQ(tabTitles()[1], "Genres");
}

TEST_F(TabBar, ALibraryPathOpensOnTheMusicTabOnceASheetIsDismissed) {
    auto a = album("al", 1);
    ASSERT_TRUE(save());
    launch();
    // Away from Music first, so that the later index of 0 can only come from the path being
    // opened.
    tabs->selectTabByUser(2);
    kit->driver().settle();
    ASSERT_FALSE(tabs->present(std::make_shared<ui::ViewController>(), false));
    kit->driver().settle();
    // The presented screen has to go before the path is shown; the tab bar then selects Music and
    // rebuilds its stack. The driver is advanced because the steps need not be finished when this
    // call returns.
    tabbar::showMusicLibraryPath(tabs.get(), {state->albumsRoot(), a}, false);
    ASSERT_TRUE(kit->driver().advance(1));
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    const auto& stack = tabStack(0)->viewControllers();
    // The library menu, then one list for each of the two items of the path.
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<BrowseViewController>(stack[1])->presentedEntity(), state->albumsRoot());
    EXPECT_EQ(std::dynamic_pointer_cast<BrowseViewController>(stack[2])->presentedEntity(), a);
}

TEST_F(TabBar, TheApplicationDismissesWhatTheTabBarPresents) {
    launch();
    ASSERT_FALSE(tabs->present(std::make_shared<ui::ViewController>(), false));
    kit->driver().settle();
    // The call goes through the app-wide access and not through tabs, as code would that does not
    // hold the tab bar.
    appTabBarPresentedScreens()->dismissPresented(false);
    kit->driver().settle();
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(kit->window().rootViewController(), tabs) << "the tabs themselves stay";
}

// The first line of every row of a tab's top list, as drawn.
std::vector<std::string> rowLines(const std::shared_ptr<ui::NavigationController>& stack) {
    std::vector<std::string> out;
    auto list = stack ? std::dynamic_pointer_cast<BrowseViewController>(stack->topViewController()) : nullptr;
    // Without a list a marker is returned, so that the comparison in the test fails with readable
    // text instead of on a null pointer.
    if (!list || !list->tableView()) return {"(no list)"};
    auto table = list->tableView();
    for (int section = 0; section < table->numberOfSections(); ++section)
        for (int row = 0; row < table->numberOfRows(section); ++row) {
            auto cell = table->cellForRow({section, row});
            // A std::function, since the lambda has to call itself. It goes depth first, a view
            // before its subviews in their order, and returns the first text that is not empty,
            // passing over labels that are hidden themselves.
            std::function<std::string(const ui::View&)> firstText = [&](const ui::View& v) -> std::string {
                if (auto label = dynamic_cast<const ui::Label*>(&v); label && !label->isHidden() && !label->text().empty())
                    return label->text();
                for (const auto& sub : v.subviews())
                    if (auto text = firstText(*sub); !text.empty()) return text;
                return "";
            };
            // A missing cell still takes its place in the result, so the rows after it keep their
            // positions.
            out.push_back(cell ? firstText(*cell) : "(no cell)");
        }
    return out;
}

TEST_F(TabBar, AfterAServerSwitchEveryListTabShowsTheNewServersLibrary) {
    auto home = album("home", 2);
    home->setNameAndSortingForms("First Light");
    auto away = addServer("Away", "http://127.0.0.1:2/", "you");
    // The new album hangs under the second server's albums root, so it must not appear in the list
    // while the first server is selected.
    auto awayAlbum = insert(AudioEntityTypeAlbum, "away", "Far Shore");
    awayAlbum->addParent(away->albumsRoot());
    ASSERT_TRUE(save());
    setSlots(TabBarItemArtists, TabBarItemAlbums, TabBarItemSongs);
    launch();
    // The Albums tab is shown before the switch, so its list is loaded with the first server's
    // rows and has to be replaced, not merely loaded late.
    tabs->selectTabByUser(2);
    kit->driver().settle();
    ASSERT_EQ(rowLines(tabStack(2)), std::vector<std::string>{"First Light"});
    auto albumsBefore = tabStack(2);
    // An open album puts a second screen on the stack, one that belongs to the first server and
    // must be gone after the switch.
    ASSERT_TRUE(kit->driver().tapRow(*std::dynamic_pointer_cast<BrowseViewController>(albumsBefore->topViewController())->tableView(), {0, 0}));
    kit->driver().settle();
    ASSERT_EQ(albumsBefore->viewControllers().size(), 2u) << "the album is open";

    ASSERT_TRUE(state->setActiveMediaProvider(away));
    // The new server need not be selected by the time setActiveMediaProvider() returns, so the
    // loop is pumped until the state reports it; only then can the screens be judged.
    ASSERT_TRUE(pump([&] { return state->selectedMediaProvider() == away; }));
    kit->driver().settle();

    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Music", "Artists", "Albums", "Songs", "Tonaric"}));
    EXPECT_EQ(tabs->selectedIndex(), 2u) << "still on the Albums tab";
    ASSERT_EQ(tabStack(2)->viewControllers().size(), 1u) << "nothing of the first server left on the stack";
    EXPECT_EQ(rowLines(tabStack(2)), std::vector<std::string>{"Far Shore"}) << "the Albums tab on screen";
    // Tabs 1 and 3 were never selected in this test, so their roots show that the switch also
    // reaches lists that are not on screen. Artists takes the server's root entity, as it does at
    // the first launch.
    const std::pair<std::size_t, AudioEntity::Ptr> roots[] = {{1, away->rootEntity()}, {2, away->albumsRoot()}, {3, away->tracksRoot()}};
    for (const auto& [position, root] : roots) {
        SCOPED_TRACE(tabTitles()[position]);
        auto list = std::dynamic_pointer_cast<BrowseViewController>(tabStack(position)->viewControllers().front());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->presentedEntity(), root);
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<MusicLibraryViewController>(tabStack(0)->viewControllers().front()))
        << "the library menu stays";
}

TEST(TabBarItemKinds, TitlesAndSlotOptions) {
    EXPECT_EQ(titleForTabBarItem(17), "Tonaric");
    // These are the long names offered for a slot; on the tab bar the same kinds 11 and 19 read
    // "Newest" and "Frequent".
    EXPECT_EQ(titleForTabBarItem(11), "Recently added albums");
    EXPECT_EQ(titleForTabBarItem(19), "Frequently played albums");
    // A number past the known kinds gives an empty title, not an error.
    EXPECT_EQ(titleForTabBarItem(20), "");
    // The first and last tabs are fixed, so each offers just its own kind: 16 for Music and 17 for
    // Home.
    EXPECT_EQ(optionsForTabIndex(0), std::vector<std::uint64_t>{16});
    EXPECT_EQ(optionsForTabIndex(4), std::vector<std::uint64_t>{17});
    // The order is the one offered to the user and not the numeric one: 19 follows 11, and 12
    // comes last. 16 and 17 are left out, as they belong to the fixed tabs.
    EXPECT_EQ(optionsForTabIndex(2), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19, 13, 14, 15, 12}));
    EXPECT_TRUE(optionsForTabIndex(5).empty());
    EXPECT_EQ(VLTabBarController::keyForTabIndex(3), "VLTabBarController_tab3");
}

// Drawn two pixels a point, the selected tab's icon is in the theme's tint and no other icon
// has any of it; every title is in the tint, as the theme's appearance has them. A tap moves
// the tint to the icon of the tab tapped.
TEST_F(TabBar, TheSelectedTabsIconIsDrawnInTheThemesTintAndNoOtherIcon) {
    namespace px = testsupport::pixels;
    launch();
    const ui::Color tint = TNTheme::activeTheme()->tintColor();
    // Renders the window once and counts the tint's pixels inside each button's icon and title.
    // The argument is the position whose icon should have them.
    auto tintedIn = [&](std::size_t selected) {
        const auto shot = kit->render(2);
        std::string icons, titles;
        std::vector<int> iconCounts;
        for (const auto& button : tabs->tabBar()->buttons()) {
            // Both start empty, so a button without a label has no tinted pixels and fails the
            // title check below. The frames are taken in window coordinates, as the picture shows
            // the whole window.
            ui::Rect icon, title;
            for (const auto& part : button->subviews()) {
                if (part->isKindOfClass(ui::ImageView::kClassName)) icon = part->frameInWindow();
                if (part->isKindOfClass(ui::Label::kClassName)) title = part->frameInWindow();
            }
            iconCounts.push_back(px::count(shot, icon, 2, tint, 12));
            icons += std::to_string(iconCounts.back()) + " ";
            const int inTitle = px::count(shot, title, 2, tint, 12);
            titles += std::to_string(inTitle) + " ";
            EXPECT_GE(inTitle, 20) << "every title in the tint";
        }
        // A second loop, after the counting, so that a failure message lists the counts of all the
        // icons and not just those up to the failing one.
        for (std::size_t i = 0; i < iconCounts.size(); ++i) {
            if (i == selected) { EXPECT_GE(iconCounts[i], 150) << "the selected tab's icon in the tint: " << icons; }
            else EXPECT_EQ(iconCounts[i], 0) << "tab " << i << "'s icon has none of the tint: " << icons;
        }
    };
    tintedIn(0);
    tabs->selectTabByUser(2);
    kit->driver().settle();
    // Checks both halves of the move: tab 2 has gained the tint, and tab 0, which had it before,
    // must be back to no tinted pixel.
    tintedIn(2);
}

}  // namespace
}  // namespace tonaric
