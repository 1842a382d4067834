// What the application state does with the connectivity manager's reports: the new-media
// decision on the virtual clock, the Online report (user, licence, scan status), the offline
// switch of the play list, the forced offline modes with CarPlay, and the acceptance of a
// server's certificate.

#include "VerbsFixture.h"

#include "AudioPlayback/Playlists/OfflinePlaylistAdapter.h"
#include "Model/server/SubsonicUser.h"
#include "platform/foundation/Clock.h"

namespace tonaric::test {
namespace {

// Plain ints, as the application state takes its statuses. The same numbers stand bare in the
// wake-on-LAN table further down.
constexpr int kResolving = 3, kOffline = 1, kOnline = 12;

class ConnectivityReaction : public VerbsFixture {
protected:
    void SetUp() override {
        VerbsFixture::SetUp();
        auto& sv = state->connectivityServices();
        sv.syncPendingStarringChanges = [this](const auto& context, auto ended) {
            client->asked.push_back("starring");
            EXPECT_TRUE(context) << "synchronisation runs in a background context";
            ended(starringPending);
        };
        sv.syncPendingBookmarks = [this](const auto&, auto ended) {
            client->asked.push_back("bookmarks");
            ended(bookmarksPending);
        };
        sv.syncPendingScrobbles = [this](const auto& context, auto ended) {
            client->asked.push_back("plays");
            EXPECT_TRUE(context);
            ended(playsPending);
        };
        sv.serverConnectivityStatusChanged = [this](int status) { statuses.push_back(status); };
    }

    // The least a user record needs here: a name, and the jukebox role that one test reads back.
    // Handing it to the client turns its user request from unanswered to answered.
    std::shared_ptr<UserProtocol> someUser() {
        platform::Value dict;
        dict.set("username", "me");
        dict.set("jukeboxRole", true);
        return SubsonicUser::newSubsonicUserFromDict(dict);
    }

    // For tests that care how often something was asked and not what came between.
    int count(const std::string& call) const {
        return static_cast<int>(std::count(client->asked.begin(), client->asked.end(), call));
    }

