// The route list, switching between route players, leaving and losing remote routes, the
// reconnection to the last route, CarPlay and the route icons.
#include <gtest/gtest.h>

#include "AudioPlayback/AudioOutputDevice/SubsonicJukeboxDeviceDetector.h"
#include "RouteFakes.h"
#include "platform/audio/Session.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"

using namespace tonaric;
using namespace tonaric::test;

namespace {

// The fixture pairs one manager with three fake players, local, jukebox and cast, under categories
// 1, 3 and 4, and with two route sources. Players, delegate and transition share one journal, so a
// test sets up a state, clears what the setup wrote, acts, and compares the lines in order.
class AudioRouteManagerTest : public ::testing::Test {
public:
    void SetUp() override { fresh(); }

    // Everything anew (table rows start from here).
    void fresh() {
        // The audio session is one object shared by the whole process, so a port set by one test
        // or table row would carry over into the next without this reset.
        platform::audio::Session::shared().resetForTesting();
        // The fixture lets go of the old manager before it replaces the players, sources and
        // defaults that manager was built on.
        manager.reset();
        journal.clear();
        local = RoutePlayer::make("local", 1, journal);
        jukebox = RoutePlayer::make("jukebox", 3, journal);
        cast = RoutePlayer::make("cast", 4, journal);
        list = BasePlaylist::make();
        delegate = std::make_shared<RouteDelegate>(journal);
        transition = std::make_shared<RecordingTransition>(journal);
        defaults = platform::UserDefaults::inMemory();
        jukeboxDetector = std::make_shared<SubsonicJukeboxDeviceDetector>();
        castRoutes = std::make_shared<ListedRoutes>();
        castRoute = AudioOutputDeviceDescription::newWithName("Kitchen", kAudioPlayerCategoryGoogleCast);
        delegate->players = {{1, local}, {3, jukebox}, {4, cast}};
        delegate->current = local;
        castRoute->setUniqueID("cast:kitchen");
        // The list is filled while the source is still off, so Kitchen stays out of the manager's
        // routes until a test calls castRoutes->setEnabled(true).
        castRoutes->setDevices({castRoute});
        local->setPlaylist(list);
        // Handing the playlist to the local player can write "local takes list", so the journal is
        // emptied again as the last step.
        journal.clear();
    }

    // Creating the manager already activates this device's route and leaves "local bind Speaker"
    // and "activated local on Speaker" in the journal. Stored defaults, changed entries in
    // delegate->players and a remote status that matters at reconnection have to be in place
    // before this call.
    void makeManager(bool connectToLast = false) {
        AudioRouteManager::Environment env;
        env.defaults = defaults;
        env.productTypeName = "Laptop";
        manager = AudioRouteManager::newWithDelegate(delegate, env);
        // The reconnection choice is made before the sources are added, so it already holds when
        // the first remote route can appear. The order of the two sources below also fixes the
        // order of their routes in the list.
        manager->setConnectToLastUsedAudioRoute(connectToLast);
        manager->addAudioRouteDetector(jukeboxDetector);
        manager->addAudioRouteDetector(castRoutes);
    }
    AudioRoutePtr jukeboxRoute() { return jukeboxDetector->jukeboxOutputDevice(); }
    AudioRoutePtr thisDevice() { return manager->thisDeviceDescription(); }
    static void settle() { platform::RunLoop::main().runUntilIdle(); }
    void setPort(const std::string& type, const std::string& name) {
        platform::audio::Session::shared().changeRoute(platform::audio::Session::RouteChangeReason::NewDeviceAvailable,
                                                       {{type, name}});
        // Work that the port change queued on the main run loop has to run before a test reads
        // names, icons or CarPlay reports.
        settle();
    }
    // Makes the jukebox route the active one, with the local player playing before.
    void switchToJukebox() {
        jukeboxDetector->setEnabled(true);
        local->setPlayingFlag(true);
        // This is a complete switch: afterwards the local player is paused, the jukebox player
        // plays and holds the list, and the jukebox route's id is stored in the defaults. Tests
        // build on that state.
        manager->activateAudioRoute(jukeboxRoute(), transition);
        ASSERT_EQ(manager->activeAudioRoute(), jukeboxRoute());
        journal.clear();
    }

