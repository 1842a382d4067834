// The full-screen player's pager: its pages presented and in a tab, wrapping, the swipe modes,
// the dismiss chevron and the pull, the full-screen flag, the VoiceOver page control, and the
// queue page listing and playing the player's queue.
#include "Application/UITweaks.h"
#include "PlayerPagesFixture.h"
#include "ViewControllers/Player/NowPlayingView.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Screen.h"

namespace tonaric::test {
namespace {

using PlayerPages = PlayerPagesFixture;
namespace ui = platform::ui;

TEST_F(PlayerPages, PresentedItHasThreePagesThatWrapAndAChevronThatDismisses) {
    // Playback starts before the pager is made, because the information page takes the track
    // playing at that moment.
    auto tracks = playAlbum({"Quarry", "Strata", "Bedrock"});
    present();
    if (HasFatalFailure()) return;
    auto ordered = pages->orderedViewControllers();
    // The size is asserted, not just expected, since the lines below index up to 2.
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0], pages->nowPlayingViewController());
    EXPECT_EQ(ordered[1]->storyboardIdentifier(), "queueVC");
    EXPECT_EQ(ordered[2], pages->infoViewController());
    EXPECT_EQ(pages->currentPage(), ordered[0]);
    EXPECT_EQ(pages->orderedViewControllers(), ordered) << "the pages are made once";
    // The information page is the list screen for the track that played when it was made.
    auto info = listOf(pages->infoViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->presentedEntity(), tracks[0]);
    EXPECT_EQ(info->dataSourceClass()->name(), "CurrentTrackInfoDataSource");

    // Wrapping: before the first comes the last, after the last the first.
    EXPECT_EQ(pages->viewControllerBefore(*pages, *ordered[0]), ordered[2]);
    // A controller that is not one of the pages gets the same answers as the ends of the order:
    // the last page before it, the first after it.
    EXPECT_EQ(pages->viewControllerAfter(*pages, *ordered[2]), ordered[0]);
    ui::ViewController stranger;
    EXPECT_EQ(pages->viewControllerBefore(*pages, stranger), ordered[2]);
    EXPECT_EQ(pages->viewControllerAfter(*pages, stranger), ordered[0]);
    // From page 0 a drag to the right asks for the page before and wraps to page 2; the drag to
    // the left then asks for the page after and wraps to page 0.
    swipePages(200);
    EXPECT_EQ(pages->currentPage(), ordered[2]) << "a swipe to the right from now playing shows the information";
    swipePages(-200);
    EXPECT_EQ(pages->currentPage(), ordered[0]) << "and a swipe to the left from there comes back round";

    auto chevron = pages->dismissButton();
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->accessibilityLabel(), "Dismiss Player Screen");
    EXPECT_TRUE(chevron->currentImage());
    EXPECT_DOUBLE_EQ(chevron->alpha(), 1) << "faded in by the now-playing page";
    EXPECT_NEAR(chevron->frame().midX(), pages->view()->bounds().midX(), 0.5);
    EXPECT_NEAR(chevron->frame().y(), pages->view()->safeAreaInsets().top, 0.5);
    // Starting from the child page, the lookup must reach the very button that the pager owns.
    EXPECT_EQ(tonaric_playerDismissButton(*pages->nowPlayingViewController()), chevron);
    EXPECT_TRUE(pages->pullToDismiss());
    EXPECT_TRUE(state->isShowingFullscreenPlayer());
    EXPECT_EQ(pages->supportedInterfaceOrientations(), 30u);

    // One tap has to undo both effects of presenting: the root's presented controller and the
    // full-screen flag in the state.
    ASSERT_TRUE(harness.driver().tap(chevron));
    EXPECT_FALSE(harness.root()->presentedViewController());
    EXPECT_FALSE(state->isShowingFullscreenPlayer());
}

