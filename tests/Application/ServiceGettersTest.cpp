// The controller getters of the application state: which exist before any server, the
// conditions that keep them nil until they hold, what each is given when it is made, the
// cache check after a harvest, and the selected server's pinned certificate.
#include <gtest/gtest.h>

#include "Application/AudioRoutes.h"

#include "Application/BookmarkController.h"
#include "Application/MediaFilter.h"
#include "Application/NullControllers.h"
#include "Application/RadioStationsControllerService.h"
#include "Application/ServerConnectivityErrorHandler.h"
#include "Application/UITweaks.h"
#include "RadioDirectory/RadioBrowser/RadioBrowserRepository.h"
#include "AudioEqualizer/EqualizerManager.h"
#include "Model/server/ServerCapabilities.h"
#include "ServerFixture.h"
#include "platform/net/ServerTrust.h"

namespace tonaric {
namespace {

using test::RecordingPlayer;
using test::ServerFixture;

// A server client whose capabilities and song loads the test controls.
class ScriptedClient final : public MediaHarvesterBase {
public:
    explicit ScriptedClient(ProviderPtr p) : MediaHarvesterBase(std::move(p)) {}
    // Read on every call of serverCapabilities(), so a test can replace it and turn a running
    // client into one for a newer or older server.
    SubsonicServerCapabilities::Ptr caps;
    // One entry per request, holding the ids asked for together, so both the number of loads and
    // their grouping can be compared.
    std::vector<std::vector<std::string>> songLoads;
    std::shared_ptr<ServerCapabilityProtocol> serverCapabilities() override { return caps; }

protected:
    // Completes before returning, with an empty value and no error, and has no operation to hand
    // back. The completion may be empty and is checked first.
    OperationPtr impl_loadSongs(const std::vector<std::string>& ids, ResultCompletion c) override {
        songLoads.push_back(ids);
        if (c) c(platform::Value(), std::nullopt);
        return nullptr;
    }
};

// A check that reports, per run, the next list of tracks the test gave it.
class ScriptedCheck final : public CacheConsistencyCheck {
public:
    // Used up from the front, one list per run. Once none is left, a run reports no tracks, which
    // ends any repetition.
    std::vector<std::vector<std::string>> answers;
    // Filter changes and runs share one list, so their order can be checked too.
    std::vector<std::string> calls;
    void setTrackUrlFilter(const std::string& a) override { calls.push_back("filter " + a); }
    void checkWithCompletion(Completion c) override {
        calls.push_back("check");
        std::vector<std::string> answer;
        if (!answers.empty()) {
            answer = answers.front();
            // The answer is copied and removed before the completion is called. The completion may
            // start another check from inside, and that run must find the next answer, not the
            // same one again.
            answers.erase(answers.begin());
        }
        c(*this, answer);
    }
};

// A local player that keeps what the state hands it. The other overrides do nothing or return
// fixed values, which leaves the tests to look at the wiring alone.
class PlayerWithServices final : public AudioPlayerTarget {
public:
    std::shared_ptr<PlayerScrobbler> scrobbler;
    std::shared_ptr<PlayerBookmarker> bookmarker;
    // Keeps every equalizer it was given, null included, because a null is how the player learns
    // that equalizing is off.
    std::vector<std::shared_ptr<Equalizer>> equalizers;
    // The category of the local player's route.
    int category() const override { return 1; }
    bool isPlaying() const override { return false; }
    void setPlayedSecondsUpdateInterval(double) override {}
    void clearPlaylist() override {}
    void stop() override {}
    bool crossFadeSupported() const override { return true; }
    bool crossFade() const override { return false; }
    void setCrossFade(bool) override {}
    void setCrossFadeDuration(double) override {}
    void setPlaybackRate(float) override {}
    void setScrobbler(const std::shared_ptr<PlayerScrobbler>& s) override { scrobbler = s; }
    void setBookmarker(const std::shared_ptr<PlayerBookmarker>& b) override { bookmarker = b; }
    void setEqualizer(const std::shared_ptr<Equalizer>& e) override { equalizers.push_back(e); }
};

class ServiceGetters : public ServerFixture {
protected:
    // Starts a state whose server client and local player are the doubles above. Both factories
    // are in place before any server is loaded, so the first use of either getter already gets the
    // double.
    std::shared_ptr<ApplicationState> startWithClient() {
        auto s = startWithServices();
        s->services().makeMediaHarvester = [this](const MediaProvider::Ptr& p) {
            client = std::make_shared<ScriptedClient>(p);
            // The capabilities are copied over when the client is made. To change them afterwards
            // a test has to set client->caps, as a new value in the fixture reaches only the next
            // client.
            client->caps = caps;
            return client;
        };
        s->services().makeIosAudioPlayer = [this] { return player; };
        return s;
    }
    // The capabilities of an old server, without artist information; tests that need more replace
    // them on the client.
    SubsonicServerCapabilities::Ptr caps = SubsonicServerCapabilities::subsonic47();
    // Null until the state first makes a harvester, and replaced whenever it makes another one.
    std::shared_ptr<ScriptedClient> client;
    std::shared_ptr<PlayerWithServices> player = std::make_shared<PlayerWithServices>();
};

// The second column says whether the getter should deliver something, the third calls it. Braced
// initializers are evaluated in order, so all getters have run, from the top down, before the
// first comparison.
TEST_F(ServiceGetters, BeforeAnyServerOnlyTheServerlessOnesExist) {
    auto s = startWithServices();
    struct Case {
        const char* name;
        bool exists;
        bool made;
    } cases[] = {
        {"audioPlayer", false, s->audioPlayer() != nullptr},
        {"iosAudioPlayer", false, s->iosAudioPlayer() != nullptr},
        {"mediaHarvester", false, s->mediaHarvester() != nullptr},
        {"scrobbleController", false, s->scrobbleController() != nullptr},
        {"bookmarkController", false, s->bookmarkController() != nullptr},
        {"serverScanController", false, s->serverScanController() != nullptr},
        {"radioStationsController", false, s->radioStationsController() != nullptr},
        {"artistInfoController", false, s->artistInfoController() != nullptr},
        {"albumInfoController", false, s->albumInfoController() != nullptr},
        {"subsonicJukeboxController", false, s->subsonicJukeboxController() != nullptr},
        {"playQueueState", true, s->playQueueState() != nullptr},
        {"downloadManager", true, s->downloadManager() != nullptr},
        {"starringController", true, s->starringController() != nullptr},
        {"mediaFilter", true, s->mediaFilter() != nullptr},
        {"themeManager", true, s->themeManager() != nullptr},
        {"equalizerManager", true, s->equalizerManager() != nullptr},
        {"knownWifiNetworks", true, s->knownWifiNetworks() != nullptr},
        {"appStoreInfo", true, s->appStoreInfo() != nullptr},
        {"tipJarController", true, s->tipJarController() != nullptr},
        {"tipsAndTricksManager", true, s->tipsAndTricksManager() != nullptr},
        {"carPlayController", true, s->carPlayController() != nullptr},
        {"chromeCastController", true, s->chromeCastController() != nullptr},
        {"subsonicJukeboxDeviceDetector", true, s->subsonicJukeboxDeviceDetector() != nullptr},
        {"deepLinkHandler", true, s->deepLinkHandler() != nullptr},
        {"quickActionsManager", true, s->quickActionsManager() != nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(c.made, c.exists) << c.name;
    // the readiness of deep links: no server yet
    ASSERT_FALSE(deepLinks->values.empty());
    EXPECT_FALSE(deepLinks->values.back());
}

TEST_F(ServiceGetters, TheConnectivityMessagesAreMadeOnceAndFollowTheOfflineMessageTweak) {
    auto s = startWithServices();
    // The hooks are static and carry tweak changes to the state. Without them, a change would be
    // stored but not reach the handler made earlier.
    UITweaks::setHooks(s);
    struct HooksReset {
        // A destructor does the reset, so it also happens when an ASSERT leaves the test early.
        ~HooksReset() { UITweaks::setHooks(nullptr); }
    } resetHooks;
    // Set before the handler exists, so the first check is about the value it is made with; the
    // later ones are about changes passed on to it.
    s->tweaks()->setOfflineMessageMode(1);
    auto messages = s->serverConnectivityErrorDelegate();
    ASSERT_TRUE(messages);
    EXPECT_EQ(s->serverConnectivityErrorDelegate(), messages) << "one handler for the life of the state";
    EXPECT_TRUE(messages->shouldAutoDismissOfflineMessage()) << "made with the tweak's value";
    s->tweaks()->setOfflineMessageMode(2);
    EXPECT_FALSE(messages->shouldAutoDismissOfflineMessage()) << "only mode 1 dismisses by itself";
    s->tweaks()->setOfflineMessageMode(1);
    EXPECT_TRUE(messages->shouldAutoDismissOfflineMessage());

    // The state's status reports reach it: offline becomes the toast.
    s->connectivityManagerDidChangeServerStatus(ServerStatusResolving, ServerStatusOffline);
    // An ASSERT, since back() on an empty list would be undefined.
    ASSERT_FALSE(toasts->shown.empty());
    EXPECT_EQ(toasts->shown.back().subtitle, "Server is offline.");
    // The handler also remembers the status it has presented, not just the toast it caused.
    EXPECT_EQ(messages->presentedServerStatus(), static_cast<std::uint64_t>(ServerStatusOffline));
}

// A getter that returned null has not settled the matter: the condition is looked at again on the
// next call, against the same running client.
TEST_F(ServiceGetters, ConditionsAreCheckedAgainOnEveryCall) {
    addServer("A", "http://a.example/", "u", true);
    auto s = startWithClient();
    s->loadSelectedMediaProvider();
    ASSERT_TRUE(s->mediaHarvester());
    EXPECT_EQ(s->artistInfoController(), nullptr) << "an old server has no artist information";
    EXPECT_EQ(s->albumInfoController(), nullptr);
    // Changes the capabilities of the client already in use. No server is selected again, so the
    // controller can only appear because the getter asks once more.
    client->caps = SubsonicServerCapabilities::subsonic614();
    ASSERT_TRUE(client->caps->artistInfo());
    auto info = s->artistInfoController();
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->className(), "ArtistInfoController");
    EXPECT_EQ(s->artistInfoController(), info) << "kept";

    // the radio controller follows the capability and the role on every call
    auto radio = std::dynamic_pointer_cast<RadioStationsControllerService>(s->radioStationsController());
    ASSERT_NE(radio, nullptr);
    // The controller works through the very harvester the state hands out, not through a client of
    // its own.
    EXPECT_EQ(radio->controller->serverInterface(), s->mediaHarvester());
    EXPECT_TRUE(radio->controller->serverRadioApiAvailable());
    // The capability and the admin role are separate conditions, and the server offering the radio
    // calls does not grant the role.
    EXPECT_FALSE(radio->controller->userHasRadioAdminRole());
    client->caps = SubsonicServerCapabilities::subsonic47();
    // The call itself is what refreshes the flag. Unlike the artist controller's getter before the
    // upgrade, it keeps returning the same object and only marks the server's radio calls as
    // unavailable.
    EXPECT_EQ(s->radioStationsController(), radio);
    EXPECT_FALSE(radio->controller->serverRadioApiAvailable());

    // jukebox: the setting and a server client
    s->setSubsonicJukeboxEnabled(false);
    // Turning the setting off hides the controller although a server client exists; turning it on
    // again is enough to get one.
    EXPECT_EQ(s->subsonicJukeboxController(), nullptr);
    s->setSubsonicJukeboxEnabled(true);
    EXPECT_NE(s->subsonicJukeboxController(), nullptr);
}

TEST_F(ServiceGetters, TheLocalPlayerIsMadeWithItsScrobblerBookmarkerAndEqualizer) {
    addServer("A", "http://a.example/", "u", true);
    auto s = startWithClient();
    // Both values are set before the player and its bookmark controller are made, so this covers
    // what they start with. Changes to a running controller have a test of their own.
    s->tweaks()->setAutoBookmarking(true);
    s->tweaks()->setAutoBookmarkDurationMinimum(300);
    s->loadSelectedMediaProvider();
    // The first call makes the player and, along with it, attaches its scrobbler, bookmarker and
    // equalizer.
    ASSERT_EQ(s->audioPlayer(), player);

    auto bookmarks = s->bookmarkController();
    ASSERT_NE(bookmarks, nullptr);
    // The player and the state share one controller, so a change made through the state also
    // applies to playback.
    EXPECT_EQ(player->bookmarker, bookmarks);
    auto controller = std::dynamic_pointer_cast<BookmarkController>(bookmarks);
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->autoBookmarking());
    EXPECT_EQ(controller->autoBookmarkDurationMinimum(), 300);
    ASSERT_NE(player->scrobbler, nullptr) << "scrobbling is on by default";
    EXPECT_EQ(player->scrobbler, s->scrobbleController());

    auto eq = s->equalizerManager();
    ASSERT_NE(eq, nullptr);
    // Exactly one entry, and it is null: the player is told once that there is no equalizer,
    // instead of not being told at all.
    ASSERT_EQ(player->equalizers, (std::vector<std::shared_ptr<Equalizer>>{nullptr})) << "off until switched on";
    // The preset is found by its lower-case name, while its display name is "Rock".
    auto rock = eq->activateEqualizerNamed("rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->name(), "Rock");
    EXPECT_EQ(player->equalizers.back(), rock) << "each change of the preset in force reaches the player";
    // Switched off through the inner manager and not through the state, and the player is still
    // told with a null.
    eq->manager()->setEqualizerEnabled(false);
    EXPECT_EQ(player->equalizers.back(), nullptr);

    // a server switch drops the bookmark controller; the player keeps the old one until the
    // new one is made
    auto b = addServer("B", "http://b.example/", "u");
    s->setSelectedMediaProvider(b);
    // The old controller may still be in use by the player at this point, so it has to stay valid
    // after the state has let go of it.
    EXPECT_EQ(player->bookmarker, bookmarks);
    // This getter call is what makes the new controller and hands it to the player.
    auto next = s->bookmarkController();
    EXPECT_NE(next, bookmarks);
    EXPECT_EQ(player->bookmarker, next);
}

// Here the controller already runs when the settings change, so the values have to travel through
// the hooks and not through its construction.
TEST_F(ServiceGetters, ChangedAutomaticBookmarkSettingsReachTheRunningBookmarkController) {
    addServer("A", "http://a.example/", "u", true);
    auto s = startWithClient();
    s->tweaks()->setAutoBookmarking(true);
    s->tweaks()->setAutoBookmarkDurationMinimum(300);
    s->loadSelectedMediaProvider();
    auto controller = std::dynamic_pointer_cast<BookmarkController>(s->bookmarkController());
    ASSERT_NE(controller, nullptr);
    // Installed after the controller has been made, so the changes below are the first ones to
    // come this way.
    UITweaks::setHooks(s);

    s->tweaks()->setAutoBookmarking(false);
    EXPECT_FALSE(controller->autoBookmarking());
    s->tweaks()->setAutoBookmarkDurationMinimum(120);
    EXPECT_EQ(controller->autoBookmarkDurationMinimum(), 120);
    s->tweaks()->setAutoBookmarking(true);
    EXPECT_TRUE(controller->autoBookmarking());
    // Switching automatic bookmarks off and on does not put the minimum duration back to 300.
    EXPECT_EQ(controller->autoBookmarkDurationMinimum(), 120);
}

// The radio directory the screens show is the process-wide one, with or without a server, and
// the application state holds no reference of its own to it.
TEST_F(ServiceGetters, TheRadioStationRepositoryIsTheProcessWideDirectory) {
    auto s = startWithClient();
    const auto shared = RadioBrowserRepository::sharedInstance();
    // Includes the reference held by the local variable above. The count is compared with this
    // later, so any reference kept by the state would show up as a higher number.
    const long held = shared.use_count();
    EXPECT_EQ(s->radioStationRepository(), shared) << "before a server is selected";
    addServer("A", "http://a.example/", "u", true);
    s->loadSelectedMediaProvider();
    EXPECT_EQ(s->radioStationRepository(), shared);
    EXPECT_EQ(shared.use_count(), held) << "nothing is stored";
}

TEST_F(ServiceGetters, NoScrobblerWhileBothScrobbleSettingsAreOff) {
    addServer("A", "http://a.example/", "u", true);
    auto s = startWithClient();
    // Either of the two settings is enough to call for a scrobbler, so both are turned off, and
    // before the player is made.
    s->setScrobbleNowPlaying(false);
    s->setScrobbleEnabled(false);
    s->loadSelectedMediaProvider();
    ASSERT_EQ(s->audioPlayer(), player);
    EXPECT_EQ(player->scrobbler, nullptr);
    // The player exists by now, so the scrobbler has to be made and handed over by the setter; no
    // getter is called in between.
    s->setScrobbleEnabled(true);
    ASSERT_NE(player->scrobbler, nullptr) << "turning one on makes it and hands it to the local player";
    EXPECT_EQ(player->scrobbler, s->scrobbleController());
}

// Goes through the four combinations of the two output settings. Each enabled output adds one
// detector to the route manager, so the count goes from 0 to 2.
TEST_F(ServiceGetters, RouteDetectorsFollowTheOutputSettings) {
    struct Case {
        bool cast, jukebox;
        std::size_t detectors;
    } cases[] = {{true, true, 2}, {false, true, 1}, {false, false, 0}, {true, false, 1}};
    for (const auto& c : cases) {
        // A new state for each row, because the detectors are added when the route manager is made
        // and a manager from an earlier row would keep its old ones.
        auto s = start();
        s->setChromeCastEnabled(c.cast);
        s->setSubsonicJukeboxEnabled(c.jukebox);
        struct Routes final : AudioRouteSettingsTarget {
            std::vector<std::shared_ptr<EnabledTarget>> detectors;
            void setConnectToLastUsedAudioRoute(bool) override {}
            void addAudioRouteDetector(const std::shared_ptr<EnabledTarget>& d) override { detectors.push_back(d); }
        };
        auto routes = std::make_shared<Routes>();
        s->services().makeAudioRouteManager = [&] { return routes; };
        // The first call builds the manager and registers the detectors with it. The settings and
        // the factory therefore have to be in place before this line.
        ASSERT_EQ(s->audioRouteManager(), routes);
        EXPECT_EQ(routes->detectors.size(), c.detectors) << c.cast << c.jukebox;
        if (c.cast) {
            auto cast = std::dynamic_pointer_cast<ChromeCastControllerTarget>(s->chromeCastController());
            ASSERT_NE(cast, nullptr);
            EXPECT_TRUE(cast->controller()->enabled());
            // The controller itself is the source of the routes the manager sees.
            EXPECT_EQ(cast->routeSource(), cast->controller());
        }
        if (c.jukebox) {
            auto detector = std::dynamic_pointer_cast<JukeboxDetectorTarget>(s->subsonicJukeboxDeviceDetector());
            ASSERT_NE(detector, nullptr);
            // The order holds with both outputs on; with the jukebox alone it is the only entry.
            EXPECT_EQ(routes->detectors.front(), detector) << "the jukebox is added first";
            EXPECT_FALSE(detector->detector()->enabled()) << "no user record yet";
            EXPECT_TRUE(detector->detector()->availableDevices().empty());
        }
    }
}

TEST_F(ServiceGetters, CastRoutesComeFromTheUsersDeviceList) {
    auto s = start();
    // The list holds two entries and only the first has a host. It is stored before the controller
    // is asked for, so the controller finds it already there.
    defaults->set(kChromeCastDevicesKey,
                  platform::Value::array({platform::Value::dictionary({{"name", "Kitchen speaker"}, {"host", "127.0.0.1"},
                                                                        {"port", 9}, {"id", "kitchen"}}),
                                          platform::Value::dictionary({{"name", "no address"}})}));
    auto cast = std::dynamic_pointer_cast<ChromeCastControllerTarget>(s->chromeCastController());
    ASSERT_NE(cast, nullptr);
    auto routes = cast->controller()->availableDevices();
    ASSERT_EQ(routes.size(), 1u) << "an entry without a host is no device";
    EXPECT_EQ(routes[0]->name(), "Kitchen speaker");
    EXPECT_EQ(routes[0]->uniqueID(), "kitchen");
    EXPECT_EQ(routes[0]->category(), kAudioPlayerCategoryGoogleCast);
    // Forced offline mode switches off the controller that already exists, without it being
    // fetched again.
    s->setForcedOfflineMode(true);
    EXPECT_FALSE(cast->controller()->enabled()) << "no Cast routes while offline";
}

TEST_F(ServiceGetters, MediaFilterFocusAndQuickActions) {
    auto a = addServer("A", "http://a.example/", "u", true);
    auto s = startWithServices();
    s->loadSelectedMediaProvider();
    auto folders = s->mediaFolders();
    ASSERT_NE(folders, nullptr);
    std::vector<AudioEntity::Ptr> focused;
    // Installed before the media filter is asked for, and it records null as well, since clearing
    // the focus has to be passed on too.
    s->services().focusMediaFolderSink = [&](const AudioEntity::Ptr& f) { focused.push_back(f); };
    auto& ctx = *MediaDB::sharedDB().mainThreadContext();
    createMediaFolder(ctx, platform::Value("1"), folders);
    auto two = createMediaFolder(ctx, platform::Value("2"), folders);
    // The count is set by hand to match the two folders created above.
    folders->setChildCountValue(2);
    auto filter = std::dynamic_pointer_cast<MediaFilter>(s->mediaFilter());
    ASSERT_NE(filter, nullptr);
    // The filter works on the same container the state hands out, so the folders added here are
    // the ones it can focus.
    EXPECT_EQ(filter->mediaFoldersContainer(), folders);
    filter->setFocusMediaFolder(two);
    filter->setFocusMediaFolder(nullptr);
    EXPECT_EQ(focused, (std::vector<AudioEntity::Ptr>{two, nullptr})) << "every focus reaches the repository";

    auto actions = std::dynamic_pointer_cast<NullQuickActions>(s->quickActionsManager());
    ASSERT_NE(actions, nullptr);
    // The deep link handler is given before the default actions are set up, so the actions have
    // somewhere to lead from the start.
    EXPECT_EQ(actions->calls, (std::vector<std::string>{"deepLinkHandler", "setupDefaultActionsIfNeeded"}));
    s->quickActionsManager();
    EXPECT_EQ(actions->calls.size(), 2u) << "set up once";
}

// The end of a harvest starts a check of the cache. Tracks it reports are loaded from the server
// and the check runs again, but the second result does not cause another load. In the second row
// t1 and t2 are loaded, the next run still reports t2, and it stops there.
TEST_F(ServiceGetters, AHarvestEndChecksTheCacheAndReloadsOrphanedTracks) {
    addServer("A", "http://a.example/", "u", true);
    struct Case {
        std::vector<std::vector<std::string>> answers;
        std::vector<std::vector<std::string>> loads;
        std::vector<std::string> calls;
    } cases[] = {
        {{{}}, {}, {"filter http://a.example/", "check"}},
        {{{"t1", "t2"}, {"t2"}}, {{"t1", "t2"}}, {"filter http://a.example/", "check", "check"}},
    };
    for (const auto& c : cases) {
        auto s = startWithClient();
        s->loadSelectedMediaProvider();
        auto check = std::make_shared<ScriptedCheck>();
        check->answers = c.answers;
        // Replaced before a notification is sent, so the state finds the scripted check when it
        // first needs one.
        s->services().controllers.cacheConsistencyChecker = [&] { return check; };
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeBegin, 0);
        // Notifications take effect on the main loop, so it has to run dry before the absence of
        // calls means anything.
        platform::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(check->calls.empty());
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeFinished, 0);
        platform::RunLoop::main().runUntilIdle();
        // The filter is set once, with the selected server's address, and is not repeated before
        // the second check.
        EXPECT_EQ(check->calls, c.calls);
        // Both ids go out in one request. The load double completes at once, so the second check
        // has already run by this time.
        EXPECT_EQ(client->songLoads, c.loads);
    }
}

TEST_F(ServiceGetters, TheSelectedServersPinnedKeyReachesTheStreams) {
    // 64 characters is the length of a SHA-256 value written in hexadecimal.
    const std::string pin(64, 'a');
    auto pinned = addServer("P", "https://pinned.example:8443/", "u");
    auto plain = addServer("Q", "https://plain.example/", "u");
    // Only P gets a pin. Q stays without one, so the switch further down has to end with no pin in
    // force for either server.
    main->performAndWait([&] {
        pinned->setAllowSelfSignedCertValue(true);
        pinned->setPinnedCertificateKeySha256(pin);
    });
    auto s = startWithServices();
    s->setSelectedMediaProvider(pinned);
    // The lookup goes by address, in a table outside the state, so streams opened elsewhere get
    // the same key. The path and the query do not matter.
    EXPECT_EQ(platform::net::trustForUrl("https://pinned.example:8443/rest/stream.view?id=1").pinnedKeySha256, pin);
    // The port is the same and the host differs, so a matching port does not carry the pin over.
    EXPECT_FALSE(platform::net::trustForUrl("https://other.example:8443/x").isPinned()) << "only that origin";

    // a key accepted later applies at once
    const std::string renewed(64, 'b');
    // The record is edited while its server is selected, and no new selection follows; the state
    // has to notice the change itself.
    main->performAndWait([&] { pinned->setPinnedCertificateKeySha256(renewed); });
    EXPECT_EQ(platform::net::trustForUrl("https://pinned.example:8443/x").pinnedKeySha256, renewed);

    s->setSelectedMediaProvider(plain);
    // Leaving the server also removes its pin. The key remains on P's record but no longer applies
    // to connections.
    EXPECT_FALSE(platform::net::trustForUrl("https://pinned.example:8443/x").isPinned());
    EXPECT_FALSE(platform::net::trustForUrl("https://plain.example/x").isPinned());
}

}  // namespace
}  // namespace tonaric