    // Time stands still unless a test advances it, so 3599 s and 3600 s ago can be told apart
    // exactly.
    platform::ScopedVirtualClock clock;
    bool starringPending = false, bookmarksPending = false, playsPending = false;
    std::vector<int> statuses;
};

TEST_F(ConnectivityReaction, NewMediaDecisionTable) {
    online();
    // One owned playlist serves the whole table. Its modified flag is switched for each case, so a
    // playlist sync shows up where the case asks for it and nowhere else.
    auto mix = insert(AudioEntityTypePlaylist, "pl1", "Mix");
    mix->addParent(state->mediaPlaylistContainer());
    mix->setOwnedPlaylist(true);
    ASSERT_TRUE(save());

    // Every write-back step runs; one that sent something ends the check before the harvest.
    const std::vector<std::string> nothingPending = {"refreshPlaylists", "starring", "bookmarks", "plays"};
    // Takes its list by value, so the shared list of steps is not altered by the cases that add a
    // harvest to it.
    auto plus = [](std::vector<std::string> a, const std::string& b) {
        a.push_back(b);
        return a;
    };
    // One row sets the age of both harvests, whether indexing runs and which write-back has
    // something to send, then names the exact calls expected. Take "incremental due at 900 s": the
    // full harvest is 100 s old, so not due; the four steps run and send nothing; then
    // getUpdatedMedia follows. With starring pending, the same four steps run but the harvest is
    // left out.
    struct Case {
        const char* what;
        double fullAgo, incrementalAgo;  // seconds; negative: never
        bool indexing;
        const char* pending;  // "", "playlist", "starring", "bookmark", "plays"
        std::vector<std::string> asked;
    } cases[] = {
        {"never harvested", -1, -1, false, "", {"getMedia"}},
        {"just under both thresholds", 3599, 899, false, "", nothingPending},
        {"full harvest due at 3600 s", 3600, 10, false, "", {"getMedia"}},
        {"full harvest due while indexing", -1, -1, true, "starring", {}},
        {"incremental due at 900 s", 100, 900, false, "", plus(nothingPending, "getUpdatedMedia")},
        {"incremental never done", 100, -1, false, "", plus(nothingPending, "getUpdatedMedia")},
        {"modified playlist", 100, 1000, false, "playlist", {"syncPlaylist Mix", "refreshPlaylists", "starring", "bookmarks", "plays"}},
        {"starring changes", 100, 1000, false, "starring", nothingPending},
        {"bookmark changes", 100, 1000, false, "bookmark", nothingPending},
        {"plays made offline", 100, 1000, false, "plays", nothingPending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Read once for each case, so both ages are measured from the same instant.
        const auto now = platform::Date::now();
        server->setDate("timeOfFullMediaHarvest",
                        c.fullAgo < 0 ? std::nullopt : std::optional<platform::Date>(now.addingSeconds(-c.fullAgo)));
        server->setDate("timeOfIncrementalMediaHarvest", c.incrementalAgo < 0 ? std::nullopt
                                                                              : std::optional<platform::Date>(now.addingSeconds(-c.incrementalAgo)));
        // A running harvest suppresses the check altogether: the case with this set expects an
        // empty list although a full harvest is due and starring changes are waiting.
        server->setIndexingValue(c.indexing);
        const std::string pending = c.pending;
        mix->setFlag(AudioEntityFlagModifiedNeedServerSync, pending == "playlist");
        starringPending = pending == "starring";
        bookmarksPending = pending == "bookmark";
        playsPending = pending == "plays";
        client->asked.clear();
        // One client serves every case, so what it remembers of earlier refreshes is reset
        // together with its list.
        client->resetRefreshFlags();

        state->checkForNewMediaMaybe();
        EXPECT_EQ(client->asked, c.asked);
    }
}

// A player started once a day finds a full harvest due at every start: what was written
// offline still goes out, once that harvest is in; a harvest that failed is not followed.
TEST_F(ConnectivityReaction, AFullHarvestThatEndedTheCheckIsFollowedByTheWriteBacks) {
    online();
    playsPending = true;
    for (const bool harvested : {true, false}) {
        SCOPED_TRACE(harvested ? "the harvest came in" : "the harvest failed");
        // 4000 s is past the 3600 s limit, so both passes begin with a check that stops at the
        // full harvest.
        server->setDate("timeOfFullMediaHarvest", platform::Date::now().addingSeconds(-4000));
        server->setDate("timeOfIncrementalMediaHarvest", std::nullopt);
        client->asked.clear();
        client->resetRefreshFlags();
        state->checkForNewMediaMaybe();
        EXPECT_EQ(client->asked, std::vector<std::string>{"getMedia"});

        // The sole difference between the passes. Both get the same Begin and Finished
        // notifications, so the new date is what tells a harvest that came in from one that
        // failed.
        if (harvested) server->setDate("timeOfFullMediaHarvest", platform::Date::now());
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeBegin, 0);
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeFinished, 0);
        platform::RunLoop::main().runUntilIdle();
        // No getUpdatedMedia at the end, although an incremental harvest was never done: the
        // pending plays are sent, and that ends the follow-up check before its harvest.
        const std::vector<std::string> followed = {"getMedia", "refreshPlaylists", "starring", "bookmarks", "plays"};
        EXPECT_EQ(client->asked, harvested ? followed : std::vector<std::string>{"getMedia"});

        // Once only: a later harvest of its own is not followed by another check.
        client->asked.clear();
        // Without the follow-up being used up, each later harvest would start another check, which
        // could start a harvest in turn.
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeBegin, 0);
        MediaHarvesterNotification::sendNotificationWithType(MediaHarvesterNotificationTypeFinished, 0);
        platform::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(client->asked.empty());
    }
}

