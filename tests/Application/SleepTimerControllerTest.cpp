// The sleep timer on the virtual clock: a countdown that runs only while the followed player
// plays, extensions, the end-of-track mode, and a switch of player.
#include "Application/SleepTimerController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryFixture.h"
#include "Model/objects/LibraryModel.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PersistentStoreCoordinator.h"

using namespace tonaric;

namespace {

// A player that moves between statuses and items as the test says; pausing is what the
// timer asks of the app.
class SleepTestPlayer final : public ControlledPlayer {
public:
    int pauses = 0;
    // Changes the status without touching pauses, so a test can put the player on pause and still
    // expect a count of 0.
    void setStatus(AudioPlaybackStatus s) { setAudioPlaybackStatus(s); }
    void play() override { setStatus(AudioPlaybackStatus::Playing); }
    // Counts each request, also when the player was not playing: the jukebox is asked to pause
    // before it has ever played, and that counts.
    void pause() override {
        ++pauses;
        setStatus(AudioPlaybackStatus::Paused);
    }
    void stop() override { setStatus(AudioPlaybackStatus::Stopped); }
    bool togglePlayPause() override { return false; }
    void playNext() override { playlist()->moveNext(); }
    void playPrevious() override {}
    void seekTo(double) override {}
    void seekRelative(double, bool) override {}
};

class SleepTimerTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the timer and destroyed after it; the timer lives on
    // virtual time throughout.
    platform::ScopedVirtualClock clock;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    std::shared_ptr<SleepTestPlayer> local = std::make_shared<SleepTestPlayer>();
    std::shared_ptr<SleepTestPlayer> jukebox = std::make_shared<SleepTestPlayer>();
    // The host callbacks read this at each call. Assigning it switches the player for them, but
    // the timer has to be told through onAudioPlayerChanged.
    std::shared_ptr<ControlledPlayer> active;
    double playedSeconds = 0;
    std::shared_ptr<SleepTimerController> timer;

    void SetUp() override {
        const char* home = std::getenv("TONARIC_HOME");
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(
            test::libraryModel(), (std::filesystem::path(home ? home : "/tmp") / "SleepTimer.sqlite3").string(), &error);
        // A fatal failure here ends SetUp and skips the test body, so no context is built on a
        // null store.
        ASSERT_TRUE(store) << error.description();
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        BasePlaylist::Items tracks;
        for (int i = 0; i < 3; ++i) {
            auto t = createAudioEntity(*ctx, AudioEntityTypeTrack, platform::Value("t" + std::to_string(i)), nullptr);
            // The end-of-track test counts on this length: 200 seconds less 150 played leaves 50.
            t->setDurationValue(200);
            tracks.push_back(t);
        }
        for (const auto& p : {local, jukebox}) {
            p->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
            // Both start on the first of three tracks, so playNext has a track to move to.
            p->playlist()->setCurrentIndex(0);
        }
        active = local;
        SleepTimerController::Host host;
        host.activePlayer = [this] { return active; };
        host.currentItemPlayedSeconds = [this] { return playedSeconds; };
        host.pause = [this] {
            if (active) active->pause();
        };
        timer = SleepTimerController::create(std::move(host));
        settle();
    }

    // Runs what is queued on the main loop. Tests call it after a change and before moving the
    // clock, so the timer has taken in the change by the time seconds pass.
    static void settle() { platform::RunLoop::main().runUntilIdle(); }
    void seconds(int n) { clock.advance(std::chrono::seconds(n)); }
    // The downcast holds because active is only ever local or jukebox, both SleepTestPlayer.
    void set(AudioPlaybackStatus s) {
        std::static_pointer_cast<SleepTestPlayer>(active)->setStatus(s);
        settle();
    }
};

}  // namespace

