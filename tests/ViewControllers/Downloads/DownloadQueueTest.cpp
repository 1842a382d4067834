// The download queue's screen: its rows follow the queue container, a swipe removes a track
// (not one fetched for playback), the clear sheet keeps playback tracks, the rows poll their
// download once a second while the screen shows, say what the download does, and follow a
// switch to another server.
#include "../Browse/BrowseScreenFixture.h"

#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/Download.h"
#include "ViewControllers/Downloads/DownloadQueueCell.h"
#include "Themes/Views/TNTableViewInfoHeaderFooterView.h"
#include "ViewControllers/Downloads/DownloadQueueViewController.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Label.h"
#include "platform/ui/ValueControls.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// Checks the download queue from its smallest part up: first the pure functions that turn download
// facts into a status text, a rate text and a hidden flag for the bar, then the live screen, then
// one cell alone. The screen tests fill the model through track(), save it, put the screen up with
// openQueue() and compare the ids that rows() reads back from the table. Since the screen reacts
// to changes after the fact, each change is followed by settle() before the rows are read. The
// last test builds its cell by hand and drives a Download whose state it sets itself.
TEST(DownloadStatusText, StatesBytesAndRate) {
    // The facts carry the status as a plain number, so the table can also pass 9, a state the text
    // function has no words for.
    constexpr std::int32_t kActive = 3;
    struct Case {
        const char* what;
        DownloadProgressFacts facts;
        std::optional<std::string> text;
        bool barHidden;
    };
    // The status picks the text, and only the running state looks at the numbers. At 0.4 % it says
    // "Starting", at 50 % it gives the bytes and the rate. A rate of 3.7 is cut to "3x", 0.72
    // becomes "0.7x", and -1 counts as not known yet and gives "?x". The bar shows for paused,
    // running and finished downloads; an unknown status gives no text at all, which is different
    // from an empty one.
    const Case cases[] = {
        {"no download", {}, "Pending", true},
        {"pending", {.status = 1}, "Pending", true},
        {"paused with progress", {.status = 2, .completion = 0.3f}, "Paused", false},
        {"running at 0.4 %", {.status = kActive, .completion = 0.004f, .received = 80'000, .expected = 20'000'000, .rate = 3.7},
         "Starting", false},
        {"running at 50 %, 3.7 x", {.status = kActive, .completion = 0.5f, .received = 10'000'000, .expected = 20'000'000, .rate = 3.7},
         "10 MB / 20 MB (3x)", false},
        {"slower than real time", {.status = kActive, .completion = 0.5f, .received = 10'000'000, .expected = 20'000'000, .rate = 0.72},
         "10 MB / 20 MB (0.7x)", false},
        {"no rate yet", {.status = kActive, .completion = 0.5f, .received = 10'000'000, .expected = 20'000'000, .rate = -1},
         "10 MB / 20 MB (?x)", false},
        {"cancelled", {.status = 4}, "Cancelled", true},
        {"failed", {.status = 5}, "Failed", true},
        {"finished", {.status = 6, .completion = 1}, "Finished", false},
        {"unknown state", {.status = 9}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(downloadStatusText(c.facts), c.text);
        EXPECT_EQ(downloadProgressHidden(c.facts), c.barHidden);
    }
    // The limit of 2 is tested on the rate before rounding: 2.0 prints as "2", while 1.96 is still
    // below it and rounds to "2.0". Zero is treated like a rate that is not known.
    EXPECT_EQ(downloadRateText(2.0), "2");
    EXPECT_EQ(downloadRateText(1.96), "2.0") << "below 2 keeps one decimal";
    EXPECT_EQ(downloadRateText(0), "?");
}

// Fixture for the screen tests. It adds the queue's scenes to the storyboard and offers helpers
// for making tracks, opening the screen and reading its rows.
class DownloadQueue : public BrowseScreenFixture {
protected:
    void SetUp() override {
        // The base goes first because the registration below uses board and state, which this
        // class does not create itself.
        BrowseScreenFixture::SetUp();
        registerDownloadQueueScenes(*board, state, "HomeViewController");
    }
    // The screen becomes the root of a fresh navigation controller, kept in the fixture so that
    // tests can push over it, pop back or look for a presented sheet. Call it after the saved
    // setup if the rows should be there from the start, or before it to watch them arrive.
    std::shared_ptr<DownloadQueueViewController> openQueue() {
        auto screen = std::dynamic_pointer_cast<DownloadQueueViewController>(board->instantiate(DownloadQueueViewController::kSceneIdentifier));
        navigation = std::make_shared<ui::NavigationController>(screen);
        kit->window().setRootViewController(navigation);
        kit->driver().settle();
        return screen;
    }
    // Inserts a track into the active server's library and, with a priority, into its download
    // queue as well. Nothing is saved here; the tests call save() once all their tracks exist.
    AudioEntity::Ptr track(const std::string& id, std::int64_t priority = 0) {
        auto t = insert(AudioEntityTypeTrack, id, "Track " + id);
        t->setArtistName("Basalt");
        t->setAlbumName("Granite");
        t->addParent(state->tracksRoot());
        // Priority 0 means "library only". The first test needs such tracks, because it queues
        // them later through the request manager.
        if (priority) {
            t->setCacheRequestPriorityValue(priority);
            t->addParent(state->mediaDownloadQueue());
        }
        return t;
    }
    // Gives the provider ids of section 0 in table order. A row without a queue cell or without a
    // track yields "?", so a comparison fails with a readable list instead of a crash.
    std::vector<std::string> rows(DownloadQueueViewController& screen) {
        std::vector<std::string> out;
        auto table = screen.tableView();
        for (int r = 0; r < table->numberOfRows(0); ++r) {
            auto cell = std::dynamic_pointer_cast<DownloadQueueCell>(table->cellForRow({0, r}));
            out.push_back(cell && cell->audioEntity() ? cell->audioEntity()->providerIdValue() : "?");
        }
        return out;
    }
};

TEST_F(DownloadQueue, RowsFollowTheQueueAndTheClearButtonFollowsTheRows) {
    auto screen = openQueue();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->navigationItem()->title(), "Download Queue") << "opened without a container";
    // A table without sections and a table with one empty section both count as an empty queue, so
    // section 0 is asked for only if it exists.
    EXPECT_EQ(screen->tableView()->numberOfSections() > 0 ? screen->tableView()->numberOfRows(0) : 0, 0);
    ASSERT_TRUE(screen->clearQueueButton());
    EXPECT_FALSE(screen->clearQueueButton()->isEnabled());
    // The empty queue says so, and what would wait here.
    auto message = [&] {
        auto footer = std::dynamic_pointer_cast<TNTableViewInfoHeaderFooterView>(screen->tableView()->tableFooterView());
        return footer && footer->msgLabel() ? footer->msgLabel()->text() : std::string();
    };
    EXPECT_EQ(message(), "Nothing is waiting to download.\nWhat you download for offline use\nwaits here until it is fetched...");

    auto a = track("a"), b = track("b");
    ASSERT_TRUE(save());
    auto queue = state->cacheRequestManager();
    ASSERT_TRUE(queue);
    // The tracks enter the queue while the screen is already open, so the rows below can only come
    // from the screen noticing the change.
    queue->addItems({a, b});
    kit->driver().settle();
    EXPECT_EQ(rows(*screen), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(screen->clearQueueButton()->isEnabled()) << "an item arrived while the screen is open";
    EXPECT_EQ(message(), "") << "no message under rows";
    auto cell = std::dynamic_pointer_cast<DownloadQueueCell>(screen->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->descriptionLabel()->text(), "Track a\nBasalt - Granite");
    EXPECT_EQ(cell->statusText(), "Pending");
    EXPECT_TRUE(cell->progressView()->isHidden());
}

// The screen stays on Home's stack across a switch to another server: it then lists that
// server's queue, not the one of the server left.
TEST_F(DownloadQueue, AfterAServerSwitchTheScreenListsTheNewServersQueue) {
    // The two servers get different ids, a and b here and c on the other, so a row left over from
    // the old queue would show in the comparison.
    track("a", 1);
    track("b", 2);
    auto away = addServer("Away", "http://127.0.0.1:2/", "you");
    auto c = insert(AudioEntityTypeTrack, "c", "Track c");
    c->addParent(away->tracksRoot());
    c->setCacheRequestPriorityValue(1);
    c->addParent(away->downloadQueue());
    ASSERT_TRUE(save());
    auto screen = openQueue();
    ASSERT_EQ(rows(*screen), (std::vector<std::string>{"a", "b"}));

    ASSERT_TRUE(state->setActiveMediaProvider(away));
    // The switch counts as done once the state names the new server, so the test pumps until then
    // and settles afterwards for the table.
    ASSERT_TRUE(pump([&] { return state->selectedMediaProvider() == away; }));
    kit->driver().settle();
    EXPECT_EQ(screen->presentedEntity(), away->downloadQueue());
    EXPECT_EQ(rows(*screen), std::vector<std::string>{"c"});
    EXPECT_TRUE(screen->clearQueueButton()->isEnabled());
}

// The three tracks differ in their priority: 3 marks one fetched for playback, 1000 and 1001 mark
// ordinary downloads. Where the border between them lies is not pinned down here.
TEST_F(DownloadQueue, ASwipeRemovesATrackButNotOneFetchedForPlaybackAndClearingKeepsThoseToo) {
    auto playing = track("p", 3), waiting = track("w", 1000), other = track("o", 1001);
    ASSERT_TRUE(save());
    auto screen = openQueue();
    auto table = screen->tableView();
    ASSERT_EQ(rows(*screen), (std::vector<std::string>{"p", "w", "o"}));
    EXPECT_FALSE(screen->canEditRow(*table, {0, 0})) << "fetched for playback";
    EXPECT_FALSE(table->showRowActions({0, 0}));
    EXPECT_TRUE(screen->canEditRow(*table, {0, 1}));
    auto actions = screen->editActionsForRow(*table, {0, 1});
    ASSERT_EQ(actions.size(), 1u);
    // The handler is called directly, without a gesture. Row 1 is w, so o moves up from row 2 to
    // row 1 and p keeps row 0.
    actions[0].handler(actions[0], {0, 1});
    kit->driver().settle();
    EXPECT_EQ(rows(*screen), (std::vector<std::string>{"p", "o"}));

    // This only asks. The queue stays as it is until an action of the sheet is tapped.
    screen->clearDownloadQueue();
    kit->driver().settle();
    // The sheet may be presented by the screen or by the navigation controller around it; the test
    // accepts either.
    auto front = screen->presentedViewController() ? screen->presentedViewController() : navigation->presentedViewController();
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(front);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->alertTitle(), "Confirm Clear Download Queue?");
    EXPECT_FALSE(sheet->message());
    EXPECT_EQ(sheet->popoverAnchor().barButtonItem.lock(), screen->clearQueueButton()) << "a wide screen needs the anchor";
    std::vector<std::string> titles;
    for (const auto& a : sheet->actions()) titles.push_back(a.title);
    // An ASSERT, because the lines below reach for action 1 by its index and tap it.
    ASSERT_EQ(titles, (std::vector<std::string>{"Cancel", "Remove All Queued Downloads", "Get me out of here"}));
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    EXPECT_EQ(sheet->actions()[1].style, ui::AlertActionStyle::Destructive);
    sheet->tapAction(1);
    kit->driver().settle();
    EXPECT_EQ(rows(*screen), (std::vector<std::string>{"p"})) << "the playing track's fetch stays";
    // The button follows the rows, not what could still be cleared: p is left, so it stays
    // enabled.
    EXPECT_TRUE(screen->clearQueueButton()->isEnabled());
    (void)playing;
    (void)waiting;
    (void)other;
}

TEST_F(DownloadQueue, TheTimerRunsOnlyWhileShownAndEndsSwipeEditing) {
    track("w", 1000);
    ASSERT_TRUE(save());
    auto screen = openQueue();
    // The test holds on to this timer to see that leaving the screen stops it, rather than just
    // dropping the screen's own reference.
    auto first = screen->refreshTimer();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isValid());
    EXPECT_EQ(first->interval(), platform::seconds(1.0));
    screen->tableView()->setEditing(true);
    // Covering the screen must do three things at once: stop the timer, forget it and end the
    // editing begun above.
    navigation->pushViewController(std::make_shared<ui::ViewController>(), false);
    kit->driver().settle();
    EXPECT_FALSE(first->isValid());
    EXPECT_FALSE(screen->refreshTimer());
    EXPECT_FALSE(screen->tableView()->isEditing());
    navigation->popViewController(false);
    kit->driver().settle();
    ASSERT_TRUE(screen->refreshTimer());
    // Coming back makes a new timer; the stopped one is not started again.
    EXPECT_NE(screen->refreshTimer(), first);
    EXPECT_TRUE(screen->refreshTimer()->isValid());
}

