// The cards the now-playing screen opens through its storyboard segues, over the real route
// manager with the fake server's jukebox: the output picker and its disconnect screen, the
// equalizer gate and the sleep timer's long press.
#include "Application/AudioRoutes.h"
#include "../../AudioPlayback/AudioOutputDevice/RouteFakes.h"
#include "Model/objects/LibraryFactories.h"
#include "PlayerScreenFixture.h"
#include "ViewControllers/Player/AudioOutputsSheet.h"
#include "ViewControllers/ContextMenu/AudioEntityOptionsMenuNavigationController.h"
#include "ViewControllers/Player/PlayerScenes.h"
#include "ViewControllers/Player/Sheets/AudioRouteChoiceScreens.h"
#include "ViewControllers/Player/Sheets/AudioRouteSelectorCell.h"
#include "ViewControllers/Player/Sheets/AudioRouteSelectorViewController.h"
#include "ViewControllers/Player/Sheets/SleepTimerViewController.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Screen.h"
#include "support/lib/FakeSubsonicJukebox.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// Shared ground for the card tests. A test launches the app, makes the screen with
// showStoryboardScreen(), taps a button and then looks at the card through card() and topPage().
// Route changes and closing cards take time, so tests wait for them with waitFor() rather than
// reading at once.
class NowPlayingSheets : public PlayerScreenFixture {
protected:
    // Null when the state holds a route manager of another kind than the app's. The tests use the
    // result without checking it, so they rely on launch() having installed that one.
    std::shared_ptr<AudioRouteManager> routes() {
        auto app = std::dynamic_pointer_cast<AppAudioRouteManager>(state->audioRouteManager());
        return app ? app->manager() : nullptr;
    }
    // Work that completes on the run loop and work timed by the kit's clock can depend on each
    // other, so the two take turns: up to 20 ms of run loop, then 0.1 s of kit time. With 600
    // rounds it gives up after about 60 s of kit time. The condition is called several times a
    // round and must have no side effects.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            platform::RunLoop::main().runUntil([&] { return done(); }, std::chrono::milliseconds(20));
            // Once the condition holds, the clock stays put, so the test sees the state as it was
            // at that moment.
            if (!done()) advance(0.1);
        }
        return done();
    }
    // The screen as the app makes it: a scene of a storyboard that has its cards.
    void showStoryboardScreen() {
        // Activates the default theme only if none is active, so a theme already chosen is kept.
        if (!TNThemeManager::shared()->activeTheme()) TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
        board = std::make_shared<ui::Storyboard>("NowPlayingSheets");
        // The scenes must be registered before the board is asked for one by its identifier, both
        // here and when a segue opens a card.
        registerPlayerScenes(*board, NowPlayingEnvironment{state, nullptr, "the WAV sink"});
        screen = std::static_pointer_cast<NowPlayingViewController>(board->instantiate(NowPlayingViewController::kSceneIdentifier));
        // A failed assertion leaves only this helper, which is why each test checks
        // HasFatalFailure() after calling it.
        ASSERT_TRUE(screen);
        ASSERT_FALSE(harness.root()->present(screen, false));
        harness.driver().settle();
    }
    // The class is checked before the static cast. Null means that nothing is presented or that it
    // is not a form sheet, so waiting for !card() is waiting for the sheet to be gone.
    std::shared_ptr<ui::FormSheetController> card() {
        auto shown = screen->presentedViewController();
        return shown && shown->isKindOfClass(ui::FormSheetController::kClassName)
                   ? std::static_pointer_cast<ui::FormSheetController>(shown)
                   : nullptr;
    }
    // The page the user sees: the top of the card's navigation stack, or the content itself when
    // there is no navigation controller. Null without a card. It changes when a page is pushed, so
    // tests ask again after each step.
    std::shared_ptr<ui::ViewController> topPage() {
        auto sheet = card();
        auto content = sheet ? sheet->contentViewController() : nullptr;
        if (auto* nav = content ? content->asNavigationController() : nullptr) return nav->topViewController();
        return content;
    }
    // Gives the first route of the category, or -1 if none is listed. The index serves directly as
    // the row in section 0, so it relies on the table showing the routes in the picker's order.
    int rowOf(AudioRouteSelectorViewController& picker, std::uint64_t category) {
        for (std::size_t i = 0; i < picker.audioRoutes().size(); ++i)
            if (picker.audioRoutes()[i]->category() == category) return static_cast<int>(i);
        return -1;
    }
    // Remote routes beside this device's, from a source of the test's own.
    std::shared_ptr<ListedRoutes> listRemoteRoutes(int count) {
        // The source is registered once, on the first call. Later calls only replace its list, so
        // count is the total of remote routes and not a number to add: 2 and then 3 leaves three.
        if (!listed) {
            listed = std::make_shared<ListedRoutes>();
            listed->setEnabled(true);
            routes()->addAudioRouteDetector(listed);
        }
        std::vector<AudioRoutePtr> made;
        for (int i = 0; i < count; ++i)
            made.push_back(AudioOutputDeviceDescription::newWithName("Speaker " + std::to_string(i + 1),
                                                                     kAudioPlayerCategoryGoogleCast));
        listed->setDevices(made);
        return listed;
    }
    // Kept after the screen is made, so that a test can make further scenes from the same board.
    std::shared_ptr<ui::Storyboard> board;
    // Null until the first listRemoteRoutes().
    std::shared_ptr<ListedRoutes> listed;
};