TEST_F(ConnectivityReaction, OnlineReportAsksForUserLicenceAndThenChecks) {
    online();
    // no user known and none comes: no check
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    // The licence does not depend on the user: it is asked for and kept even when the user request
    // brings nothing.
    EXPECT_EQ(client->asked, (std::vector<std::string>{"getUser", "getLicense"}));
    EXPECT_FALSE(state->user());
    EXPECT_TRUE(state->serverLicense());

    // the user arrives: exactly one check, and the licence is not asked again
    client->user = someUser();
    client->asked.clear();
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    // The client answers at once, so the check starts from within the user request and getMedia
    // comes straight after getUser. No harvest date is set, so the check asks for a full harvest.
    EXPECT_EQ(client->asked, (std::vector<std::string>{"getUser", "getMedia"}));
    ASSERT_TRUE(state->user());
    EXPECT_TRUE(state->userHasJukeboxRole());

    // a user already known: the check runs before the user request, once
    client->asked.clear();
    client->resetRefreshFlags();
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    // The order is now reversed, and the user's second arrival does not start another check.
    // Without that rule getMedia would stand in the list twice.
    EXPECT_EQ(client->asked, (std::vector<std::string>{"getMedia", "getUser"}));

    // other statuses stop a harvest; Resolving does nothing; every status reaches the messages
    client->asked.clear();
    state->connectivityManagerDidChangeServerStatus(kOnline, kResolving);
    state->connectivityManagerDidChangeServerStatus(kResolving, kOffline);
    // One cancel for two reports: it comes from going offline, while Resolving leaves a running
    // harvest alone.
    EXPECT_EQ(client->asked, std::vector<std::string>{"cancel"});
    EXPECT_EQ(statuses, (std::vector<int>{kOnline, kOnline, kOnline, kResolving, kOffline}));
}

// Without the account's record the library is not loaded: the state says why (the onboarding
// load screen ends with it instead of waiting), and the record's arrival clears it.
TEST_F(ConnectivityReaction, AServerThatNamesNoUserSaysWhyTheLibraryIsNotLoaded) {
    online();
    int heard = 0;
    // Counts changes as an observer sees them. The returned token is held for the length of the
    // test.
    auto watch = state->observe("lastHarvestProblem", [&](const platform::ObservedChange&) { ++heard; });
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    EXPECT_EQ(count("getMedia"), 0);
    ASSERT_TRUE(state->lastHarvestProblem());
    EXPECT_NE(state->lastHarvestProblem()->find("the server did not say who the user is"), std::string::npos)
        << *state->lastHarvestProblem();
    EXPECT_EQ(heard, 1);
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    // The second report ends in the same problem, and an unchanged text is not announced again.
    // Otherwise an observer would be told anew with each reconnection.
    EXPECT_EQ(heard, 1) << "told once while it stays the same";

    client->user = someUser();
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    EXPECT_EQ(count("getMedia"), 1);
    EXPECT_FALSE(state->lastHarvestProblem()) << "the load may begin";
    // Two notices in all: one when the problem was set, one when it was cleared. Clearing has to
    // be announced too, or a screen showing the reason would keep it.
    EXPECT_EQ(heard, 2);
}

TEST_F(ConnectivityReaction, AFailedLicenceIsAskedAgain) {
    online();
    client->licenseFails = true;
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    EXPECT_FALSE(state->serverLicense());
    client->licenseFails = false;
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    EXPECT_TRUE(state->serverLicense());
    // A failed request leaves no licence behind, and the missing licence is what makes the next
    // Online report ask again.
    EXPECT_EQ(count("getLicense"), 2);
}

TEST_F(ConnectivityReaction, ARunningScanDelaysTheCheck) {
    online();
    client->user = someUser();
    // At 3 the check goes on waiting and at 0 it may run. The value is read through the service
    // after the scan operation ends, so the test changes it between the two rounds.
    int scanStatus = 3;
    std::shared_ptr<platform::Operation> scan;
    // The operation is handed over without being started, so the test decides when the answer
    // comes in. Each Online report replaces it with a new one, and the later start() acts on the
    // latest.
    state->connectivityServices().updateScanStatus = [&] {
        scan = std::make_shared<platform::Operation>("scan");
        return scan;
    };
    state->connectivityServices().scanStatus = [&] { return scanStatus; };

    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    ASSERT_TRUE(scan);
    EXPECT_EQ(count("getMedia"), 0) << "waits for the scan";
    scan->start();  // ends still scanning
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(count("getMedia"), 0);

    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    // Set before the operation starts, because the state reads the scan status when it ends.
    scanStatus = 0;  // the scan ended (an error ends it the same way)
    scan->start();
    // The end of the operation reaches the state through the main run loop, so the check has not
    // run before the loop is drained.
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(count("getMedia"), 1);
}