// Sideways the controls' column starts at the top: its first line stays below the chevron,
// and upright again the page takes the whole height back.
TEST_F(PlayerPages, SidewaysTheNextUpLineStaysBelowTheChevron) {
    // More than one track is queued so that a next one exists while the first plays; the next-up
    // line is asserted visible below.
    playAlbum({"Quarry", "Strata", "Bedrock"});
    present();
    if (HasFatalFailure()) return;
    auto nowPlaying = pages->nowPlayingViewController();
    auto& s = static_cast<NowPlayingView&>(*nowPlaying->view());
    // The upright configuration is kept because the main screen is shared: the test turns it back
    // at the end with this value.
    const auto upright = ui::Screen::main().configuration();
    ui::Screen::main().configure(ui::rotatedScreen(upright));
    harness.driver().settle();
    auto chevron = pages->dismissButton();
    ASSERT_TRUE(chevron);
    // Both frames are taken in window coordinates, as the chevron and the label need not share a
    // parent view and their own frames could not be compared.
    const ui::Rect mark = chevron->frameInWindow(), next = s.whatsNextLabel->frameInWindow();
    // Guards the checks below: had the rotation not taken effect, they would only describe the
    // upright layout.
    ASSERT_GT(pages->view()->bounds().width(), pages->view()->bounds().height()) << "sideways";
    ASSERT_FALSE(s.whatsNextLabel->isHidden()) << "the one-line next-up shows sideways";
    EXPECT_GE(next.y(), mark.maxY()) << "NEXT UP lies under the chevron";
    EXPECT_GE(s.coverImageFrameView->frameInWindow().y(), mark.maxY() - 1);

    ui::Screen::main().configure(upright);
    harness.driver().settle();
    // The extra top inset belongs to the sideways layout alone; left behind, it would push the
    // upright page down.
    EXPECT_EQ(nowPlaying->additionalSafeAreaInsets().top, 0) << "upright the page has its whole height";
}

TEST_F(PlayerPages, InATabWithAQueueTabTheQueueButtonGoesToThatTab) {
    playAlbum({"Quarry", "Strata"});
    showInTab(true);
    if (HasFatalFailure()) return;
    auto ordered = pages->orderedViewControllers();
    // The queue has a tab of its own here, so the pager leaves out its queue page and the
    // information moves up to index 1.
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0], pages->nowPlayingViewController());
    EXPECT_EQ(ordered[1], pages->infoViewController());
    EXPECT_FALSE(pages->dismissButton());
    EXPECT_FALSE(pages->pullToDismiss());
    EXPECT_FALSE(state->isShowingFullscreenPlayer());

    ASSERT_TRUE(harness.driver().tap(pages->nowPlayingViewController()->scene()->queueButton));
    // showQueue() answers true, which tells the pager that the tab bar has dealt with the tap.
    EXPECT_EQ(tabs->showQueueCalls, 1);
    EXPECT_EQ(pages->currentPage(), ordered[0]) << "the tab bar shows the queue; the pages stay";
    ASSERT_TRUE(harness.driver().tap(pages->nowPlayingViewController()->scene()->aboutButton));
    EXPECT_EQ(pages->currentPage(), ordered[1]);
    // A second tap on the Player tab brings the now-playing page back.
    pages->showPlayerPage();
    EXPECT_EQ(pages->currentPage(), ordered[0]);
}

TEST_F(PlayerPages, InATabWithoutAQueueTabTheQueueButtonPagesToTheQueue) {
    playAlbum({"Quarry", "Strata"});
    showInTab(false);
    if (HasFatalFailure()) return;
    ASSERT_EQ(pages->orderedViewControllers().size(), 3u);
    ASSERT_TRUE(harness.driver().tap(pages->nowPlayingViewController()->scene()->queueButton));
    // The tab bar is still asked first; its showQueue() answers false, and only then does the
    // pager turn to its own queue page.
    EXPECT_EQ(tabs->showQueueCalls, 1);
    EXPECT_EQ(pages->currentPage(), pages->queueViewController());
}