TEST_F(NowPlayingSheets, ThePickerSwitchesToTheJukeboxAndItsDisconnectScreenLeavesIt) {
    testsupport::FakeSubsonicJukebox jukebox{fake, [] { return 100.0; }};
    // The ids match those of the library tracks below, so the jukebox knows the songs when the
    // switch hands it this device's queue.
    jukebox.addSong("tr-0", "Quarry", 120);
    jukebox.addSong("tr-1", "Strata", 120);
    launch();
    if (HasFatalFailure()) return;
    state->setUserHasJukeboxRole(true);
    state->setSubsonicJukeboxEnabled(true);
    auto tracks = albumTracks({"Quarry", "Strata"}, 120);
    localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    showStoryboardScreen();
    if (HasFatalFailure()) return;
    // Two routes are this device and the jukebox. The jukebox turns up some time after it is
    // enabled, and the picker's size and rows below count on both.
    ASSERT_TRUE(waitFor([&] { return routes()->availableAudioRoutes().size() == 2; }));

    ASSERT_TRUE(harness.driver().tap(view().audioRouteButton));
    ASSERT_TRUE(card()) << "the route button opens the picker's card";
    // Two rows of 66 points and 68 for the rest of the card: 200 in all.
    EXPECT_EQ(card()->cardFrame().size, (ui::Size{288, 2 * 66 + 68}));
    EXPECT_EQ(card()->cardFrame().midY(), harness.window().bounds().midY()) << "centred";
    auto picker = std::static_pointer_cast<AudioRouteSelectorViewController>(topPage());
    ASSERT_TRUE(picker && picker->isKindOfClass(AudioRouteSelectorViewController::kClassName));
    EXPECT_EQ(picker->titleLabel()->text(), "Play On...");
    const int jukeboxRow = rowOf(*picker, kAudioPlayerCategoryJukebox);
    ASSERT_EQ(jukeboxRow, 1);
    auto jukeboxRoute = picker->audioRoutes()[1];
    auto thisDevice = std::static_pointer_cast<AudioRouteSelectorCell>(picker->tableView()->cellForRow({0, 0}));
    EXPECT_TRUE(thisDevice->routeDescription()->isActive());
    EXPECT_TRUE(thisDevice->accessoryView()) << "the active route is marked";

    // Earlier toasts are dropped, since the comparison below is with the whole list and not just
    // its last entry.
    toasts->shown.clear();
    ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, jukeboxRow}));
    ASSERT_TRUE(waitFor([&] { return !card(); })) << "the card closes once the switch is done";
    EXPECT_EQ(toastTexts(), (std::vector<std::string>{"Playing on " + jukeboxRoute->name()}));
    EXPECT_EQ(screen->player()->category(), 3);

    // On the jukebox the equalizer is refused and opens nothing.
    toasts->shown.clear();
    ASSERT_TRUE(harness.driver().tap(view().equalizerButton));
    EXPECT_EQ(toastTexts(), (std::vector<std::string>{"Equalizer: Not supported for this player"}));
    EXPECT_FALSE(card());

    // The active jukebox opens the disconnect screen in the same card.
    ASSERT_TRUE(harness.driver().tap(view().audioRouteButton));
    // Fetched again, because the first picker belonged to the card that has closed.
    picker = std::static_pointer_cast<AudioRouteSelectorViewController>(topPage());
    ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, rowOf(*picker, kAudioPlayerCategoryJukebox)}));
    harness.driver().settle();
    auto disconnect = topPage();
    ASSERT_TRUE(disconnect && disconnect->isKindOfClass(AudioRouteDisconnectViewController::kClassName));
    auto& screenOfRoute = static_cast<AudioRouteDisconnectViewController&>(*disconnect);
    EXPECT_EQ(screenOfRoute.routeNameTitleLabel()->text(), jukeboxRoute->name() + "\nJukebox");
    // The disconnect screen is 68 + 132 = 200 points high, the same as the picker with two routes,
    // so the card keeps its height when the page changes.
    EXPECT_EQ(card()->contentViewSize.height, 68 + 2 * 66);
    toasts->shown.clear();
    ASSERT_TRUE(harness.driver().tap(screenOfRoute.disconnectButton()));
    ASSERT_TRUE(waitFor([&] { return !card(); }));
    EXPECT_EQ(screen->player(), localPlayer());
    // A disconnect the user asked for is not announced as one. Other toasts are allowed, and an
    // empty list passes too.
    for (const auto& text : toastTexts()) EXPECT_EQ(text.find("Disconnected"), std::string::npos) << text;
}