TEST_F(DownloadQueue, ARowFollowsItsDownloadAndKeepsTheLastStateWhenItIsGone) {
    auto t = track("w", 1000);
    ASSERT_TRUE(save());
    auto cell = std::make_shared<DownloadQueueCell>("downloadQueueCell");
    cell->commonInit();
    auto download = Download::create("/tmp/none", *platform::Url::parse("http://127.0.0.1:9/x"));
    std::weak_ptr<Download> weak = download;
    // The cell finds its download through this lookup. It captures a weak pointer, so the reset()
    // further down really lets the download go and the lookup then returns null.
    cell->setDownloadLookup([weak](const AudioEntity::Ptr&) { return weak.lock(); });
    download->setStatus(DownloadStatus::Active);
    download->setExpectedContentLength(20'000'000);
    // 80,000 of 20,000,000 bytes is 0.4 %, the "Starting" case of the table at the top.
    download->setProgressContentLength(80'000);
    cell->configureCellForAudioEntity(t, state->mediaDownloadQueue(), nullptr);
    EXPECT_EQ(cell->statusText(), "Starting");
    EXPECT_FALSE(cell->progressView()->isHidden());

    download->setProgressContentLength(10'000'000);
    // Stands in for a tick of the screen's timer, as this cell is in no table.
    cell->updateDownloadStatus();
    ASSERT_TRUE(cell->statusText());
    // Only the start of the text is compared, since the rate after the bracket is not set by the
    // test. rfind with position 0 matches at the very beginning or not at all.
    EXPECT_EQ(cell->statusText()->rfind("10 MB / 20 MB (", 0), 0u) << *cell->statusText();
    EXPECT_DOUBLE_EQ(cell->progressView()->progress(), 0.5);

    download->setStatus(DownloadStatus::Finished);
    cell->updateDownloadStatus();
    EXPECT_EQ(cell->statusText(), "Finished");
    download.reset();  // the manager let go of it
    // Without a download the facts alone would give "Pending" and a hidden bar. The cell has to
    // keep what it showed last, otherwise a finished row would seem to wait again.
    cell->updateDownloadStatus();
    EXPECT_EQ(cell->statusText(), "Finished") << "not Pending again";
    EXPECT_FALSE(cell->progressView()->isHidden());
}

}  // namespace
}  // namespace tonaric::test