TEST_F(PlayerPages, SwipeModeOneKeepsTheNowPlayingPageStillAndEditingStopsAllSwipes) {
    present();
    if (HasFatalFailure()) return;
    auto tweaks = state->tweaks();
    auto queue = pages->queueViewController();
    EXPECT_TRUE(pages->isSwipeEnabled());
    // Changed while the player is open, the mode takes effect at once.
    tweaks->setPlayerSwipeMode(1);
    // Whether swipes are on depends on both the mode and the page shown: in mode 1 they are off on
    // now playing and on again on the queue page.
    EXPECT_FALSE(pages->isSwipeEnabled()) << "the cover's swipes change tracks";
    swipePages(-200);
    EXPECT_EQ(pages->currentPage(), pages->nowPlayingViewController()) << "the pages do not move";
    // Switching in code works although swipes are off at this point; the setting holds back only
    // the gesture.
    pages->switchToViewController(queue, ui::PageNavigationDirection::Forward);
    EXPECT_TRUE(pages->isSwipeEnabled());
    swipePages(200);
    EXPECT_EQ(pages->currentPage(), pages->nowPlayingViewController());
    EXPECT_FALSE(pages->isSwipeEnabled()) << "after a swipe back to now playing";
    // Back in mode 0 the swipes return on the now-playing page itself, without a page change.
    tweaks->setPlayerSwipeMode(0);
    EXPECT_TRUE(pages->isSwipeEnabled());

    // A list's editing turns the swipes and the pull off, and on again only in mode 0.
    struct Case {
        std::uint64_t mode;
        bool swipesAfter;
    };
    // The now-playing page is showing throughout, so ending the editing gives swipes back in mode
    // 0 but not in modes 1 and 2, while the pull comes back in all three.
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}}) {
        tweaks->setPlayerSwipeMode(c.mode);
        pages->enableGestures(false);
        EXPECT_FALSE(pages->isSwipeEnabled()) << "mode " << c.mode;
        EXPECT_FALSE(pages->pullToDismiss()->isEnabled()) << "mode " << c.mode;
        pages->enableGestures(true);
        EXPECT_EQ(pages->isSwipeEnabled(), c.swipesAfter) << "mode " << c.mode;
        EXPECT_TRUE(pages->pullToDismiss()->isEnabled()) << "mode " << c.mode;
    }
}

TEST_F(PlayerPages, PullingDownAFifthDismissesLessSpringsBackAndInTheQueueOnlyFromItsTop) {
    // Fourteen tracks make the queue taller than its table, which the scrolling part below needs.
    playAlbum({"Quarry", "Strata", "Bedrock", "Shale", "Flint", "Chalk", "Marl", "Gneiss", "Schist", "Slate",
               "Basalt", "Tuff", "Pumice", "Obsidian"});
    present();
    if (HasFatalFailure()) return;
    const double height = pages->view()->bounds().height();
    auto pull = [&](double fraction) {
        const int steps = 10;  // the first step begins the pan
        // The first of the 10 steps is spent on beginning the pan, so only 9 count, and the drag
        // is lengthened to make up for it. For a height of 900 and a fraction of 0.2 it is 0.2 *
        // 900 * 10 / 9 = 200, of which the pan sees 180, a fifth of the height.
        const double distance = fraction * height * steps / (steps - 1);
        ASSERT_TRUE(harness.driver().dragFrom({180, 300}, {180, 300 + distance}, steps, 0.5));
        harness.driver().settle();
    };
    // 0.19 here and 0.201 at the end lie just either side of the fifth, so together they pin the
    // threshold down.
    pull(0.19);
    EXPECT_EQ(harness.root()->presentedViewController(), pages) << "springs back";

    // On the queue page the pull follows the list: not while it is scrolled down.
    swipePages(-200);
    ASSERT_EQ(pages->currentPage(), pages->queueViewController());
    auto table = listOf(pages->queueViewController())->tableView();
    ASSERT_TRUE(table);
    ASSERT_GT(table->contentSize().height, table->bounds().height()) << "a list long enough to scroll";
    table->setContentOffset({0, 200});
    // 0.3 is well past the fifth, so only the scrolled list can be what keeps the player open.
    pull(0.3);
    EXPECT_EQ(harness.root()->presentedViewController(), pages) << "the list scrolls instead";
    // Set back by hand, since the pull just made may have scrolled the list to some other offset.
    table->setContentOffset({0, 0});
    pull(0.201);
    EXPECT_FALSE(harness.root()->presentedViewController()) << "from the top of the list the pull dismisses";
}

TEST_F(PlayerPages, WithVoiceOverAPageControlNamesThePageShown) {
    present();
    if (HasFatalFailure()) return;
    EXPECT_FALSE(pages->accessibilityPageControl());
    ui::Accessibility::setVoiceOverRunning(true);
    // The control exists only while VoiceOver runs, so it is fetched after the switch.
    auto control = pages->accessibilityPageControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(control->numberOfPages(), 3);
    EXPECT_EQ(control->currentPage(), 0);
    EXPECT_EQ(control->accessibilityLabel(), "Now Playing Screen");
    // Layout has to run before the control's frame can be measured.
    harness.driver().settle();
    const auto safe = pages->view()->bounds().inset(pages->view()->safeAreaInsets());
    // The control's right edge lies 8 points inside the safe area, its bottom edge 8 points below
    // it.
    EXPECT_NEAR(control->frame().maxX(), safe.maxX() - 8, 0.5);
    EXPECT_NEAR(control->frame().maxY(), safe.maxY() + 8, 0.5);

    // In the order 1, 2, 0 each step is a real change of page, and the last one returns to the
    // start.
    for (const auto& [page, label] : std::vector<std::pair<int, std::string>>{{1, "Play Queue"}, {2, "Information"}, {0, "Now Playing Screen"}}) {
        control->setCurrentPage(page);
        // Setting the page in code is followed by the value-changed action, sent by hand as a
        // user's touch would send it, so that the pager turns.
        control->sendActions(ui::kControlEventValueChanged);
        EXPECT_EQ(pages->currentPage(), pages->orderedViewControllers()[static_cast<std::size_t>(page)]);
        EXPECT_EQ(control->accessibilityLabel(), label);
    }
    // The setting is global to the kit, so turning it off also leaves it as the test found it. The
    // test's own pointer keeps the control alive to be asked for its superview.
    ui::Accessibility::setVoiceOverRunning(false);
    EXPECT_FALSE(pages->accessibilityPageControl());
    EXPECT_FALSE(control->superview()) << "removed from the pager";
}