// The jukebox already plays another client's queue: the switch asks which queue to keep, a tap
// beside the card says a choice is needed, and either choice ends the switch on the jukebox with
// that queue. Switching the jukebox off while its disconnect screen shows closes the card with
// "Disconnected" and the route's name.
TEST_F(NowPlayingSheets, AJukeboxHoldingAnotherQueueAsksWhichToUseAndSwitchingItOffSaysDisconnected) {
    testsupport::FakeSubsonicJukebox jukebox{fake, [] { return 100.0; }};
    jukebox.addSong("tr-0", "Quarry", 120);
    jukebox.addSong("tr-1", "Strata", 120);
    jukebox.addSong("tr-9", "Elsewhere", 120);
    // Queued before the app starts, so the jukebox already holds a song that this device's queue
    // lacks when the switch is made.
    jukebox.playQueue({"tr-9"}, 0, 10);
    launch();
    if (HasFatalFailure()) return;
    state->setUserHasJukeboxRole(true);
    state->setSubsonicJukeboxEnabled(true);
    auto tracks = albumTracks({"Quarry", "Strata"}, 120);
    localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    showStoryboardScreen();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return routes()->availableAudioRoutes().size() == 2; }));

    // The order of the rounds matters: the second ends by disabling the jukebox, after which there
    // would be no route left to switch to.
    for (const bool keepDevicesQueue : {true, false}) {
        SCOPED_TRACE(keepDevicesQueue ? "this device's queue" : "the jukebox's queue");
        // The first round left this device's tracks on the jukebox, so the foreign queue is put
        // back to make the switch ask again.
        if (!keepDevicesQueue) jukebox.playQueue({"tr-9"}, 0, 10);
        ASSERT_TRUE(harness.driver().tap(view().audioRouteButton));
        auto picker = std::static_pointer_cast<AudioRouteSelectorViewController>(topPage());
        ASSERT_TRUE(picker && picker->isKindOfClass(AudioRouteSelectorViewController::kClassName));
        const int jukeboxRow = rowOf(*picker, kAudioPlayerCategoryJukebox);
        ASSERT_GE(jukeboxRow, 0);
        // With just two routes, the one that is not the jukebox is this device: row 1 if the
        // jukebox is in row 0, otherwise row 0.
        auto thisDevice = picker->audioRoutes()[jukeboxRow == 0 ? 1 : 0];
        auto jukeboxRoute = picker->audioRoutes()[jukeboxRow];
        ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, jukeboxRow}));
        ASSERT_TRUE(waitFor([&] {
            auto page = topPage();
            return page && page->isKindOfClass(AudioRouteQueueSelectorViewController::kClassName);
        })) << "the jukebox's own queue makes the switch ask";
        harness.driver().settle();
        auto chooser = std::static_pointer_cast<AudioRouteQueueSelectorViewController>(topPage());
        EXPECT_EQ(chooser->queueSelectorTitleLabel()->text(), "Use Play Queue From");
        // The "previous" queue is that of the route being left, the "new" one that of the route
        // being joined.
        EXPECT_EQ(chooser->usePrevQueueButton()->titleForState(ui::kControlStateNormal).value_or(""),
                  AudioRouteQueueSelectorViewController::queueNameForRoute(thisDevice));
        EXPECT_EQ(chooser->useNewQueueButton()->titleForState(ui::kControlStateNormal).value_or(""),
                  AudioRouteQueueSelectorViewController::queueNameForRoute(jukeboxRoute));
        // Guards the two comparisons above: a missing title is read as empty and would match an
        // empty queue name.
        EXPECT_FALSE(AudioRouteQueueSelectorViewController::queueNameForRoute(thisDevice).empty());

        toasts->shown.clear();
        // Calls the card's own handler for a tap outside it. The same call closes the picker in
        // other tests, but here a choice is pending.
        card()->backgroundTapped();
        EXPECT_EQ(toastTexts(), (std::vector<std::string>{"Please select queue"}));
        ASSERT_TRUE(card()) << "a tap beside the card leaves the choice open";

        toasts->shown.clear();
        ASSERT_TRUE(harness.driver().tap(keepDevicesQueue ? chooser->usePrevQueueButton() : chooser->useNewQueueButton()));
        // Waits for the card and the player together, as either one may be done before the other.
        ASSERT_TRUE(waitFor([&] { return !card() && screen->player()->category() == kAudioPlayerCategoryJukebox; }));
        // The jukebox holds its own queue until the switch's request reaches it.
        const std::vector<std::string> expected =
            keepDevicesQueue ? std::vector<std::string>{"tr-0", "tr-1"} : std::vector<std::string>{"tr-9"};
        // The result of the wait is left unchecked on purpose of the next line, which on a
        // mismatch prints both queues instead of a bare false.
        waitFor([&] { return jukebox.queue() == expected; });
        EXPECT_EQ(jukebox.queue(), expected);

        // Back on this device for the next round (the disconnect screen, its own button).
        ASSERT_TRUE(harness.driver().tap(view().audioRouteButton));
        picker = std::static_pointer_cast<AudioRouteSelectorViewController>(topPage());
        // The jukebox is now the active route, so tapping its row opens the disconnect screen and
        // does not start another switch.
        ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, rowOf(*picker, kAudioPlayerCategoryJukebox)}));
        harness.driver().settle();
        auto disconnect = std::static_pointer_cast<AudioRouteDisconnectViewController>(topPage());
        ASSERT_TRUE(disconnect && disconnect->isKindOfClass(AudioRouteDisconnectViewController::kClassName));
        if (keepDevicesQueue) {
            ASSERT_TRUE(harness.driver().tap(disconnect->disconnectButton()));
            ASSERT_TRUE(waitFor([&] { return !card(); }));
            // Gives this device its two tracks again, so the second round starts from the same
            // queue as the first.
            localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
            continue;
        }
        // The jukebox switched off in the settings while the screen shows.
        toasts->shown.clear();
        // Nothing is tapped here: the card has to notice by itself that its route has gone. Unlike
        // a disconnect by the button, this one is announced.
        state->setSubsonicJukeboxEnabled(false);
        ASSERT_TRUE(waitFor([&] { return !card(); })) << "the route went away on its own";
        EXPECT_EQ(toastTexts(), (std::vector<std::string>{"Disconnected " + jukeboxRoute->name()}));
    }
}