    // Members are destroyed in reverse order of declaration. The journal comes first so that it
    // outlives the players, the delegate and the transition, which hold a reference to it.
    Journal journal;
    std::shared_ptr<RoutePlayer> local, jukebox, cast;
    BasePlaylist::Ptr list;
    std::shared_ptr<RouteDelegate> delegate;
    std::shared_ptr<RecordingTransition> transition;
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<SubsonicJukeboxDeviceDetector> jukeboxDetector;
    std::shared_ptr<ListedRoutes> castRoutes;
    AudioRoutePtr castRoute;
    std::shared_ptr<AudioRouteManager> manager;
};

TEST_F(AudioRouteManagerTest, StartsWithThisDeviceAloneActiveAndStoresNothing) {
    makeManager();
    ASSERT_EQ(manager->availableAudioRoutes(), std::vector<AudioRoutePtr>{thisDevice()});
    EXPECT_EQ(manager->activeAudioRoute(), thisDevice());
    EXPECT_TRUE(thisDevice()->isActive());
    EXPECT_TRUE(thisDevice()->isConnected());
    EXPECT_FALSE(thisDevice()->canDisconnect());
    EXPECT_TRUE(thisDevice()->canPlayNetRadio());
    EXPECT_EQ(thisDevice()->name(), "Speaker");
    EXPECT_EQ(thisDevice()->detail(), "This Laptop");
    std::vector<std::string> names;
    // The observation goes through the manager by key path, not to the route itself. The returned
    // token is kept in a variable so that the observation lasts while the name changes below.
    auto nameToken = manager->observe("thisDeviceDescription.name", platform::ObserveOptions::New,
                                      [&](const platform::ObservedChange& c) {
                                          if (auto n = c.value<std::string>()) names.push_back(*n);
                                      });
    thisDevice()->setName("USB Audio");
    EXPECT_EQ(names, std::vector<std::string>{"USB Audio"}) << "a screen follows this device's name";
    thisDevice()->setName("Speaker");
    // Just the two lines from creating the manager are expected, so renaming this device's route
    // neither binds a player again nor reports an activation.
    EXPECT_EQ(journal, (Journal{"local bind Speaker", "activated local on Speaker"}));
    EXPECT_TRUE(defaults->storedObject(AudioRouteManager::kActiveAudioRouteUUIDKey).isNone())
        << "the first activation has no previous route and stores nothing";

    // Sources add their routes in the order they were added, only while enabled.
    castRoutes->setEnabled(true);
    // The jukebox source is enabled after the cast source, yet its route is listed first, because
    // makeManager() added it first. Enabling decides whether a route is listed, adding decides
    // where.
    jukeboxDetector->setEnabled(true);
    EXPECT_EQ(manager->availableAudioRoutes(), (std::vector<AudioRoutePtr>{thisDevice(), jukeboxRoute(), castRoute}));
    manager->addAudioRouteDetector(jukeboxDetector);  // added again: kept once, now last
    EXPECT_EQ(manager->availableAudioRoutes(), (std::vector<AudioRoutePtr>{thisDevice(), castRoute, jukeboxRoute()}));
}

// The expected order is the contract here. The new player gets list, position and route while the
// old one still plays. Only then is the old player paused, the position handed over a second time,
// the old player unbound with stop=1, and the new one started.
TEST_F(AudioRouteManagerTest, ASwitchHandsOverQueueAndPositionAndPlaysOnWhereTheOldPlayerPlayed) {
    makeManager();
    jukeboxDetector->setEnabled(true);
    local->setPlayingFlag(true);
    // The position of 42 seconds has to show up as "jukebox seek 42" twice, once before the
    // jukebox is bound and once after the local player has paused.
    local->setPlayed(42);
    journal.clear();
    manager->activateAudioRoute(jukeboxRoute(), transition);
    EXPECT_EQ(journal, (Journal{"will Speaker>Jukebox", "jukebox takes list", "jukebox seek 42", "jukebox bind Jukebox",
                                "local pause", "jukebox seek 42", "local bind none stop=1 disconnect=0",
                                "deactivated local on Speaker", "jukebox play", "activated jukebox on Jukebox",
                                "did Speaker>Jukebox"}));
    EXPECT_EQ(manager->activeAudioRoute(), jukeboxRoute());
    EXPECT_TRUE(jukeboxRoute()->isActive());
    EXPECT_FALSE(thisDevice()->isActive());
    EXPECT_EQ(jukebox->playlist(), list);
    EXPECT_EQ(defaults->stringForKey(AudioRouteManager::kActiveAudioRouteUUIDKey), SubsonicJukeboxDeviceDetector::kUniqueID);

    // Choosing the active route again, or one that is not listed, does nothing.
    journal.clear();
    // Neither call may even write a "will" line, so both are turned down before the transition
    // delegate hears of them.
    manager->activateAudioRoute(jukeboxRoute(), transition);
    manager->activateAudioRoute(castRoute, transition);  // its source is off
    EXPECT_TRUE(journal.empty());
}

TEST_F(AudioRouteManagerTest, ARouteServedByTheSamePlayerOnlyRebindsIt) {
    // Category 4 now leads to the local player, so the old and the new route share one player. The
    // switch must then leave out the list, the seek, the pause and the unbinding, any of which
    // would interrupt music that can simply play on.
    delegate->players[4] = local;
    makeManager();
    castRoutes->setEnabled(true);
    local->setPlayingFlag(true);
    journal.clear();
    manager->activateAudioRoute(castRoute, transition);
    EXPECT_EQ(journal, (Journal{"will Speaker>Kitchen", "local bind Kitchen", "activated local on Kitchen",
                                "did Speaker>Kitchen"}));
}

// Each row switches to the jukebox a second time with another remote queue status. Failed and
// StayedLocal both keep this device active; they differ in whether a transition delegate was there
// to be told. For example, NotEqual without a delegate ends as StayedLocal, and NotEqual with
// choice 0 as Failed.
TEST_F(AudioRouteManagerTest, ARemoteQueueThatDiffersIsResolvedByTheTransitionDelegate) {
    enum Outcome { Switched, Failed, StayedLocal };
    struct Case {
        std::uint64_t status;
        bool withDelegate, responds;
        int choice;
        Outcome outcome;
        bool listTakenAgain;
    } cases[] = {
        {kRemotePlaylistStatusEmpty, true, true, 0, Switched, false},
        {kRemotePlaylistStatusSame, false, false, 0, Switched, false},
        {kRemotePlaylistStatusNotEqual, false, false, 0, StayedLocal, false},
        {kRemotePlaylistStatusNotEqual, true, false, 2, Failed, false},  // no answer counts as undecided
        {kRemotePlaylistStatusNotEqual, true, true, 0, Failed, false},
        {kRemotePlaylistStatusNotEqual, true, true, 1, Switched, false},
        {kRemotePlaylistStatusNotEqual, true, true, 2, Switched, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "status " << c.status << " delegate " << c.withDelegate << " choice " << c.choice);
        fresh();
        makeManager();
        switchToJukebox();
        // Going back first means the jukebox player already holds the list from the switch before,
        // so any "takes list" line found later comes from resolving the queues.
        manager->activateLocalPlayer();
        // The status is set after the first switch. Set earlier, a NotEqual row would already need
        // a decision inside switchToJukebox(), which expects to succeed.
        jukebox->setRemoteStatus(c.status);
        local->setPlayingFlag(true);
        transition->responds = c.responds;
        transition->choice = c.choice;
        journal.clear();
        manager->activateAudioRoute(jukeboxRoute(), c.withDelegate ? transition : nullptr);

        const auto has = [&](const std::string& line) {
            return std::find(journal.begin(), journal.end(), line) != journal.end();
        };
        EXPECT_EQ(manager->activeAudioRoute(), c.outcome == Switched ? jukeboxRoute() : thisDevice());
        EXPECT_EQ(has("failed Speaker>Jukebox with jukebox"), c.outcome == Failed);
        // The row with status Same switches without a delegate, so the route changes although
        // nobody writes the "did" line.
        EXPECT_EQ(has("did Speaker>Jukebox"), c.outcome == Switched && c.withDelegate);
        // A different remote queue plays on the remote device even when it already plays.
        EXPECT_EQ(has("jukebox play"), c.outcome == Switched);
        EXPECT_EQ(has("local pause"), c.outcome == Switched) << "the local player plays on unless the switch completes";
        // Choice 2 makes the jukebox player take a playlist twice during the switch, and every
        // other row not at all. The count tells apart the rows with choice 1 and choice 2, which
        // otherwise both end as Switched.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "jukebox takes list"), c.listTakenAgain ? 2 : 0);
    }
}

TEST_F(AudioRouteManagerTest, APlayerThatCannotBeReadiedFailsTheSwitchAndTheOldRouteStays) {
    makeManager();
    jukeboxDetector->setEnabled(true);
    castRoutes->setEnabled(true);
    local->setPlayingFlag(true);
    // An operation that has not been started keeps its player unready, so the test decides when
    // and how each switch goes on.
    jukebox->readiness = std::make_shared<platform::Operation>();
    cast->readiness = std::make_shared<platform::Operation>();
    journal.clear();

    // One that never finishes leaves the switch waiting.
    manager->activateAudioRoute(castRoute, transition);
    // Even with the run loop idle the journal stops at the binding. There is no "local pause", so
    // the old player keeps playing for as long as the new one is not ready.
    settle();
    EXPECT_EQ(journal, (Journal{"will Speaker>Kitchen", "cast takes list", "cast seek 0", "cast bind Kitchen"}));

    // A cancelled one ends it as failed.
    journal.clear();
    // The second switch starts while the one to Kitchen is still waiting, and its "will" line
    // again names Speaker as the old route, since nothing has been completed yet.
    manager->activateAudioRoute(jukeboxRoute(), transition);
    jukebox->readiness->cancel();
    jukebox->readiness->start();
    settle();
    EXPECT_EQ(journal, (Journal{"will Speaker>Jukebox", "jukebox takes list", "jukebox seek 0", "jukebox bind Jukebox",
                                "failed Speaker>Jukebox with jukebox"}));
    EXPECT_EQ(manager->activeAudioRoute(), thisDevice());
    EXPECT_TRUE(local->isPlaying());

    // A finished one completes the switch on the main run loop.
    journal.clear();
    // The Kitchen switch was begun first and is still pending; the failed one to the jukebox has
    // not dropped it. Starting its operation finishes it, and settle() lets the manager carry on.
    cast->readiness->start();
    EXPECT_TRUE(journal.empty()) << "completion waits for the main run loop";
    settle();
    EXPECT_EQ(manager->activeAudioRoute(), castRoute);
    EXPECT_EQ(journal.back(), "did Speaker>Kitchen");
}

TEST_F(AudioRouteManagerTest, LeavingARemoteRouteWithoutStoppingItStartsNothingHere) {
    makeManager();
    switchToJukebox();
    ASSERT_TRUE(jukebox->isPlaying());
    // The false argument arrives at the old player as stop=0, where an ordinary switch passes
    // stop=1. The expected lines contain neither "jukebox pause" nor "local play", so sound
    // continues remotely and stays off here.
    manager->disconnectFromRoute(jukeboxRoute(), false, transition);
    EXPECT_EQ(journal, (Journal{"will Jukebox>Speaker", "local seek 0", "local bind Speaker",
                                "local seek 0", "jukebox bind none stop=0 disconnect=0", "deactivated jukebox on Jukebox",
                                "activated local on Speaker", "did Jukebox>Speaker"}));
    EXPECT_TRUE(jukebox->isPlaying()) << "the remote device plays on";
    EXPECT_FALSE(local->isPlaying());
    EXPECT_FALSE(manager->isDisconnectingRoute());

    // This device's route cannot be left.
    journal.clear();
    manager->disconnectFromRoute(thisDevice(), true, transition);
    // With no other route to fall back to, old and new route are both Speaker. The attempt is
    // still announced and then reported as failed, so a delegate gets an end for every "will" it
    // sees here.
    EXPECT_EQ(journal, (Journal{"will Speaker>Speaker", "failed Speaker>Speaker with local"}));
}

TEST_F(AudioRouteManagerTest, ARemoteRouteThatGoesAwayOrInactiveFallsBackPausingItsPlayer) {
    struct Case {
        const char* what;
        std::function<void(AudioRouteManagerTest&)> lose;
    } cases[] = {
        {"the jukebox setting is switched off", [](AudioRouteManagerTest& t) { t.jukeboxDetector->setEnabled(false); }},
        {"the route turns inactive by itself", [](AudioRouteManagerTest& t) { t.jukeboxRoute()->setIsActive(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        makeManager();
        switchToJukebox();
        c.lose(*this);
        EXPECT_EQ(manager->activeAudioRoute(), thisDevice());
        // The pause must be the very first line. No transition is passed in when a route is lost,
        // so no "will" line comes before it.
        EXPECT_EQ(journal.front(), "jukebox pause");
        EXPECT_FALSE(jukebox->isPlaying());
        EXPECT_FALSE(local->isPlaying()) << "the fallback does not start this device";
        EXPECT_EQ(journal.back(), "activated local on Speaker");
    }
    // This checks the state left by the second row: a route that turned inactive stays listed
    // while its source is enabled, and it can be chosen again.
    EXPECT_EQ(manager->availableAudioRoutes(), (std::vector<AudioRoutePtr>{thisDevice(), jukeboxRoute()}));
}

// The stored id is the unique id given to the Kitchen route in fresh(). Once that route is listed,
// the manager makes a single attempt to switch to it, whether or not the attempt succeeds.
TEST_F(AudioRouteManagerTest, AStoredLastRouteIsTakenOnceWhenItAppears) {
    struct Case {
        std::uint64_t remoteStatus;
        bool taken;
    } cases[] = {{kRemotePlaylistStatusSame, true}, {kRemotePlaylistStatusNotEqual, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remoteStatus);
        fresh();
        defaults->set(AudioRouteManager::kActiveAudioRouteUUIDKey, "cast:kitchen");
        cast->setRemoteStatus(c.remoteStatus);
        makeManager(true);
        EXPECT_EQ(manager->uuidOfAudioRouteToActivate(), "cast:kitchen");
        journal.clear();
        castRoutes->setEnabled(true);
        EXPECT_EQ(manager->activeAudioRoute(), c.taken ? castRoute : thisDevice());
        // The player is bound once in both rows. With NotEqual the attempt gets as far as the
        // binding and then stays on this device, since no delegate is there to choose a queue.
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "cast bind Kitchen"), 1);
        EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const std::string& l) { return l.rfind("will", 0) == 0; }),
                  0)
            << "no transition delegate";