TEST_F(ConnectivityReaction, OfflineSwitchReplacesTheListWithItsAdapterAndBack) {
    std::vector<AudioEntity::Ptr> t;
    auto a = album("al", 4, &t);
    // Two of the four tracks are cached, the first and the third. The offline list must hold just
    // these two, in their old order.
    t[0]->setCacheId("c0");
    t[2]->setCacheId("c2");
    int suspends = 0, resumes = 0, availability = 0;
    state->connectivityServices().suspendDownloads = [&](bool s) { ++(s ? suspends : resumes); };
    state->connectivityServices().updateOfflineAvailabilityForPlaylists = [&] { ++availability; };
    auto list = PlaylistFactory::playlistForAudioEntity(a);
    // The current track is a cached one, so it can stay current through the switch. Its index is 2
    // in the full list and 1 among the cached tracks, so the position has to be carried over by
    // track and not by number.
    list->setCurrentIndex(2);
    player->setPlaylist(list);
    bool effective = false;
    int notes = 0;
    // The mode is read inside the observer, so the test also shows that the new value is in place
    // by the time the notice goes out.
    auto token = state->observe("effectiveOfflineMode", [&](const platform::ObservedChange&) {
        ++notes;
        effective = state->effectiveOfflineMode();
    });

    state->connectivityManagerDidSetOfflineMode(true);
    ASSERT_TRUE(std::dynamic_pointer_cast<OfflinePlaylistAdapter>(player->list));
    EXPECT_EQ(ids(player->list->allItems()), (std::vector<std::string>{"al-0", "al-2"}));
    EXPECT_EQ(player->list->current(), t[2]);
    EXPECT_TRUE(state->offlineMode());
    EXPECT_TRUE(effective);
    EXPECT_TRUE(client->offlineMode());
    EXPECT_EQ(suspends, 1);
    EXPECT_EQ(availability, 1);

    state->connectivityManagerDidSetOfflineMode(true);  // unchanged: nothing is replaced again
    // The manager may repeat its report. Wrapping the list again would put an adapter around an
    // adapter, and coming back online could no longer restore the original.
    EXPECT_EQ(suspends, 1);

    state->connectivityManagerDidSetOfflineMode(false);
    // The very same list object comes back, not a copy of it, with its current track kept.
    EXPECT_EQ(player->list, list);
    EXPECT_EQ(list->current(), t[2]);
    EXPECT_FALSE(effective);
    EXPECT_FALSE(client->offlineMode());
    EXPECT_EQ(resumes, 1);
    // At least one notice for each direction. The exact number is left open, as a switch may be
    // announced more than once.
    EXPECT_GE(notes, 2);
}

TEST_F(ConnectivityReaction, OfflineTheAppsDownloadsHoldAndTheUpgradeRuleKnowsIt) {
    auto downloads = state->appDownloadManager();
    auto upgrade = state->cachedAudioUpgradeStrategy();
    // Both start out in the online state; otherwise the checks after the switch would prove
    // nothing.
    ASSERT_FALSE(downloads->isPaused());
    ASSERT_FALSE(upgrade->offlineMode());

    state->connectivityManagerDidSetOfflineMode(true);
    EXPECT_TRUE(downloads->isPaused());
    EXPECT_TRUE(upgrade->offlineMode());
    state->connectivityManagerDidSetOfflineMode(false);
    EXPECT_FALSE(downloads->isPaused());
    EXPECT_FALSE(upgrade->offlineMode());

    // The rule follows the effective mode, the user's forced offline mode included.
    state->setForcedOfflineMode(true);
    // No report from the manager is involved here: the user's switch alone has to reach the
    // upgrade rule.
    EXPECT_TRUE(upgrade->offlineMode());
    state->setForcedOfflineMode(false);
    EXPECT_FALSE(upgrade->offlineMode());
}