// A station cannot go to a route that cannot play radio: with one in the queue the remote routes
// are greyed and a tap on one says why and switches nothing; this device stays open to it.
TEST_F(NowPlayingSheets, AQueueHoldingAStationGreysTheRemoteRoutes) {
    testsupport::FakeSubsonicJukebox jukebox{fake, [] { return 100.0; }};
    jukebox.addSong("tr-0", "Quarry", 120);
    launch();
    if (HasFatalFailure()) return;
    state->setUserHasJukeboxRole(true);
    state->setSubsonicJukeboxEnabled(true);
    auto tracks = albumTracks({"Quarry"}, 120);
    AudioEntity::Ptr station;
    // The station is created and filled in on the library context's own queue, and the call
    // returns only when that is done, so station is set when it is used below.
    main->performAndWait([&] {
        station = createRadioStation(*main, platform::Value(std::string("rs1")), state->radioStations());
        station->setNameAndSortingForms("Radio Basalt");
        station->setStreamUrl(std::string("http://127.0.0.1:1/stream"));
    });
    ASSERT_TRUE(save());
    showStoryboardScreen();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] { return routes()->availableAudioRoutes().size() == 2; }));

    // The station comes first and the plain track second, which also shows that the greying goes
    // away again once the queue no longer holds a station.
    for (const bool withStation : {true, false}) {
        SCOPED_TRACE(withStation ? "a station in the queue" : "tracks alone");
        auto list = withStation ? AudioEntity::List{tracks[0], station} : AudioEntity::List{tracks[0]};
        localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, list));
        ASSERT_TRUE(harness.driver().tap(view().audioRouteButton));
        auto picker = std::static_pointer_cast<AudioRouteSelectorViewController>(topPage());
        ASSERT_TRUE(picker && picker->isKindOfClass(AudioRouteSelectorViewController::kClassName));
        EXPECT_EQ(picker->queueContainsNetRadio(), withStation);
        for (int row = 0; row < 2; ++row) {
            auto cell = std::static_pointer_cast<AudioRouteSelectorCell>(picker->tableView()->cellForRow({0, row}));
            ASSERT_TRUE(cell);
            const bool thisDevice = cell->routeDescription()->category() == kAudioPlayerCategoryThisDevice;
            // With the station only this device's row is available; with the track alone both are.
            EXPECT_EQ(cell->available(), thisDevice || !withStation) << cell->routeDescription()->name();
        }
        if (!withStation) {
            // The rest of the loop is about the refused tap, which needs the station, so this
            // round just closes the picker and ends.
            card()->backgroundTapped();
            ASSERT_TRUE(waitFor([&] { return !card(); }));
            break;
        }
        toasts->shown.clear();
        ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, rowOf(*picker, kAudioPlayerCategoryJukebox)}));
        // A second of kit time gives a mistaken switch or a closing card the chance to show before
        // the checks. There is no event to wait for when nothing should happen.
        advance(1.0);
        ASSERT_EQ(toasts->shown.size(), 1u);
        EXPECT_EQ(toasts->shown.front().title, "Not compatible with radios");
        EXPECT_EQ(toasts->shown.front().seconds, 3.0);
        EXPECT_TRUE(card()) << "the picker stays open";
        EXPECT_EQ(routes()->activeAudioRoute(), routes()->thisDeviceDescription()) << "no switch";
        EXPECT_EQ(screen->player(), localPlayer());
        card()->backgroundTapped();
        ASSERT_TRUE(waitFor([&] { return !card(); }));
    }
}

