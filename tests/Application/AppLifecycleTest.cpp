// The app delegate's chores at each change of the application's state, the first screen's
// decision and the screen-sleep modes, on the virtual clock.
#include <gtest/gtest.h>

#include "Application/AppDelegate.h"
#include "Application/AppUseTracker.h"
#include "Application/InitializationController.h"
#include "Application/ScreenSleepController.h"
#include "ApplicationStateFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric::test {
namespace {

using platform::NotificationCenter;

// Writes into the test's own log, so its calls can be checked in order with the delegate's other
// chores. The log is borrowed and must outlive the janitor.
class Janitor final : public DatabaseJanitorTarget {
public:
    std::vector<std::string>* log;
    explicit Janitor(std::vector<std::string>* l) : log(l) {}
    void executeCleanupTasks() override { log->push_back("janitor.execute"); }
    void cancelCleanupTasks() override { log->push_back("janitor.cancel"); }
};

class FakePlayer final : public AudioPlayerTarget {
public:
    // The termination test treats category 1 as the local player, the one that gets paused; 4
    // stands for a player that does not.
    int cat = 1;
    bool playing = false;
    int category() const override { return cat; }
    bool isPlaying() const override { return playing; }
    void setPlayedSecondsUpdateInterval(double) override {}
    void clearPlaylist() override {}
    void stop() override {}
    bool crossFadeSupported() const override { return false; }
    bool crossFade() const override { return false; }
    void setCrossFade(bool) override {}
    void setCrossFadeDuration(double) override {}
    void setPlaybackRate(float) override {}
};

// Records what the delegate asks for as words in one log, so a test can compare both the set of
// chores and their order. The delegate's hooks capture the fixture, so a delegate must not outlive
// it; the tests keep theirs in locals.
class AppLifecycleTest : public ApplicationStateFixture {
protected:
    platform::ScopedVirtualClock clock;
    std::vector<std::string> log;
    std::shared_ptr<ApplicationState> state;
    // The hooks read runState, queued and checkStarts at the moment of the call, so a test can
    // change them after the delegate is made, even while a timer is pending.
    ApplicationRunState runState = ApplicationRunState::Active;
    std::size_t queued = 0;
    bool checkStarts = false;