        // The route is seen again: no second attempt.
        castRoutes->setDevices({castRoute});
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "cast bind Kitchen"), 1);
    }

    // With reconnection off, the stored route is forgotten (the setting itself stays).
    fresh();
    defaults->set(AudioRouteManager::kActiveAudioRouteUUIDKey, "cast:kitchen");
    makeManager(false);
    castRoutes->setEnabled(true);
    EXPECT_EQ(manager->activeAudioRoute(), thisDevice());
    EXPECT_EQ(manager->uuidOfAudioRouteToActivate(), "");
    EXPECT_EQ(defaults->stringForKey(AudioRouteManager::kActiveAudioRouteUUIDKey), "cast:kitchen");
}

// CarPlay counts as active when two things hold together: the output port is CarAudio and this
// device's route is the active one. A change of either can produce a report.
TEST_F(AudioRouteManagerTest, CarPlayIsTheCarAudioPortOnThisDevicesRoute) {
    makeManager();
    jukeboxDetector->setEnabled(true);
    setPort("CarAudio", "Car");
    EXPECT_TRUE(manager->activeRouteIsCarPlay());
    EXPECT_EQ(thisDevice()->name(), "Car");
    setPort("CarAudio", "Car");  // no change, no second report
    manager->activateAudioRoute(jukeboxRoute());
    EXPECT_FALSE(manager->activeRouteIsCarPlay()) << "another route is active";
    manager->activateLocalPlayer();
    EXPECT_TRUE(manager->activeRouteIsCarPlay());
    setPort("Speaker", "Speaker");
    Journal reports;
    for (const auto& line : journal)
        if (line.rfind("carplay", 0) == 0) reports.push_back(line);
    // In order, the reports come from plugging in the car, switching to the jukebox, returning to
    // this device and going back to the speaker. The repeated port adds none; otherwise "carplay
    // on" would appear twice in a row.
    EXPECT_EQ(reports, (Journal{"carplay on", "carplay off", "carplay on", "carplay off"}));
}