// The card is as tall as the routes that fit 80% of the 667-point screen (six of twenty) or as
// all of them; a route that appears while the picker shows grows the card around its centre,
// in the card's navigation controller as for a picker shown alone.
TEST_F(NowPlayingSheets, ThePickersHeightFollowsItsRoutesAndGrowsAroundItsCentre) {
    // Set before launch(), so the window is made at this size. The expected heights depend on it,
    // and the assertion below confirms it.
    ui::Screen::main().configure(*ui::parseScreen("375x667@2").value);
    launch();
    if (HasFatalFailure()) return;
    showStoryboardScreen();
    if (HasFatalFailure()) return;
    ASSERT_EQ(harness.window().bounds().height(), 667);
    struct Case {
        int remote;
        double height;
    };
    // With this device added, the cases list 20 and 2 routes. 464 is 6 * 66 + 68, a card that
    // shows six rows and scrolls to the others; 200 is 2 * 66 + 68, a card that shows them all.
    for (const Case c : {Case{19, 464}, Case{1, 200}}) {
        SCOPED_TRACE(c.remote + 1);
        listRemoteRoutes(c.remote);
        ASSERT_EQ(routes()->availableAudioRoutes().size(), static_cast<std::size_t>(c.remote + 1));
        ASSERT_TRUE(harness.driver().tap(view().audioRouteButton));
        ASSERT_TRUE(card());
        EXPECT_EQ(card()->cardFrame().size, (ui::Size{288, c.height}));
        EXPECT_EQ(card()->cardFrame().midY(), harness.window().bounds().midY());
        EXPECT_EQ(card()->cardFrame().midX(), harness.window().bounds().midX());
        // Only the first card is closed. The second, with two routes, stays open for the part
        // after the loop.
        if (c.remote == 19) {
            card()->backgroundTapped();
            ASSERT_TRUE(waitFor([&] { return !card(); }));
        }
    }

    // In the card: a third route.
    const double centre = card()->cardFrame().midY();
    auto picker = std::static_pointer_cast<AudioRouteSelectorViewController>(topPage());
    // Two remote routes and this device make three rows, so the card grows from 200 to 266 points:
    // 33 upwards and 33 downwards if the centre is to stay.
    listRemoteRoutes(2);
    // Lets the change of height finish, since the centre is compared exactly.
    advance(1.0);
    EXPECT_EQ(picker->tableView()->numberOfRows(0), 3);
    EXPECT_EQ(card()->cardFrame().size, (ui::Size{288, 3 * 66 + 68}));
    EXPECT_EQ(card()->cardFrame().midY(), centre);
    card()->backgroundTapped();
    ASSERT_TRUE(waitFor([&] { return !card(); }));

    // Alone, the picker moves its own view.
    auto alone = std::static_pointer_cast<AudioRouteSelectorViewController>(
        board->instantiate(AudioRouteSelectorViewController::kSceneIdentifier));
    ASSERT_TRUE(alone);
    auto host = std::make_shared<ui::ViewController>();
    // The host takes the place of the window's root, so the picker below has no card around it
    // that could do the resizing.
    harness.window().setRootViewController(host);
    host->addChild(alone);
    host->view()->addSubview(alone->view());
    // Placed by hand at y 200. With three routes it is 266 points high, so its centre lies at 333.
    alone->view()->setFrame({43, 200, 288, alone->fullContentHeight()});
    harness.driver().settle();
    ASSERT_EQ(alone->view()->frame().height(), 3 * 66 + 68);
    const double aloneCentre = alone->view()->frame().midY();
    listRemoteRoutes(3);
    advance(1.0);
    // Four rows make 332 points. To keep the centre at 333, the top has to move from 200 to 167,
    // while x stays as it was.
    EXPECT_EQ(alone->view()->frame().height(), 4 * 66 + 68);
    EXPECT_EQ(alone->view()->frame().midY(), aloneCentre);
    EXPECT_EQ(alone->view()->frame().x(), 43);
}