// The steps form one sequence on one state: each starts from what the step before left, so they
// cannot be reordered or run alone. The three flags in a row are what must hold after that step.
TEST_F(ConnectivityReaction, ForcedOfflineModesAndCarPlay) {
    struct Step {
        const char* what;
        std::function<void(ApplicationState&)> act;
        bool forced, carPlayOption, connected;
    };
    // These helpers return the action and do not perform it, so the table can be written out first
    // and run in the loop.
    auto setForced = [](bool v) { return [v](ApplicationState& s) { s.setForcedOfflineMode(v); }; };
    auto setOption = [](bool v) { return [v](ApplicationState& s) { s.setForcedOfflineModeForCarPlay(v); }; };
    auto carPlay = [](bool v) { return [v](ApplicationState& s) { s.audioRouteManagerDetectedCarPlayActive(v); }; };
    Step steps[] = {
        {"user forces offline", setForced(true), true, false, false},
        {"CarPlay option on while not in the car keeps the user's mode", setOption(true), true, true, false},
        {"user lifts it", setForced(false), false, true, false},
        {"option off and on again away from the car", setOption(false), false, false, false},
        {"...", setOption(true), false, true, false},
        {"CarPlay connects: forced", carPlay(true), true, true, true},
        {"CarPlay leaves: lifted", carPlay(false), false, true, false},
        {"a second disconnect does nothing", carPlay(false), false, true, false},
        {"option off, user forces, CarPlay comes and goes", setOption(false), false, false, false},
        {"...", setForced(true), true, false, false},
        {"...", carPlay(true), true, false, true},
        {"the user's mode survives the disconnect", carPlay(false), true, false, false},
        {"option on while in the car forces at once", setForced(false), false, false, false},
        {"...", carPlay(true), false, false, true},
        {"...", setOption(true), true, true, true},
    };
    std::vector<bool> carPlayReports;
    state->connectivityServices().remoteCommandsCarPlayActive = [&](bool a) { carPlayReports.push_back(a); };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*state);
        EXPECT_EQ(state->forcedOfflineMode(), step.forced);
        // The connection itself is online throughout, so the effective mode equals the forced one
        // at each step.
        EXPECT_EQ(state->effectiveOfflineMode(), step.forced);
        EXPECT_EQ(state->forcedOfflineModeForCarPlay(), step.carPlayOption);
        // The connect time doubles as the mark of being in the car: set on connecting, emptied on
        // leaving.
        EXPECT_EQ(state->carPlayConnectTime().has_value(), step.connected);
    }
    // One report for each of the six CarPlay steps, the repeated disconnect included: it changes
    // no mode but is still passed on to the remote commands.
    EXPECT_EQ(carPlayReports, (std::vector<bool>{true, false, false, true, false, true}));
    // the forced mode and the option live in the defaults
    auto again = start(defaults);
    EXPECT_TRUE(again->forcedOfflineMode());
    EXPECT_TRUE(again->forcedOfflineModeForCarPlay());
}

TEST_F(ConnectivityReaction, AnAcceptedCertificateIsPinnedAndSaved) {
    // 64 digits in upper case. The pin is stored in lower case, so keys that differ in case alone
    // compare equal afterwards.
    const std::string key(64, 'A');
    // Text that is no key changes neither the pin nor the permission. Granting the permission
    // alone would leave self-signed certificates allowed without one to hold them to.
    state->acceptServerCertificate("not a key");
    EXPECT_EQ(server->pinnedCertificateKeySha256(), "");
    EXPECT_FALSE(server->allowSelfSignedCertValue());

    state->acceptServerCertificate(key);
    // The save ends later, so the retry has to be waited for. Probing before the pin is stored
    // would meet the same refusal again.
    EXPECT_TRUE(pump([&] { return connectivity->retries == 1; })) << "probes again once saved";
    EXPECT_FALSE(main->hasChanges());
    EXPECT_EQ(server->pinnedCertificateKeySha256(), std::string(64, 'a'));
    EXPECT_TRUE(server->allowSelfSignedCertValue());

    // taking the permission back drops the pin with it
    state->connectivityManagerDidAllowInsecureCertificates(false);
    EXPECT_FALSE(server->allowSelfSignedCertValue());
    // A pin left behind would come back into force if the permission were granted again.
    EXPECT_EQ(server->pinnedCertificateKeySha256(), "");
}

}  // namespace
}  // namespace tonaric::test