    // Starts a fresh application state and keeps it in state, so a test can only touch state after
    // this call. Making the delegate logs nothing by itself; the first entries come with
    // didFinishLaunching.
    std::unique_ptr<VLAppDelegate> makeDelegate() {
        state = start();
        AppDelegateHooks h;
        h.applicationState = [this] { return state; };
        h.runState = [this] { return runState; };
        h.makeSecretsReadableAfterFirstUnlock = [this] { log.push_back("secrets"); };
        h.initializeTheme = [this] { log.push_back("theme"); };
        h.enableNetworkActivityIndicator = [this] { log.push_back("indicator"); };
        h.refreshNowPlayingInfo = [this] { log.push_back("nowPlaying"); };
        h.updateArtworkIfNeeded = [this] { log.push_back("artwork"); };
        h.publishQuickActions = [this] { log.push_back("quickActions"); };
        h.syncTaskWhenBackgrounded = [this] { log.push_back("sync"); };
        h.queuedDownloadCount = [this] { return queued; };
        // Four different numbers, so a mix-up between the counts would show: the metric test
        // expects the third, 5, as trackCount.
        h.libraryCounts = [] { return LibraryCounts{3, 4, 5, 6}; };
        // Logs the attempt before answering, so a check that was asked for but did not start is
        // still seen. The answer decides whether the janitor runs.
        h.startCacheConsistencyCheck = [this] {
            log.push_back("consistency");
            return checkStarts;
        };
        h.makeDatabaseJanitor = [this] { return std::make_shared<Janitor>(&log); };
        h.setCachingBackgroundMode = [this](bool b) { log.push_back(b ? "background:on" : "background:off"); };
        h.pauseLocalPlayer = [this] { log.push_back("pause"); };
        h.savePlayQueue = [this](bool forced) { log.push_back(forced ? "save:forced" : "save"); };
        h.saveMainContext = [this] { log.push_back("saveContext"); };
        h.backgroundSessionIdentifier = [] { return std::string("tonaric.bg"); };
        // Drops the completion it is given, which is why the test's counter stays at 0 for the
        // app's own session.
        h.setBackgroundSessionCompletion = [this](std::function<void()>) { log.push_back("completion:kept"); };
        return std::make_unique<VLAppDelegate>(std::move(h));
    }
    // The tests read the log straight after posting, without running the loop, so the handlers
    // have to do their logged work inside this call.
    void post(const char* name) { NotificationCenter::defaultCenter().post(name); }
};

TEST_F(AppLifecycleTest, LaunchRunsItsStepsInOrderAndTheNotificationsReachTheHandlers) {
    auto d = makeDelegate();
    EXPECT_TRUE(d->didFinishLaunching("{}"));
    EXPECT_EQ(log, (std::vector<std::string>{"secrets", "theme", "indicator"}));
    // Clears the three launch entries, so that what follows comes from the notifications alone.
    log.clear();
    post(kWillResignActiveNotification);
    post(kDidFinishLaunchingNotification);
    EXPECT_EQ(log, (std::vector<std::string>{"nowPlaying", "artwork", "quickActions"}));
}

// The check falls due 15 seconds after entering the background and looks at the run state then,
// not at the start. The rows bracket the limit: 5 queued downloads are too few, 6 are enough, and
// 6 with the app back in front at 5 seconds change nothing.
TEST_F(AppLifecycleTest, BackgroundHandOverCheckNeedsSixQueuedDownloadsAndStillBeingInTheBackground) {
    struct Case {
        std::size_t queued;
        bool backAfter5s;
        bool expectBackgroundMode;
    };
    for (const Case c : {Case{5, false, false}, Case{6, false, true}, Case{6, true, false}, Case{40, false, true}}) {
        log.clear();
        auto d = makeDelegate();
        state->setOnboardingCompleted(true);
        d->didFinishLaunching("");
        queued = c.queued;
        runState = ApplicationRunState::Background;
        post(kDidEnterBackgroundNotification);
        clock.advance(platform::seconds(5));
        if (c.backAfter5s) runState = ApplicationRunState::Active;
        // Now at 14.9 seconds, just short of the check; the next 0.2 brings the clock to 15.1.
        clock.advance(platform::seconds(9.9));
        EXPECT_EQ(std::count(log.begin(), log.end(), "background:on"), 0) << c.queued;
        clock.advance(platform::seconds(0.2));
        // Lets work the timer put on the main loop finish before the log is counted.
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(std::count(log.begin(), log.end(), "background:on"), c.expectBackgroundMode ? 1 : 0)
            << c.queued << " " << c.backAfter5s;
        // The fixture is shared by the passes, so the next delegate would otherwise launch with
        // the app still in the background.
        runState = ApplicationRunState::Active;
    }
}

// The janitor is the fallback for a consistency check that did not start: with checkStarts false
// it runs after the attempt and is cancelled on return to the foreground. With checkStarts true
// only the check is logged. Sync depends on completed onboarding and comes before both.
TEST_F(AppLifecycleTest, BackgroundChoresBeforeOnboardingAndTheJanitorOnlyWhenNoCheckStarted) {
    auto d = makeDelegate();
    d->didFinishLaunching("");
    log.clear();
    post(kDidEnterBackgroundNotification);  // onboarding not completed: no sync, still the chores
    EXPECT_EQ(log, (std::vector<std::string>{"consistency", "janitor.execute"}));
    log.clear();
    post(kWillEnterForegroundNotification);
    EXPECT_EQ(log, (std::vector<std::string>{"janitor.cancel"}));

    state->setOnboardingCompleted(true);
    checkStarts = true;
    log.clear();
    post(kDidEnterBackgroundNotification);
    EXPECT_EQ(log, (std::vector<std::string>{"sync", "consistency"}));
    EXPECT_EQ(aut_valueForIntegerMetric(AppUseTracker::defaultTracker().metricsForCurrentVersion(), "trackCount"), 5);
}

TEST_F(AppLifecycleTest, TerminationPausesOnlyTheLocalPlayerAndForcesTheSaveWhenPlaying) {
    struct Case {
        int category;
        bool playing;
        std::vector<std::string> expected;
    };
    // Pausing depends on category and playing together, the forced save on playing alone, so
    // category 4 skips the pause but still forces the save. The play queue is saved after the
    // pause, and the main context last.
    const Case cases[] = {
        {1, true, {"pause", "save:forced", "saveContext"}},
        {4, true, {"save:forced", "saveContext"}},
        {1, false, {"save", "saveContext"}},
    };
    for (const auto& c : cases) {
        log.clear();
        auto d = makeDelegate();
        d->didFinishLaunching("");
        auto player = std::make_shared<FakePlayer>();
        player->cat = c.category;
        player->playing = c.playing;
        state->setAudioPlayer(player);
        // Removes the launch entries, since the comparison below is for the whole log.
        log.clear();
        post(kWillTerminateNotification);
        EXPECT_EQ(log, c.expected) << c.category << c.playing;
        EXPECT_TRUE(appTerminating.load());
    }
}

// The identifier picks the path: a match with the hook's tonaric.bg hands the completion over to
// be called later, while another session's completion is called before the method returns.
TEST_F(AppLifecycleTest, BackgroundSessionCompletionIsKeptForOursAndCalledAtOnceForAnother) {
    auto d = makeDelegate();
    int called = 0;
    d->handleEventsForBackgroundURLSession("tonaric.bg", [&] { ++called; });
    EXPECT_EQ(log, (std::vector<std::string>{"completion:kept"}));
    EXPECT_EQ(called, 0);
    d->handleEventsForBackgroundURLSession("someone.else", [&] { ++called; });
    EXPECT_EQ(called, 1);
}

// ---- the first screen

class InitializationTest : public ::testing::Test {
protected:
    platform::ScopedVirtualClock clock;
    std::vector<std::string> log;
    // Empty means the store could not be read, which the controller must keep apart from a plain
    // no.
    std::optional<bool> onboarded = false;
    bool upgraded = false;
    // Holds the callback of the random songs request, so the test chooses when the answer comes.
    // It is empty until that hook has run.
    std::function<void(std::size_t)> songsAnswer;