// The port type is decisive, and the port name refines it for BluetoothA2DPOutput: "AirPods Pro"
// on a Headphones port still gives "headphones". Names match in any letter case and inside longer
// text, so the Pro and Max names must win over plain "airpods", which they contain.
TEST_F(AudioRouteManagerTest, IconsFollowTheRouteKindAndThisDevicesOutputPort) {
    makeManager();
    struct Case {
        const char* portType;
        const char* portName;
        bool notch;
        const char* icon;
    } cases[] = {
        {"Headphones", "AirPods Pro", false, "headphones"},
        {"BluetoothA2DPOutput", "Jo's AIRPODS PRO", false, "airpodspro"},
        {"BluetoothA2DPOutput", "AirPods Max", false, "airpodsmax"},
        {"BluetoothA2DPOutput", "airpods", false, "airpods"},
        {"BluetoothA2DPOutput", "Speaker Box", false, "bluetooth"},
        {"AirPlay", "Living room", false, "airplay-audio"},
        {"USBAudio", "USB DAC", false, "usb-symbol"},
        {"CarAudio", "Car", false, "car-audio"},
        {"BluetoothHFP", "Headset", false, "bluetooth"},
        {"BluetoothLE", "Buds", false, "bluetooth"},
        {"Speaker", "HDA Intel PCH", true, "iphonex"},
        {"Speaker", "HDA Intel PCH", false, "ios_device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.portType) + " " + c.portName);
        AudioRouteManager::Environment env;
        env.defaults = defaults;
        env.isNotchDevice = c.notch;
        // The notch flag is part of the environment given at creation, so each row needs its own
        // manager. The last two rows use the same port and differ in that flag alone.
        auto m = AudioRouteManager::newWithDelegate(delegate, env);
        setPort(c.portType, c.portName);
        EXPECT_EQ(m->imageNameForCurrentAudioRoute(), c.icon);
    }
    // These routes are not this device's, so their icon depends on the category and not on the
    // output port left by the table.
    auto route = [](std::uint64_t category) { return AudioOutputDeviceDescription::newWithName("r", category); };
    EXPECT_EQ(manager->imageNameForAudioRoute(route(0)), "vu-meter");
    EXPECT_EQ(manager->imageNameForAudioRoute(route(3)), "jukebox-tabbar");
    EXPECT_EQ(manager->imageNameForAudioRoute(route(4)), "google_cast_connected_tabbar");
    EXPECT_EQ(manager->imageNameForAudioRoute(route(5)), "");
}

// Repeating a state must not publish again: on, on, off, off gives two publications, not four.
// Each one makes observers go through the routes again.
TEST_F(AudioRouteManagerTest, TheJukeboxDetectorPublishesOnlyChanges) {
    int published = 0;
    auto token = jukeboxDetector->observe("availableDevices", [&](const platform::ObservedChange&) { ++published; });
    jukeboxDetector->setEnabled(true);
    jukeboxDetector->setEnabled(true);
    EXPECT_EQ(published, 1);
    ASSERT_EQ(jukeboxDetector->availableDevices().size(), 1u);
    const auto route = jukeboxDetector->availableDevices().front();
    EXPECT_EQ(route->name(), "Jukebox");
    EXPECT_EQ(route->detail(), "Subsonic Server");
    EXPECT_EQ(route->category(), kAudioPlayerCategoryJukebox);
    EXPECT_FALSE(route->canPlayNetRadio());
    jukeboxDetector->setEnabled(false);
    jukeboxDetector->setEnabled(false);
    EXPECT_EQ(published, 2);
    EXPECT_TRUE(jukeboxDetector->availableDevices().empty());
    jukeboxDetector->setEnabled(true);
    // The same route object has to return after the source was off, so that code comparing routes
    // by pointer still recognises it.
    EXPECT_EQ(jukeboxDetector->availableDevices().front(), route) << "the one route, kept";
}

}  // namespace