namespace tonaric::test {
namespace {

// Takes over the setup and the virtual clock unchanged; the separate name groups the tests about
// the kind of network.
class NetworkReaction : public ConnectivityReaction {};

// The recording connectivity manager reports this network kind.
class KindConnectivity final : public ConnectivityManagerTarget {
public:
    // The number handed out as the connection status. In the tests below, 3 is treated as Wi-Fi
    // and 4 as cellular.
    int kind = 0;
    int retries = 0;
    int connectionStatus() const override { return kind; }
    std::optional<std::int64_t> connectedWifiBitRateLimit() const override { return std::nullopt; }
    void setMediaProvider(const std::shared_ptr<MediaProvider>&) override {}
    void retryServerConnection() override { ++retries; }
};

TEST_F(NetworkReaction, WakeOnLanFollowsStatusAndNetworkKind) {
    auto kinds = std::make_shared<KindConnectivity>();
    // Takes the place of the fixture's own manager, so the kind of network can be changed from one
    // case to the next.
    state->services().connectivityManager = kinds;
    std::vector<std::string> wakes;
    // Turns the two flags into one word per call. The Wi-Fi flag is left out when disabling, where
    // it makes no difference to the test.
    state->connectivityServices().wakeOnLan = [&](bool enable, bool wifi) {
        wakes.push_back(enable ? (wifi ? "wake wifi" : "wake cellular") : "disable");
    };
    // Statuses 1 and 11 wake when the option is on and the network is of kind 3 or 4; with kind 1
    // the same status disables. Status 12 disables as well, and 3 and 13 leave things as they are.
    // Status 6 disables even with the option off, whereas status 1 with the option off does
    // nothing.
    struct Case {
        int status;
        bool enabled;
        int kind;
        std::vector<std::string> wakes;
    } cases[] = {
        {1, true, 3, {"wake wifi"}},      {11, true, 4, {"wake cellular"}}, {1, true, 1, {"disable"}},
        {1, false, 3, {}},                {12, true, 3, {"disable"}},       {3, true, 3, {}},
        {13, true, 3, {}},                {6, false, 3, {"disable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << " enabled " << c.enabled << " kind " << c.kind);
        server->setValue("wakeOnLanEnabled", c.enabled);
        kinds->kind = c.kind;
        wakes.clear();
        state->updateWakeOnLanControllerWithServerStatus(kResolving, c.status);
        EXPECT_EQ(wakes, c.wakes);
    }

    // switching it on or off follows the same rule with the status as it is (unknown here)
    server->setValue("wakeOnLanEnabled", false);
    wakes.clear();
    state->setWakeOnLanEnabled(false);
    EXPECT_TRUE(wakes.empty()) << "unchanged: nothing";
    state->setWakeOnLanEnabled(true);
    EXPECT_TRUE(state->wakeOnLanEnabled());
    // The kind is still 3 from the last case, so a wake over Wi-Fi would have been possible. The
    // unknown status decides, and the result is "disable".
    EXPECT_EQ(wakes, std::vector<std::string>{"disable"});
}

TEST_F(NetworkReaction, WakeOnLanResults) {
    std::vector<std::string> shown;
    int cancels = 0;
    state->connectivityServices().showToast = [&](const std::string& text) { shown.push_back(text); };
    state->connectivityServices().cancelWakeOnLanRetry = [&] { ++cancels; };
    const auto start = platform::Date::now();

    // The arguments are the result, the number of the packet and the time of the first attempt.
    // Result 0 is a packet that went out.
    state->wakeOnLanControllerDidSendWolPacket(0, 1, start);
    EXPECT_EQ(shown, std::vector<std::string>{"Wake-on-LAN message sent"});
    EXPECT_EQ(cancels, 0) << "the first packet starts the retries";

    // The limit is counted from the start time passed in, not from the last packet, so the same
    // start is used for each call.
    clock.advance(std::chrono::seconds(301));
    state->wakeOnLanControllerDidSendWolPacket(0, 2, start);
    EXPECT_EQ(cancels, 1) << "301 s after the start the retries stop";

    state->wakeOnLanControllerDidSendWolPacket(2, 1, start);
    state->wakeOnLanControllerDidSendWolPacket(1, 1, start);
    state->wakeOnLanControllerDidSendWolPacket(3, 1, start);
    state->wakeOnLanControllerDidSendWolPacket(7, 1, start);
    // Four results but three toasts. Results 2 and 1 have texts of their own; of 3 and 7, one
    // shows a toast titled "Wake-on-LAN" and the other shows nothing.
    ASSERT_EQ(toasts->shown.size(), 3u);
    EXPECT_EQ(toasts->shown[0].subtitle, "Bad configuration");
    EXPECT_EQ(toasts->shown[1].subtitle, "Failed to send WOL message");
    EXPECT_EQ(toasts->shown[2].title, "Wake-on-LAN");
}

TEST_F(NetworkReaction, NetworkKindDecidesAppDownloadsAndCellularRedirectsAreSaved) {
    std::vector<bool> allowed;
    state->connectivityServices().enableAppDownloads = [&](bool on) { allowed.push_back(on); };
    // The earlier kind is 0 each time, so the decision is seen to rest on the new kind: 0, 1 and 2
    // forbid the downloads, 3 and 4 allow them.
    for (int kind : {0, 1, 2, 3, 4}) state->connectivityManagerDidChangeConnectionStatus(0, kind);
    EXPECT_EQ(allowed, (std::vector<bool>{false, false, false, true, true}));

    const int before = saves;
    state->connectivityManagerDidUpdateRedirectionInfo(server, "lan.example", 3);
    // A redirect found on kind 3 is not saved at once, while the one on kind 4 adds exactly one
    // save.
    EXPECT_EQ(saves, before);
    state->connectivityManagerDidUpdateRedirectionInfo(server, "wan.example", 4);
    EXPECT_EQ(saves, before + 1);
}

}  // namespace
}  // namespace tonaric::test

namespace tonaric::test {
namespace {

// The manager reports Online before it lifts its offline mode; coming back from offline, the
// user request and the new-media check must not be refused as offline.
TEST_F(ConnectivityReaction, BackFromOfflineTheOnlineReportStillChecks) {
    online();
    client->user = someUser();
    state->connectivityManagerDidSetOfflineMode(true);
    // Empties the list after the offline switch, so what follows belongs to the Online report
    // alone.
    client->asked.clear();
    state->connectivityManagerDidChangeServerStatus(kResolving, kOnline);
    // The state leaves its offline mode on the Online report itself, before the manager says so.
    // Had it waited, the requests listed next would have been turned away.
    EXPECT_FALSE(state->offlineMode());
    EXPECT_EQ(client->asked, (std::vector<std::string>{"getUser", "getMedia", "getLicense"}));
    state->connectivityManagerDidSetOfflineMode(false);
    // The manager's own report comes late and finds the mode already lifted, so it must not start
    // a second check.
    EXPECT_EQ(count("getMedia"), 1);
}

}  // namespace
}  // namespace tonaric::test

namespace tonaric::test {
namespace {

TEST_F(ConnectivityReaction, ModifiedPlaylistsAreSyncedDeletedOrDroppedLocally) {
    online();
    auto container = state->mediaPlaylistContainer();
    // Builds a playlist in the state's container, with owner and flags chosen by the caller. The
    // four that follow cover one outcome each: synced, deleted on the server, dropped locally, and
    // left alone because it belongs to someone else.
    auto playlist = [&](const std::string& id, const std::string& name, bool owned, std::int32_t flags) {
        auto p = insert(AudioEntityTypePlaylist, id, name);
        p->addParent(container);
        p->setOwnedPlaylist(owned);
        p->setFlag(flags, true);
        return p;
    };
    playlist("pl1", "Mix", true, AudioEntityFlagModifiedNeedServerSync);
    playlist("pl2", "Gone", true, AudioEntityFlagDeletedNeedServerSync);
    // The empty id marks a playlist without a counterpart on the server. There is nothing to ask
    // the server for, so the record can be removed right here.
    auto local = playlist("", "Local", true, AudioEntityFlagPendingDeletion);
    playlist("pl4", "Theirs", false, AudioEntityFlagModifiedNeedServerSync);
    ASSERT_TRUE(save());
    int scrobbles = 0;
    state->connectivityServices().syncPendingScrobbles = [&](const auto& context, auto ended) {
        EXPECT_TRUE(context);
        ++scrobbles;
        ended(true);
    };

    // offline nothing is sent
    state->connectivityManagerDidSetOfflineMode(true);
    client->asked.clear();
    // False means that nothing was sent. The flags stay on the playlists, so the same changes are
    // still waiting once the state is online again.
    EXPECT_FALSE(state->syncModifiedPlaylists());
    EXPECT_TRUE(client->asked.empty());
    state->connectivityManagerDidSetOfflineMode(false);

    client->asked.clear();
    client->resetRefreshFlags();
    state->syncTaskWhenBackgrounded();
    auto asked = client->asked;
    // Which playlist is handled first is not part of the promise, so the calls are compared in
    // sorted order. Starring and bookmarks would show up here if the background task ran them; it
    // does not.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"deletePlaylist pl2", "refreshPlaylists", "syncPlaylist Mix"}));
    EXPECT_TRUE(local->isDeleted()) << "a playlist the server never had goes at once";
    EXPECT_FALSE(main->hasChanges()) << "and the deletion is saved";
    EXPECT_EQ(scrobbles, 1);
}

}  // namespace
}  // namespace tonaric::test

namespace tonaric::test {
namespace {

TEST_F(ConnectivityReaction, GoingOfflineRecountsWhichPlaylistsPlayOffline) {
    auto cached = insert(AudioEntityTypeTrack, "t1");
    cached->addParent(state->tracksRoot());
    // The track that counts as playable offline. The other one has no count at all and must be
    // taken as not available.
    cached->setOfflineAvailabilityCountValue(-1);
    insert(AudioEntityTypeTrack, "t2")->addParent(state->tracksRoot());  // streamed only, count never set
    auto playlist = [&](const std::string& id, const std::string& csv, bool loaded, std::int32_t count) {
        auto p = insert(AudioEntityTypePlaylist, id);
        p->addParent(state->mediaPlaylistContainer());
        p->setChildIdsCSV(csv);
        p->setFullyLoadedValue(loaded);
        p->setOfflineAvailabilityCountValue(count);
        return p;
    };
    // Both loaded playlists start with a count that is wrong on purpose. The first goes from 0 to
    // 1 for its one cached track, the second from 1 to 0, so an unchanged value cannot pass for a
    // recount.
    auto withCached = playlist("pl1", "t2,t1", true, 0);
    auto streamedOnly = playlist("pl2", "t2", true, 1);
    auto notLoaded = playlist("pl3", "t2", false, 5);
    ASSERT_TRUE(save());

    state->connectivityManagerDidSetOfflineMode(true);
    // The recount finishes some time after the switch, so it is waited for. The playlist that is
    // not loaded is checked after that, when a wrong recount would have had its chance to show.
    ASSERT_TRUE(pump([&] {
        return withCached->offlineAvailabilityCountValue() == 1 && streamedOnly->offlineAvailabilityCountValue() == 0;
    })) << withCached->offlineAvailabilityCountValue() << " " << streamedOnly->offlineAvailabilityCountValue();
    EXPECT_EQ(notLoaded->offlineAvailabilityCountValue(), 5) << "a playlist not loaded keeps its count";
    state->connectivityManagerDidSetOfflineMode(false);
}

}  // namespace
}  // namespace tonaric::test