    InitializationHooks hooks() {
        InitializationHooks h;
        h.onboardingCompleted = [this] { return onboarded; };
        h.didUpgrade = [this] { return upgraded; };
        h.notifyMediaProvidersOfUpgrade = [this] { log.push_back("upgrade"); };
        h.loadSelectedMediaProvider = [this] { log.push_back("load"); };
        h.checkFreeDiscSpaceLimit = [this] { log.push_back("diskCheck"); };
        h.showInfo = [this](const std::string& s) { log.push_back(s); };
        h.showOnboarding = [this] { log.push_back("onboarding"); };
        h.showMainUI = [this] { log.push_back("main"); };
        h.loadRandomSongsIntoPlayer = [this](std::function<void(std::size_t)> done) {
            log.push_back("randomSongs");
            songsAnswer = std::move(done);
        };
        return h;
    }
    // Moves the clock on by s seconds from where it stands; calls add up.
    void at(double s) { clock.advance(platform::seconds(s)); }
};

// The waits add up to 0.09, 0.11, 0.69 and 0.71 seconds, so the main screens must appear at about
// 0.7. By 0.09 an upgrade has shown its message and a normal start has logged nothing.
TEST_F(InitializationTest, NormalAndUpgradeStartsShowTheMainScreensAfterLoadingTheServer) {
    for (bool up : {false, true}) {
        log.clear();
        onboarded = true;
        upgraded = up;
        InitializationController c(hooks());
        c.viewWillAppear();
        c.viewDidAppear();
        at(0.09);
        EXPECT_EQ(log.size(), up ? 1u : 0u);
        at(0.02);
        at(0.58);
        EXPECT_FALSE(c.mainUIPresented());
        at(0.02);
        auto expected = up ? std::vector<std::string>{"Checking database...", "upgrade", "load", "diskCheck", "main"}
                           : std::vector<std::string>{"load", "diskCheck", "main"};
        EXPECT_EQ(log, expected);
    }
}

// The main screens follow 0.6 seconds after the songs answer or the ten-second limit, whichever is
// first: an answer at 2.0 gives 2.6, while none, or one at 12.0, gives 10.6.
TEST_F(InitializationTest, AfterOnboardingTheMainScreensWaitForTheRandomSongsAtMostTenSecondsAndShowOnce) {
    struct Case {
        double answerAfter;  // seconds after reappearing; <0: never
        double mainAt;       // when the main screens show
    };
    for (const Case k : {Case{2.0, 2.6}, Case{-1, 10.6}, Case{12.0, 10.6}}) {
        log.clear();
        onboarded = false;
        InitializationController c(hooks());
        c.viewWillAppear();
        c.viewDidAppear();
        at(0.1);
        EXPECT_EQ(log, (std::vector<std::string>{"onboarding"}));
        onboarded = true;
        c.viewWillAppear();  // back from onboarding
        c.viewDidAppear();
        double t = 0;
        bool answered = false;
        while (t < 20) {
            at(0.1);
            t += 0.1;
            // t is a sum of 0.1 steps and may land a hair below the wanted time; the small
            // tolerance keeps the answer from slipping a whole step.
            if (!answered && k.answerAfter >= 0 && t >= k.answerAfter - 1e-9) {
                answered = true;
                songsAnswer(50);
            }
            if (c.mainUIPresented()) break;
        }
        EXPECT_NEAR(t, k.mainAt, 0.05) << k.answerAfter;
        // Runs on past the ten-second limit for the early answer too, so a limit still pending
        // would show the main screens a second time. A late answer is then given, with another
        // second for its effect to appear.
        at(10);
        if (k.answerAfter > 10) songsAnswer(50);
        at(1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "main"), 1) << k.answerAfter;
        EXPECT_EQ(std::count(log.begin(), log.end(), "load"), 0);
    }
}