TEST_F(SleepTimerTest, TheCountdownRunsOnlyWhilePlayingAndPausesPlaybackAtItsEnd) {
    timer->startWithDuration(60);
    settle();
    // No player is playing yet, so these 30 seconds take nothing off the 60.
    seconds(30);
    EXPECT_EQ(timer->remainingTime(), 60) << "paused: nothing counts";
    EXPECT_FALSE(timer->hasTickTimer());

    set(AudioPlaybackStatus::Playing);
    seconds(20);
    EXPECT_EQ(timer->remainingTime(), 40);
    set(AudioPlaybackStatus::Paused);
    seconds(100);
    EXPECT_EQ(timer->remainingTime(), 40) << "a pause keeps what is left";
    EXPECT_EQ(local->pauses, 0);

    set(AudioPlaybackStatus::Playing);
    // Stops one second short: 40 were left, 39 leave 1, and only the next second may pause.
    seconds(39);
    EXPECT_EQ(local->pauses, 0);
    seconds(1);
    EXPECT_EQ(local->pauses, 1);
    EXPECT_FALSE(timer->enabled());
    EXPECT_EQ(timer->remainingTime(), 0);
    // Playing on after expiry counts nothing down and pauses nothing.
    set(AudioPlaybackStatus::Playing);
    seconds(120);
    EXPECT_EQ(local->pauses, 1);
}

TEST_F(SleepTimerTest, AStartWhileRunningReplacesTheCountdownAndAnExtensionAddsToIt) {
    set(AudioPlaybackStatus::Playing);
    timer->startWithDuration(600);
    settle();
    seconds(10);
    // Restarted after 10 of 600 seconds. The new 300 loses 10 and reads 290; a first tick timer
    // still running beside it would take off more.
    timer->startWithDuration(300);
    settle();
    seconds(10);
    // One tick timer: ten seconds took ten seconds off.
    EXPECT_EQ(timer->remainingTime(), 290);
    EXPECT_EQ(timer->duration(), 300);

    timer->startWithDuration(120);
    settle();
    // Adds to what is left, not to a fresh start: 120 and 300 make 420.
    timer->extendWithDuration(300);
    EXPECT_EQ(timer->remainingTime(), 420);

    timer->cancel();
    EXPECT_FALSE(timer->enabled());
    EXPECT_FALSE(timer->hasTickTimer());
    // Longer than the 420 seconds that were left, so a countdown that survived the cancel would
    // pause here.
    seconds(500);
    EXPECT_EQ(local->pauses, 0);
    timer->cancel();  // when off: nothing
    EXPECT_FALSE(timer->enabled());
}

TEST_F(SleepTimerTest, EndOfTrackPausesAtTheNextTrackOrASwitchOfPlayer) {
    set(AudioPlaybackStatus::Playing);
    timer->startWithEndOfTrackTarget();
    playedSeconds = 150;
    EXPECT_EQ(timer->remainingTime(), 50) << "what is left of the current item";
    // Well past the 50 seconds left of the track: only a change of item ends this mode, not
    // passing time.
    seconds(600);
    EXPECT_EQ(local->pauses, 0) << "no countdown in this mode";

    local->playNext();
    settle();
    EXPECT_EQ(local->pauses, 1);
    EXPECT_FALSE(timer->enabled());

    // Another player is another current item.
    timer->startWithEndOfTrackTarget();
    active = jukebox;
    // The jukebox has another current item than the one the timer was set on, so the switch counts
    // as the track's end. The pause goes through the host and so reaches the new player.
    timer->onAudioPlayerChanged();
    settle();
    EXPECT_EQ(jukebox->pauses, 1);
    EXPECT_EQ(timer->player(), jukebox);
    EXPECT_FALSE(timer->enabled());

    // The countdown follows the new player's status.
    timer->startWithDuration(5);
    set(AudioPlaybackStatus::Playing);
    // The second pause on the jukebox comes from the countdown, the first came from the switch.
    seconds(5);
    EXPECT_EQ(jukebox->pauses, 2);
}