TEST_F(PlayerPages, TheQueuePageListsThePlayersQueueAndATapPlaysItsRow) {
    auto tracks = albumTracks({"Quarry", "Strata", "Bedrock", "Shale", "Flint"}, 100, 2.0);
    auto player = localPlayer();
    ASSERT_TRUE(player);
    // Four of the five tracks are queued; the fifth is held back for the append at the end.
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, {tracks.begin(), tracks.begin() + 4}));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    present();
    if (HasFatalFailure()) return;
    swipePages(-200);
    ASSERT_EQ(pages->currentPage(), pages->queueViewController());
    auto list = listOf(pages->queueViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->presentedEntity(), state->mediaPlayQueue());
    // Its rows start below the chevron that floats over the pages.
    EXPECT_GE(list->view()->safeAreaInsets().top, pages->dismissButton()->frame().maxY() - 0.5);
    auto table = list->tableView();
    // Asserted before the tap, which needs row 2 to exist.
    ASSERT_EQ(table->numberOfRows(0), 4);
    ASSERT_TRUE(harness.driver().tapRow(*table, {0, 2}));
    // Waits in real time, because the tapped track's source is loaded on other threads.
    ASSERT_TRUE(until([&] { return player->playlist()->current() == tracks[2]; }));

    // The queue follows the player: more tracks queued show as more rows.
    player->playlist()->append({tracks[4]});
    // The table takes up the appended track only once the main loop has turned.
    harness.driver().settle();
    EXPECT_EQ(table->numberOfRows(0), 5);
}

}  // namespace
}  // namespace tonaric::test


namespace tonaric::test {
namespace {

// The queue's list follows the play list object, its order and its length, not its current track.
TEST_F(PlayerPages, TheQueueListIsRebuiltForANewListOrderOrLengthNotForANewTrack) {
    auto tracks = albumTracks({"Quarry", "Strata", "Bedrock", "Shale"}, 100, 2.0);
    auto player = localPlayer();
    ASSERT_TRUE(player);
    player->setPlaylist(MusicPlaylist::playlistFor(nullptr, {tracks[0], tracks[1]}));
    auto list = BrowseInorderPlayQueueDataSource::dataSourceForPlayQueue(state, {}, {});
    // Reads the rows afresh on each call, so one lambda serves before and after every change.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& item : list->playlistItems()) out.push_back(item->nameValue());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Quarry", "Strata"}));
    // Two tracks of 100 seconds each, by the library's figures.
    EXPECT_EQ(list->duration(), 200u);
    const auto generation = list->contentGeneration();
    player->moveNext();
    harness.driver().settle();
    EXPECT_EQ(list->contentGeneration(), generation) << "a new current track keeps the rows";

    // Two tracks again, so the length gives nothing away: the list has to notice that the play
    // list object is another one.
    player->setPlaylist(MusicPlaylist::playlistFor(nullptr, {tracks[2], tracks[3]}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Bedrock", "Shale"})) << "another list of the same length";
    // Row 1 goes to the top, and the names read back show that the move reached the order the rows
    // are built from.
    EXPECT_TRUE(list->moveRowAtIndexPath({0, 1}, {0, 0}));
    EXPECT_EQ(names(), (std::vector<std::string>{"Shale", "Bedrock"})) << "a moved row, back through the order";
    // Rows 0 and 1 exist, so row 2 is the first one past the end: the answer is an empty variant,
    // not an item.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->objectAtIndexPath({0, 2})));
}

}  // namespace
}  // namespace tonaric::test
