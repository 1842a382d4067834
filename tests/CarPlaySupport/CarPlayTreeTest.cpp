/*
 * Drives the CarPlay controller the way a car does and checks the rows it serves, the reloads it
 * causes and the switches its rows run. A case writes the tab slots to the defaults, lets the
 * application state make the controller, then asks it directly by index path or has a CarDriver
 * open rows by dotted path. settle() lets pending work run and advance() moves the virtual clock,
 * so delayed effects are tested without real waiting. Reload and re-read counts are compared with
 * a value taken earlier in the same case, and that value must be read before the step under test.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "AudioEqualizer/EqualizerManager.h"
#include "CarDriver.h"
#include "CarPlayFixture.h"
#include "CarPlaySupport/ActionRangeSources.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayTabSlots.h"
#include "ViewControllers/Settings/TabConfigForms.h"
#include "CarPlaySupport/ContentSources/HomeCarPlayContentSource.h"
#include "platform/audio/Session.h"
#include "ViewControllers/Settings/ServerStatusServices.h"

namespace tonaric {
namespace {

using platform::carplay::PlayableContentManager;
using test::CarDriver;

// Index paths start at the tab: {0, 7} is row 7 of the first tab, which the driver writes as
// "0.7". The empty path stands for the root, whose children are the tabs.
class CarPlayTree : public test::CarPlayFixture {
protected:
    // A car whose only tab is the Controls, connected by `driver`, opens the crossfade switch:
    // it names what it does, and the switch runs.
    void switchCrossfadeOnFromTheControls(CarDriver& driver) {
        // With Controls as the only tab, "0.3" is tab 0, row 3, the Crossfade entry. Crossfade
        // must still be off here, since opening the row toggles it and the expected message is the
        // one for switching on.
        setSlots({CarPlayTabItemControls, 0, 0, 0, 0});
        makeController();
        driver.connect();
        EXPECT_EQ(CarDriver::rows(driver.open("0.3")), (std::vector<std::string>{"Crossfade activated|"}));
        settle();
        EXPECT_TRUE(state->playerCrossFadeEnabled()) << "the switch ran";
    }
    // Stores the items from slot 0 upwards and leaves slots beyond the list as they were. It
    // writes past the controller, so callers follow it with makeController() or
    // reloadEverything().
    void setSlots(std::initializer_list<std::uint64_t> items) {
        std::uint64_t slot = 0;
        for (auto item : items)
            state->defaults().set(CarPlayController::keyForTabIndex(slot++), platform::Value(static_cast<std::int64_t>(item)));
    }
    // The controller as the app makes it: the application state pushes the offline mode in.
    void makeController() {
        // The factory has to be in place before carPlayController() is called, because the state
        // gets its controller from there. The cast gives the cases the concrete type, whose slot
        // and limit methods they use.
        state->services().makeCarPlayController = [] { return CarPlayController::create(); };
        controller = std::dynamic_pointer_cast<CarPlayController>(state->carPlayController());
        ASSERT_TRUE(controller);
    }
    // Counts the children of the root, then reads each tab as a path of one index. It shows what a
    // car would list, not what the slots hold: empty and repeated slots are missing from it.
    std::vector<std::string> tabTitles() {
        std::vector<std::string> titles;
        for (std::int64_t i = 0; i < controller->numberOfChildItemsAtIndexPath({}); ++i)
            titles.push_back(controller->contentItemAtIndexPath({i})->title());
        return titles;
    }
    // The counter belongs to the shared content manager, not to the controller, so only
    // differences between two readings mean something.
    std::uint64_t reloads() const { return PlayableContentManager::sharedContentManager().reloadCount(); }
};

TEST_F(CarPlayTree, TabSlotsAreDedupedAndFallBack) {
    // The second Controls is dropped and None takes no place, so Album Lists moves up from slot 4
    // to tab 2.
    setSlots({CarPlayTabItemHome, CarPlayTabItemControls, CarPlayTabItemControls, CarPlayTabItemNone, CarPlayTabItemAlbumLists});
    makeController();
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Home", "Controls", "Album Lists"}));

    setSlots({CarPlayTabItemControls, 0, 0, 0, 0});
    controller->reloadEverything();
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Controls"})) << "all of 1-4 None: slot 0 alone";
    // Unlike the visible tabs, this list keeps one entry for each of the five slots and names the
    // unused ones "None".
    EXPECT_EQ(controller->titlesForConfiguredTabs(), (std::vector<std::string>{"Controls", "None", "None", "None", "None"}));

    // A changed slot rebuilds at once.
    const auto before = reloads();
    // The item comes first, the slot index second. Going through the controller stores the choice
    // and reloads in one step, so no reloadEverything() is needed as after setSlots().
    controller->setTabBarItem(CarPlayTabItemAlbumLists, 1);
    EXPECT_EQ(reloads(), before + 1);
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Controls", "Album Lists"}));
    EXPECT_EQ(controller->tabBarItemForTabIndex(1), CarPlayTabItemAlbumLists);
    // Slots run from 0 to 4; an index beyond them reads as None instead of failing.
    EXPECT_EQ(controller->tabBarItemForTabIndex(7), CarPlayTabItemNone);

    // A slot that yields nothing ("Frequent", and with no server selected the library lists)
    // is not shown; when no slot yields a source the fallback tabs appear as far as they exist.
    setSlots({CarPlayTabItemFrequent, 0, 0, 0, 0});
    controller->reloadEverything();
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Home"}));

    EXPECT_EQ(CarPlayController::optionsForTabIndex(0).front(), CarPlayTabItemHome) << "the first tab can never be empty";
    // Slot 0 has 14 choices and slot 3 has 15, the difference being None. Index 5 is past the last
    // slot and gets an empty list.
    EXPECT_EQ(CarPlayController::optionsForTabIndex(0).size(), 14u);
    EXPECT_EQ(CarPlayController::optionsForTabIndex(3).front(), CarPlayTabItemNone);
    EXPECT_EQ(CarPlayController::optionsForTabIndex(3).size(), 15u);
    EXPECT_TRUE(CarPlayController::optionsForTabIndex(5).empty());
    EXPECT_EQ(CarPlayController::titleForTabBarItem(CarPlayTabItemPlaySomething), "Play...");
    // A number that belongs to no tab item gives an empty title.
    EXPECT_EQ(CarPlayController::titleForTabBarItem(17), "");
    EXPECT_EQ(CarPlayController::keyForTabIndex(2), "CarPlayController_tab2");
}

TEST_F(CarPlayTree, HomeListsItsEightEntriesAndOpensTheControls) {
    setSlots({CarPlayTabItemHome, 0, 0, 0, 0});
    makeController();
    std::vector<std::string> titles;
    for (std::int64_t i = 0; i < controller->numberOfChildItemsAtIndexPath({0}); ++i)
        titles.push_back(controller->contentItemAtIndexPath({0, i})->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Play more like this", "Play something for me...", "Album Lists", "Playlists",
                                                "Genre Radio", "Decade Radio", "Bookmarks", "Tonaric Controls"}));
    // Row 7 of Home is "Tonaric Controls", so its entries have three indexes, {0, 7, i}. The count
    // is asserted because the loop below dereferences six items without checking them.
    ASSERT_EQ(controller->numberOfChildItemsAtIndexPath({0, 7}), 6);
    std::vector<std::string> controls;
    for (std::int64_t i = 0; i < 6; ++i) controls.push_back(controller->contentItemAtIndexPath({0, 7, i})->title());
    EXPECT_EQ(controls, (std::vector<std::string>{"Offline Mode", "Media Filter", "Equalizer", "Crossfade", "Replay Gain", "Select Server"}));
    EXPECT_EQ(controller->numberOfChildItemsAtIndexPath({0, 0}), 1) << "nothing plays: more like this shows its header alone";
    EXPECT_EQ(controller->numberOfChildItemsAtIndexPath({3}), 0) << "beyond the tabs";
    // A path that leads nowhere gives a null item, to match the count of 0 above.
    EXPECT_FALSE(controller->contentItemAtIndexPath({3, 0}));
}

TEST_F(CarPlayTree, TheCarsLimitsReloadOnlyWhenTheyChange) {
    // No slots are written, so the default tabs apply; the path {0, 7, 0} further down relies on
    // the first of them being Home.
    makeController();
    PlayableContentManager manager;
    auto before = reloads();
    // The second and third values are the tree depth and the item count. A depth of 5 and the
    // largest integer equal what the controller starts with, so this update changes nothing; the
    // next one lowers the depth from 5 to 3 and costs exactly one reload.
    controller->didUpdateContext(manager, {true, 5, std::numeric_limits<std::int64_t>::max(), true});
    EXPECT_EQ(reloads(), before) << "the same depth and count: no reload";
    controller->didUpdateContext(manager, {true, 3, std::numeric_limits<std::int64_t>::max(), true});
    EXPECT_EQ(reloads(), before + 1);
    EXPECT_EQ(controller->maxContentTreeDepth(), 3);
    // At depth 3 the entry of a Home row is a leaf.
    auto entry = controller->contentItemAtIndexPath({0, 7, 0});
    // The path has three indexes and so uses up the depth of 3. The item is still served, but as a
    // playable row that is no container and whose subtitle gives the reason, which leaves the car
    // nothing deeper to ask for.
    EXPECT_EQ(entry->subtitle(), "CarPlay depth limit reached");
    EXPECT_FALSE(entry->isContainer());
    EXPECT_TRUE(entry->isPlayable());
}

TEST_F(CarPlayTree, PlayingATabPlaysNothingAndCompletesTwoSecondsLater) {
    makeController();
    PlayableContentManager manager;
    int completions = 0;
    // {0} is a tab and not a song. The handler must still be called, without an error, or the car
    // would go on waiting for its answer.
    controller->initiatePlaybackOfContentItemAtIndexPath(manager, {0}, [&](std::optional<platform::Error> error) {
        EXPECT_FALSE(error);
        ++completions;
    });
    // Work queued by the call has to run before the clock moves, so that the delay counts from
    // here.
    settle();
    // 1.9 s stops just short of the delay and the next 0.1 s reaches 2.0 s. Expecting exactly 1
    // also catches a handler that is called twice.
    advance(1.9);
    EXPECT_EQ(completions, 0);
    advance(0.1);
    EXPECT_EQ(completions, 1);
}

TEST_F(CarPlayTree, OfflineModeReloadsOncePerChange) {
    makeController();
    const auto before = reloads();
    // The mode is set on the application state, not on the controller, so this covers the push
    // from one to the other. The direct call further down passes the value the controller already
    // has.
    state->setForcedOfflineMode(true);
    settle();
    EXPECT_EQ(reloads(), before + 1);
    EXPECT_TRUE(controller->offlineMode());
    controller->setOfflineMode(true);
    EXPECT_EQ(reloads(), before + 1) << "the same value again does nothing";
}

// The car asks from its own thread; the controller answers on the main thread.
TEST_F(CarPlayTree, RequestsFromTheCarsThreadGetTheMainThreadsAnswer) {
    setSlots({CarPlayTabItemHome, CarPlayTabItemControls, 0, 0, 0});
    makeController();
    // The root, both tabs, the Controls inside Home and the Equalizer row of the Controls tab. The
    // root has no item of its own, so five paths give five counts but four titles.
    const std::vector<ContentIndexPath> paths = {{}, {0}, {1}, {0, 7}, {1, 2}};
    std::vector<std::int64_t> onMain;
    std::vector<std::string> titlesOnMain;
    for (const auto& p : paths) {
        onMain.push_back(controller->numberOfChildItemsAtIndexPath(p));
        if (!p.empty()) titlesOnMain.push_back(controller->contentItemAtIndexPath(p)->title());
    }
    CarDriver driver;
    std::vector<std::int64_t> fromCar;
    std::vector<std::string> titlesFromCar;
    // Only the flags are atomic. The two vectors are filled on the car's thread without a lock,
    // which works because `done` is set last and the main thread reads them only after seeing it.
    std::atomic<bool> done{false};
    std::atomic<bool> offMain{false};
    driver.car.onCarThread([&] {
        offMain = !platform::RunLoop::isMainThread();
        for (const auto& p : paths) {
            fromCar.push_back(controller->numberOfChildItemsAtIndexPath(p));
            if (!p.empty()) {
                titlesFromCar.push_back(controller->contentItemAtIndexPath(p)->title());
            }
        }
        bool loaded = false;
        // `loaded` is a plain local read right after the call, so the check holds only if the
        // handler runs before beginLoadingChildItemsAtIndexPath returns.
        controller->beginLoadingChildItemsAtIndexPath({1, 2}, [&](std::optional<platform::Error> e) { loaded = !e; });
        EXPECT_TRUE(loaded) << "the controls complete at once";
        done = true;
    });
    // The main loop has to keep running during the wait: the car thread's requests are answered on
    // this thread, and a blocking wait would leave both sides stuck.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(offMain);
    EXPECT_EQ(fromCar, onMain);
    EXPECT_EQ(titlesFromCar, titlesOnMain);
}

// Whoever follows the car's screen (the page's Car panel) hears of it at once and after each
// change, a command's or the car's reading its list again after a reload, and of nothing else.
TEST_F(CarPlayTree, TheCarsScreenIsAnnouncedOnceForEachChange) {
    setSlots({CarPlayTabItemHome, CarPlayTabItemControls, 0, 0, 0});
    makeController();
    CarDriver driver;
    // Announcements may come from another thread than the one that checks them, so the list is
    // written under the lock and heardSoFar() hands out a copy.
    std::mutex mutex;
    std::vector<std::string> heard;
    auto heardSoFar = [&] {
        std::lock_guard lock(mutex);
        return heard;
    };
    driver.car.onScreenChange([&](const std::string& screen) {
        std::lock_guard lock(mutex);
        heard.push_back(screen);
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !heardSoFar().empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(platform::parseJson(heardSoFar()[0])["connected"].getBool(), false) << "the screen as it is";

    // The car may read its lists again on its own (the app reloads as it connects): each of
    // those comes too, once; what a command leaves is the last word.
    auto lastHeard = [&](const std::string& screen) {
        // Compares only the newest announcement, as re-reads by the car may put others before it.
        // back() needs a list that is not empty, which the wait for the first announcement has
        // ensured.
        return platform::RunLoop::main().runUntil([&] { return heardSoFar().back() == screen; }, std::chrono::seconds(20));
    };
    EXPECT_TRUE(lastHeard(driver.connect()));
    const std::string opened = driver.open("1");
    EXPECT_TRUE(lastHeard(opened));
    EXPECT_EQ(CarDriver::rows(heardSoFar().back()), CarDriver::rows(opened));
    // Asking what it shows changes nothing, and is not announced.
    const auto rereads = driver.car.rereadCount();
    // Both counts are taken before the question, so that a re-read by the car itself can be told
    // apart from an announcement caused by asking.
    const auto count = heardSoFar().size();
    EXPECT_EQ(driver.screen(), opened);
    // The condition is never true, so this just runs the main loop for 100 ms and gives a late
    // announcement time to arrive.
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    // A re-read in the meantime may rightly have added an announcement, so the count is compared
    // only when there was none.
    if (driver.car.rereadCount() == rereads) { EXPECT_EQ(heardSoFar().size(), count); }
    controller->reloadData();
    ASSERT_TRUE(driver.waitForReread(rereads));
    EXPECT_TRUE(lastHeard(driver.screen())) << "read again after the reload";
    const auto all = heardSoFar();
    // Neighbours only are compared: the same screen may return later, but not directly after
    // itself.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_NE(all[i], all[i - 1]) << "announced twice in a row: " << all[i];

    // Passing null ends the following. The disconnect after it changes the screen, so an
    // announcement still being sent would raise the count.
    driver.car.onScreenChange(nullptr);
    const auto followed = heardSoFar().size();
    driver.disconnect();
    platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(heardSoFar().size(), followed) << "no longer followed";
}

TEST_F(CarPlayTree, TheOfflineSwitchRunsOncePerOpening) {
    setSlots({CarPlayTabItemHome, CarPlayTabItemControls, 0, 0, 0});
    makeController();
    CarDriver driver;
    driver.connect();
    // Tab 1 is Controls here, so the offline switch is "1.0". Opening that row is what runs the
    // switch; there is no separate confirmation.
    auto shown = driver.open("1");
    EXPECT_EQ(CarDriver::rows(shown).front(), "Offline Mode|Not Active");
    // Taken before the row opens, because the reload caused by the switch may reach the car before
    // open() returns.
    auto before = driver.car.rereadCount();
    shown = driver.open("1.0");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"Offline mode activated|"})) << "what the switch does";
    ASSERT_TRUE(driver.waitForReread(before)) << "the switch makes the controller reload";
    settle();
    EXPECT_TRUE(state->forcedOfflineMode());
    before = driver.car.rereadCount();
    // Another reload (the car reads the row again) does not switch back.
    controller->reloadData();
    ASSERT_TRUE(driver.waitForReread(before));
    settle();
    EXPECT_TRUE(state->forcedOfflineMode()) << "a re-read does not switch it back";
    EXPECT_EQ(CarDriver::rows(driver.screen()), (std::vector<std::string>{"Offline mode activated|"}))
        << "read again after the switch, the message still names what it did";
    // Leaving the message does not toggle anything; it only shows the Controls again, where row 0
    // now reads ACTIVE.
    shown = driver.back();
    EXPECT_EQ(CarDriver::rows(shown).front(), "Offline Mode|ACTIVE");
    // The same path opened after going back counts as a new opening, so the switch runs again,
    // this time from on to off.
    shown = driver.open("1.0");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"Offline mode deactivated|"}));
    settle();
    EXPECT_FALSE(state->forcedOfflineMode()) << "opening it again switches it off";
    driver.disconnect();
}

TEST_F(CarPlayTree, CrossfadeSwitchedOnThePhoneShowsInTheEntry) {
    setSlots({CarPlayTabItemControls, 0, 0, 0, 0});
    makeController();
    // The item is fetched once and kept: the later checks read the same object, so the refresh has
    // to change the entry in place.
    auto entry = controller->contentItemAtIndexPath({0, 3});
    ASSERT_EQ(entry->title(), "Crossfade");
    EXPECT_EQ(entry->subtitle(), "Not Active");
    state->setPlayerCrossFadeEnabled(true);
    // Lets the change made on the state get through before the clock moves. The two steps of 0.05
    // s then show the old text halfway and the new one at 0.1 s.
    settle();
    advance(0.05);
    EXPECT_EQ(entry->subtitle(), "Not Active");
    advance(0.05);
    EXPECT_EQ(entry->subtitle(), "ACTIVE") << "0.1 s later";
}

// The switch refreshes its entry 0.1 s later, and the car reads the message it still shows
// again: the message keeps naming what the switch did.
TEST_F(CarPlayTree, TheCrossfadeMessageStaysWhenTheCarReadsItAgainAfterTheSwitch) {
    CarDriver driver;
    switchCrossfadeOnFromTheControls(driver);
    auto shown = driver.screen();
    // Read before the clock moves, since the entry's refresh may itself make the car read again.
    const auto before = driver.car.rereadCount();
    advance(0.1);
    controller->reloadData();
    ASSERT_TRUE(driver.waitForReread(before));
    settle();
    EXPECT_EQ(CarDriver::rows(driver.screen()), (std::vector<std::string>{"Crossfade activated|"}));
    EXPECT_TRUE(state->playerCrossFadeEnabled()) << "reading it again switched nothing";
    // Going back closes the message first; otherwise "0.3" would not be a fresh opening, and only
    // a fresh opening toggles.
    driver.back();
    shown = driver.open("0.3");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"Crossfade deactivated|"})) << "the next opening switches it off";
    settle();
    EXPECT_FALSE(state->playerCrossFadeEnabled());
    driver.disconnect();
}

// The car goes back to the Controls before the entry's refresh (0.1 s after the switch) and
// reads the entry's old state; the refresh must still reach the list the car shows.
TEST_F(CarPlayTree, TheCrossfadeEntryFollowsTheSwitchWhenTheCarReadItBeforeTheRefresh) {
    CarDriver driver;
    switchCrossfadeOnFromTheControls(driver);
    // Goes back without advancing the clock, so the car reads the Controls while the refresh is
    // still pending and gets the outdated subtitle.
    auto shown = driver.back();
    EXPECT_EQ(CarDriver::rows(shown)[3], "Crossfade|Not Active") << "the virtual clock has not reached the refresh";
    const auto before = driver.car.rereadCount();
    // Two different counters: rereadCount() follows the lists the car fetches again, reloads() the
    // reloads of the whole tree. The refresh must raise the first and leave the second alone.
    const auto reloadsBefore = reloads();
    advance(0.1);
    ASSERT_TRUE(driver.waitForReread(before)) << "the car hears that the entry changed";
    EXPECT_EQ(CarDriver::rows(driver.screen())[3], "Crossfade|ACTIVE");
    EXPECT_EQ(reloads(), reloadsBefore) << "a changed row is no reload of the tree";
    settle();
    EXPECT_TRUE(state->playerCrossFadeEnabled()) << "reading the list again switched nothing";
    driver.disconnect();
}

TEST_F(CarPlayTree, FoldersPresetsAndServersAreSelectedFromTheirLists) {
    // The server is selected before the controller is made, and its two folders become the rows
    // after All Media.
    auto server = addServer("Home");
    addMediaFolder(server, "1", "Jazz");
    addMediaFolder(server, "2", "Rock");
    state->setSelectedMediaProvider(server);
    setSlots({CarPlayTabItemControls, 0, 0, 0, 0});
    makeController();
    CarDriver driver;
    driver.connect();
    // Media Filter (row 1): All Media, Jazz, Rock; choose Rock.
    auto shown = driver.open("0.1");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"All Media|", "Jazz|", "Rock|"}));
    // Opening a choice selects it: tab 0, row 1, choice 2 is Rock, because All Media takes index 0
    // and Jazz index 1.
    shown = driver.open("0.1.2");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"Showing 'Rock'|"}));
    settle();
    ASSERT_TRUE(carPlayMediaFilter()->focusMediaFolder());
    EXPECT_EQ(carPlayMediaFilter()->focusMediaFolder()->nameValue(), "Rock");
    controller->reloadData();
    // The item is fetched anew after reloadData(), and the filter's row now carries the chosen
    // folder as its subtitle.
    EXPECT_EQ(controller->contentItemAtIndexPath({0, 1})->subtitle(), "Rock") << "after the reload";

    // Equalizer (row 2): None, then the presets by last use; choose the second preset.
    auto manager = carPlayEqualizerManager();
    // Copied before a preset is chosen, as the choice may change the order by last use and
    // presets[1] would then name another one.
    const auto presets = manager->equalizersByLastUseDate();
    shown = driver.open("0.2");
    ASSERT_EQ(CarDriver::rows(shown).size(), presets.size() + 1);
    // None takes index 0 of this list, so row 2 is presets[1]; that is also why the list is one
    // longer than the presets.
    shown = driver.open("0.2.2");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"Equalizer '" + presets[1]->name() + "' activated|"}));
    settle();
    EXPECT_TRUE(manager->equalizerEnabled());
    EXPECT_EQ(manager->selectedEqualizer(), presets[1]);

    // Select Server (row 5): the selected one changes nothing.
    auto list = std::make_shared<MediaProviderListViewModel>(serverStatusServices(state));
    // The server rows come from this shared list, so it has to be installed and updated before the
    // car opens row 5.
    state->services().mediaProviderListViewModel = list;
    list->update();
    ASSERT_EQ(list->count(), 1u);
    shown = driver.open("0.5");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"Home|"}));
    shown = driver.open("0.5.0");
    EXPECT_EQ(CarDriver::rows(shown), (std::vector<std::string>{"Selected Server 'Home'|"}));
    settle();
    EXPECT_EQ(state->selectedMediaProvider(), server);
    EXPECT_TRUE(server->selectedValue());
    driver.disconnect();
}

// Another server is activated from the list; the list ends after 30 servers.
TEST_F(CarPlayTree, AnotherServerIsActivatedAndTheListStopsAtThirty) {
    auto home = addServer("Home");
    state->setSelectedMediaProvider(home);
    // Home and 34 spares make 35 servers. The view model keeps all of them, and only the content
    // source stops at 30, leaving out the last five.
    for (int i = 0; i < 34; ++i) addServer("Spare " + std::to_string(i));
    auto list = std::make_shared<MediaProviderListViewModel>(serverStatusServices(state));
    state->services().mediaProviderListViewModel = list;
    list->update();
    ASSERT_EQ(list->count(), 35u);
    makeController();
    auto servers = MediaServerContentSource::create(controller);
    ASSERT_EQ(servers->items().size(), 30u) << "the numbers 85 to 114";
    EXPECT_EQ(servers->items()[0]->imageName(), "checked") << "the selected server comes first";
    EXPECT_EQ(servers->items()[1]->imageName(), "unchecked");
    // The rows follow the order of the view model, so servers()[1] is the server behind row {1};
    // index 0 is the one already selected.
    auto other = list->servers()[1];
    auto source = servers->contentSourceForIndexPath({1});
    ASSERT_TRUE(source);
    source->beginLoadingChildItemsAtIndexPath({}, [](std::optional<platform::Error>) {});
    // The first path is counted from this source. The second has the form of a full path: tab 0,
    // row 5, server 1, message 0.
    EXPECT_EQ(source->contentItemAtIndexPath({0}, {0, 5, 1, 0})->title(), "Selected Server '" + other->name() + "'");
    // The message is there at once, but the selection changes later, so the main loop runs until
    // the state shows the other server.
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return state->selectedMediaProvider() == other; }, std::chrono::seconds(20)))
        << "the other server becomes the selected one";
    servers->reset();
}

TEST_F(CarPlayTree, ConnectingSwitchesOfflineModeWhenTheUserAskedForIt) {
    state->setForcedOfflineModeForCarPlay(true);
    auto server = addServer("Home");
    state->setSelectedMediaProvider(server);
    // The route manager is what notices the car, so it has to exist before the driver connects.
    ASSERT_TRUE(state->audioRouteManager());
    makeController();
    // Work left over from making the controller has to finish before the reloads are counted.
    settle();
    const auto before = reloads();
    CarDriver driver;
    // A car whose limits are the controller's own: only the offline mode makes it reload.
    CarDriver::Car::Options options;
    // A different item count would be a changed limit and cost a reload of its own, making it
    // impossible to tell which one the offline mode caused.
    options.itemsCount = controller->maxContentItemsCount();
    driver.connect(options);
    settle();
    EXPECT_TRUE(state->carPlayConnectTime()) << "the route manager saw the car";
    EXPECT_TRUE(state->forcedOfflineMode());
    EXPECT_TRUE(controller->offlineMode());
    EXPECT_TRUE(controller->carPlayConnected());
    EXPECT_EQ(reloads(), before + 1) << "the controller reloads once";
    driver.disconnect();
    settle();
    EXPECT_FALSE(state->forcedOfflineMode()) << "the car went";
    // With the car gone the audio session's first output is the speaker again.
    EXPECT_EQ(platform::audio::Session::shared().currentOutputs().front().type, "Speaker");
}

TEST_F(CarPlayTree, TheTabSettingsShowTheCarsSlotsAndAChoiceChangesTheCarsTabsAtOnce) {
    setSlots({CarPlayTabItemHome, CarPlayTabItemControls, 0, 0, 0});
    makeController();
    ASSERT_EQ(tabTitles(), (std::vector<std::string>{"Home", "Controls"}));
    // The form knows only the TabSlotsController interface; CarPlayTabSlots passes its reads and
    // writes on to this controller. Values travel as titles such as "Home", not as the numbers
    // kept in the defaults.
    auto form = std::make_shared<CarPlayTabConfigForm>(std::shared_ptr<TabSlotsController>(std::make_shared<CarPlayTabSlots>(controller)));
    EXPECT_EQ(form->valueForKey("tab0"), platform::Value("Home"));
    EXPECT_EQ(form->valueForKey("tab1"), platform::Value("Controls"));
    EXPECT_EQ(form->valueForKey("tab2"), platform::Value("None"));
    // Every slot of the car chooses; slot 0 has no "None".
    auto rows = *form->fields();
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_TRUE(rows[0].options && rows[1].options);
    // The extra choice of slot 1 is "None", the same difference as between 14 and 15 in
    // optionsForTabIndex().
    EXPECT_EQ(rows[0].options->size() + 1, rows[1].options->size());
    EXPECT_EQ(rows[1].options->front(), platform::Value("None"));

    const auto before = reloads();
    // The return value is set only when the form refuses the value, so ASSERT_FALSE means the
    // choice was accepted.
    ASSERT_FALSE(form->setValueForKey("tab2", platform::Value("Album Lists")));
    EXPECT_EQ(reloads(), before + 1) << "the car reads its tabs again at once";
    EXPECT_EQ(tabTitles(), (std::vector<std::string>{"Home", "Controls", "Album Lists"}));
    EXPECT_EQ(form->valueForKey("tab2"), platform::Value("Album Lists"));
}

}  // namespace
}  // namespace tonaric