TEST_F(NowPlayingSheets, ALongPressOnPlayOpensTheSleepTimerOnce) {
    launch();
    if (HasFatalFailure()) return;
    showStoryboardScreen();
    if (HasFatalFailure()) return;
    // The press is held for 1.5 s at the middle of the button, in window coordinates. A long press
    // reports more than one state while it is held and let go, so the handler runs more than once.
    ASSERT_TRUE(harness.driver().longPressAt(view().togglePlayingButton->frameInWindow().center(), 1.5));
    ASSERT_TRUE(card());
    EXPECT_TRUE(topPage()->isKindOfClass(SleepTimerViewController::kClassName));
    // 6 * 44 + 88 = 352 points.
    EXPECT_EQ(card()->contentViewSize, (ui::Size{288, 6 * 44 + 88}));
    EXPECT_FALSE(card()->presentedViewController()) << "the press's later states open nothing more";
}

// This device's route, tapped while active, closes the card and then opens the outputs sheet
// (the stand-in for the system's picker), which could not come up over the card; a route that
// is unavailable says why in the error look and switches nothing.
TEST_F(NowPlayingSheets, ThisDevicesRowOpensTheOutputsOnceTheCardHasGoneAndAnUnavailableRowSaysWhy) {
    launch();
    if (HasFatalFailure()) return;
    showStoryboardScreen();
    if (HasFatalFailure()) return;
    // The only remote route in the list. It is changed in place, before the picker opens, so the
    // picker meets it already unavailable.
    auto busy = listRemoteRoutes(1)->availableDevices().front();
    busy->setIsUnavailable(true);
    busy->setUnavailabilityReason(std::string("Stop playing on Kitchen first"));

    ASSERT_TRUE(harness.driver().tap(view().audioRouteButton));
    auto picker = std::static_pointer_cast<AudioRouteSelectorViewController>(topPage());
    ASSERT_TRUE(picker && picker->isKindOfClass(AudioRouteSelectorViewController::kClassName));
    toasts->shown.clear();
    ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, rowOf(*picker, kAudioPlayerCategoryGoogleCast)}));
    // Counted straight after the tap: the refusal is immediate, with no attempt to connect first.
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].subtitle, "Stop playing on Kitchen first");
    EXPECT_TRUE(toasts->shown[0].error) << "the error look";
    // Compares the page itself and not just its class, so a picker closed and opened again would
    // not pass.
    EXPECT_EQ(topPage(), picker) << "the picker stays";
    EXPECT_EQ(routes()->activeAudioRoute(), routes()->thisDeviceDescription());

    toasts->shown.clear();
    ASSERT_TRUE(harness.driver().tapRow(*picker->tableView(), {0, rowOf(*picker, kAudioPlayerCategoryThisDevice)}));
    // While the card closes, topPage() may be the picker or null. The dynamic cast gives null for
    // both, so the wait goes on until the sheet itself is up.
    ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<AudioOutputsSheet>(topPage()) != nullptr; }))
        << "the outputs sheet in place of the card";
    // The message is evaluated only when the check fails, and then there is a first toast to
    // print, so front() is not called on an empty list.
    EXPECT_TRUE(toastTexts().empty()) << toastTexts().front();
}

}  // namespace
}  // namespace tonaric::test