// An unknown flag takes the route of a normal start: only a definite no leads to onboarding, so a
// user who is already set up is not asked again because of a failed read.
TEST_F(InitializationTest, AnUnreadableStoreDoesNotSendTheUserToOnboarding) {
    onboarded = std::nullopt;
    InitializationController c(hooks());
    c.viewWillAppear();
    c.viewDidAppear();
    at(0.7);
    EXPECT_EQ(log, (std::vector<std::string>{"load", "diskCheck", "main"}));
    EXPECT_FALSE(c.didShowOnboarding());
}

TEST_F(AppLifecycleTest, TheOnboardingFlagIsUnknownWhileTheStoreFailsAndStaysNo) {
    state = start();
    servers = 2;
    storeFails = true;
    // The plain getter turns unknown into false. Neither question may fix that answer, since the
    // same state has to say yes once the store can be read.
    EXPECT_EQ(state->onboardingCompletedIfKnown(), std::nullopt);
    EXPECT_FALSE(state->onboardingCompleted());
    storeFails = false;
    EXPECT_EQ(state->onboardingCompletedIfKnown(), std::optional<bool>(true));
    storeFails = true;  // once known, the flag holds
    EXPECT_TRUE(state->onboardingCompleted());
}

// ---- screen sleep

TEST(ScreenSleepTest, ModesDriveTheIdleTimerAndTheChargingModeFollowsTheBattery) {
    auto dev = std::make_shared<MemoryScreenSleepDevice>();
    ScreenSleepController c(dev);
    EXPECT_EQ(c.screenSleepMode(), ScreenSleepController::kUninitialized);
    struct Case {
        std::uint64_t mode;
        BatteryState battery;
        bool disabled, monitoring;
    };
    // Order matters: the last four rows share mode 2, so only the first of them sets the mode and
    // the rest arrive as battery notifications. Mode 1 keeps the idle timer off, 0 leaves it on,
    // and 2 turns it off for Charging or Full only. Monitoring is on in mode 2 alone.
    const Case cases[] = {
        {1, BatteryState::Unplugged, true, false},  {0, BatteryState::Charging, false, false},
        {2, BatteryState::Charging, true, true},    {2, BatteryState::Full, true, true},
        {2, BatteryState::Unplugged, false, true},  {2, BatteryState::Unknown, false, true},
    };
    for (const auto& k : cases) {
        // Set before the mode, because entering mode 2 must act on the current battery state
        // without waiting for a change.
        dev->battery = k.battery;
        if (c.screenSleepMode() == k.mode) {
            NotificationCenter::defaultCenter().post(kBatteryStateDidChangeNotification);
        } else {
            c.setScreenSleepMode(k.mode);
        }
        EXPECT_EQ(dev->idleDisabled, k.disabled) << k.mode << static_cast<int>(k.battery);
        EXPECT_EQ(dev->monitoring, k.monitoring);
    }
    c.setScreenSleepMode(0);
    dev->battery = BatteryState::Charging;
    NotificationCenter::defaultCenter().post(kBatteryStateDidChangeNotification);
    EXPECT_FALSE(dev->idleDisabled);  // the listener is gone outside the charging mode
    c.setScreenSleepMode(7);          // unknown: the timer stays as it was
    EXPECT_FALSE(dev->idleDisabled);
    EXPECT_EQ(ScreenSleepController::nameForScreenSleepMode(7), "Uninitialized");
}

}  // namespace
}  // namespace tonaric::test
