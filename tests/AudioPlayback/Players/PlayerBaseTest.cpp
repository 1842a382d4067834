/*
 * Drives the local player through its public calls and checks what reaches the fake engine, the
 * fake factory, the service journal and the tracks themselves. A typical test starts a list with
 * startPlaying, sets the engine's progressValue by hand, then calls progressTick or advances the
 * virtual clock so that the player reads the position. Call logs are cleared just before the step
 * under test, so what they hold afterwards comes from that step alone. The playing mark is tested
 * apart from this, on a small subclass that is handed its current item directly.
 */
#include <gtest/gtest.h>

#include "PlayerFixture.h"
#include "AudioPlayback/Players/InertPlayer.h"

namespace tonaric::test {
namespace {

using Strings = std::vector<std::string>;

class PlayerBaseTest : public PlayerFixture {};

// A player whose device plays on its own: the test moves its current item and playing flag.
class DevicePlayer : public InertPlayer {
public:
    int category() const override { return kAudioPlayerCategoryGoogleCast; }
    // The flag goes in first, so that followPlayingItem already works with the new state when it
    // decides on the mark.
    void follow(const PlayerItem& current, bool playing, bool clearWithoutCurrent) {
        setPlayingFlag(playing);
        followPlayingItem(current, clearWithoutCurrent);
    }
    std::string info() const { return playingItemStreamInfo(); }
};

TEST_F(PlayerBaseTest, APlayingMarkFollowsTheDevicesItemAndItsStateAndGivesItsStreamInfo) {
    // Both settings run through the same steps and part ways only where the device reports no
    // current item.
    for (const bool clearWithoutCurrent : {false, true}) {
        SCOPED_TRACE(clearWithoutCurrent ? "the mark goes without a current item" : "the mark stays without a current item");
        auto a = track("a", 300);
        auto b = track("b", 300);
        a->setSuffix(std::string("flac"));
        a->setBitrate(std::int16_t{900});
        b->setSuffix(std::string("mp3"));
        b->setBitrate(std::int16_t{192});
        DevicePlayer device;
        EXPECT_EQ(device.info(), "") << "nothing marked yet";

        device.follow(a, true, clearWithoutCurrent);
        EXPECT_TRUE(a->isPlayingValue());
        EXPECT_EQ(device.info(), "FLAC, 900 kbps");
        device.follow(a, false, clearWithoutCurrent);
        EXPECT_FALSE(a->isPlayingValue()) << "the mark follows the playing flag";
        device.follow(b, true, clearWithoutCurrent);
        EXPECT_FALSE(a->isPlayingValue());
        EXPECT_TRUE(b->isPlayingValue());
        EXPECT_EQ(device.info(), "MP3, 192 kbps");

        // Without a current item the argument decides: false leaves b marked and described, true
        // takes the mark and the text away.
        device.follow(nullptr, true, clearWithoutCurrent);
        EXPECT_EQ(b->isPlayingValue(), !clearWithoutCurrent);
        EXPECT_EQ(device.info(), clearWithoutCurrent ? "" : "MP3, 192 kbps");
        // A mark that stayed on b must still move, so the player has to remember the marked item
        // after the device stopped naming one.
        device.follow(a, true, clearWithoutCurrent);
        EXPECT_FALSE(b->isPlayingValue());
        EXPECT_TRUE(a->isPlayingValue());
        // No follow call lies between this change and the next check, so the text has to reflect
        // the item's present values.
        a->setBitrate(std::int16_t{0});
        EXPECT_EQ(device.info(), "FLAC") << "no bit rate given: none shown";
    }
}

TEST_F(PlayerBaseTest, ResumePositionKeepsTheMiddleOnly) {
    struct Case {
        std::int32_t duration;
        double played;
        std::int32_t stored;
    };
    // For 600 s the margin is 6 s at both ends: 7 and 590 are kept, while 595 lies past 594. For
    // 3600 s one percent would be 36 s, but the caps hold it to 10 s at the start and 30 s at the
    // end, so the end limit is 3570.
    const Case cases[] = {
        {600, 5, 0},       // within the first 1 % (6 s)
        {600, 7, 7},
        {600, 590, 590},
        {600, 595, 0},     // within the last 1 % (6 s)
        {3600, 3575, 0},   // the end limit stops at 30 s
        {3600, 3565, 3565},
        {3600, 11, 11},    // the start limit stops at 10 s
        {3600, 9.5, 0},
        {0, 5, 5},         // unknown duration keeps anything above 0
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.duration) + " @ " + std::to_string(c.played));
        auto t = track("x", c.duration);
        // No case expects -1, so an expected 0 proves that the call wrote it and did not just
        // leave the old value.
        t->setPlaybackPositionValue(-1);
        player->updateResumePosition(c.played, t);
        EXPECT_EQ(t->playbackPositionValue(), c.stored);
    }
}

TEST_F(PlayerBaseTest, PauseStoresResumePositionAndTellsBookmarkerOnlyWhilePlaying) {
    auto t = Items{track("a", 600), track("b", 600)};
    startPlaying(list(t));
    // The fraction is cut, not rounded: 42.7 is stored and reported as 42.
    engine->progressValue = 42.7;
    // Starting the list may already have written to the journal; those lines are not wanted in the
    // comparison below.
    journal.lines.clear();
    player->pause();
    EXPECT_EQ(engine->calls.back(), "pause");
    EXPECT_EQ(t[0]->playbackPositionValue(), 42);
    EXPECT_EQ(journal.lines, (Strings{"bookmark pause a 42"}));
    EXPECT_FALSE(player->resumePositionUpdateTimestamp().has_value());

    // Not playing: nothing happens.
    journal.lines.clear();
    engine->calls.clear();
    player->pause();
    EXPECT_TRUE(journal.lines.empty());
    EXPECT_TRUE(engine->calls.empty());
}

TEST_F(PlayerBaseTest, PeriodicSaveWaitsFifteenSeconds) {
    auto t = Items{track("a", 600), track("b", 600)};
    startPlaying(list(t));
    player->play();  // stamps the time
    engine->progressValue = 100;
    // 14 s is still too early; the next second makes it exactly 15 and the save happens, so the
    // limit itself counts as reached.
    clock.advance(std::chrono::seconds(14));
    player->progressTick();
    EXPECT_EQ(t[0]->playbackPositionValue(), 0);
    clock.advance(std::chrono::seconds(1));
    player->progressTick();
    EXPECT_EQ(t[0]->playbackPositionValue(), 100);
    engine->progressValue = 110;
    // The wait starts anew at the save. Only 5 s have passed since then, so 100 stays although the
    // engine is at 110.
    clock.advance(std::chrono::seconds(5));
    player->progressTick();
    EXPECT_EQ(t[0]->playbackPositionValue(), 100);
}

TEST_F(PlayerBaseTest, PlayPreviousSeeksBackOrMoves) {
    struct Case {
        AudioEntityType type;
        double played;
        bool seeks;
    };
    // For a track the border lies between 2.0 and 3.5 s: past it the track starts over, before it
    // the list moves back. A radio station moves back even at 3.5 s.
    const Case cases[] = {
        {AudioEntityTypeTrack, 3.5, true},
        {AudioEntityTypeTrack, 2.0, false},
        {AudioEntityTypeRadioStation, 3.5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.played);
        auto first = insert(c.type, "p", 600);
        auto second = insert(c.type, "q", 600);
        auto l = list({first, second});
        // Starts on the second item, so that there is a previous one to move to.
        l->moveNext();
        startPlaying(l);
        engine->progressValue = c.played;
        // The tick brings the engine's position into the player, which otherwise would not know it
        // when playPrevious decides.
        player->progressTick();
        engine->calls.clear();
        player->playPrevious();
        if (c.seeks) {
            EXPECT_EQ(engine->calls, (Strings{"seek 0"}));
            EXPECT_EQ(l->current(), second);
        } else {
            EXPECT_EQ(l->current(), first);
        }
    }
}

TEST_F(PlayerBaseTest, SeekRelative) {
    struct Case {
        double played, delta;
        bool skip;
        std::string expectSeek;  // engine call, or "next"/"prev"/"" (nothing)
    };
    // The target is played plus delta: 50 + 15 seeks to 65, 50 - 60 falls before the start and
    // goes to the previous track, 190 + 15 = 205 passes the 200 s end and goes on, or does nothing
    // when skipping is off. The fake engine logs whole seconds, so -0.0005 shows as "seek 0" and
    // 200.9 as "seek 200". Deltas of 0.04 and -0.05 are too small to act on.
    const Case cases[] = {
        {50, 0.04, true, ""},
        {50, -0.05, true, ""},
        {50, 15, true, "seek 65"},
        {50, -60, true, "prev"},
        {50, -50.0005, true, "seek 0"},  // slightly negative is passed on
        {190, 15, true, "next"},
        {190, 15, false, ""},
        {190, 10.9, true, "seek 200"},  // just past the end still seeks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.played) + " + " + std::to_string(c.delta));
        auto t = Items{track("a", 200), track("b", 200), track("c", 200)};
        auto l = list(t);
        // The middle track has a neighbour on both sides, so a skip either way can be seen.
        l->moveNext();
        startPlaying(l);
        engine->progressValue = c.played;
        player->progressTick();
        engine->calls.clear();
        player->seekRelative(c.delta, c.skip);
        if (c.expectSeek == "next") {
            EXPECT_EQ(l->current(), t[2]);
        } else if (c.expectSeek == "prev") {
            EXPECT_EQ(l->current(), t[0]);
        } else if (c.expectSeek.empty()) {
            EXPECT_EQ(l->current(), t[1]);
            EXPECT_TRUE(engine->calls.empty());
        } else {
            EXPECT_EQ(engine->calls, Strings{c.expectSeek});
        }
    }
}

TEST_F(PlayerBaseTest, VolumeIgnoresTinyChangesAndUnmutesAboveZero) {
    player->setVolume(0.5f);
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);
    // A difference of 0.005 is dropped, and the old value stays.
    player->setVolume(0.505f);
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);
    player->setMuted(true);
    // Zero volume is accepted while muted but does not lift the mute; the 0.8 that follows does.
    player->setVolume(0.0f);
    EXPECT_TRUE(player->isMuted());
    player->setVolume(0.8f);
    EXPECT_FALSE(player->isMuted());
    EXPECT_TRUE(player->toggleMuted());
}

TEST_F(PlayerBaseTest, MoveToIndexStartsEvenWhenPaused) {
    auto t = Items{track("a", 200), track("b", 200), track("c", 200)};
    auto l = list(t);
    player->setPlaylist(l);
    factory->calls.clear();
    // Moving to an index begins playback although the list was only set: the factory is reset and
    // then asked for c with deadline 0.
    EXPECT_TRUE(player->moveToPlaylistIndex(2));
    EXPECT_EQ(factory->calls, (Strings{"reset", "request c 0"}));
    // Index 7 is outside the three tracks. The refused move leaves the mark on c.
    EXPECT_FALSE(player->moveToPlaylistIndex(7));
    EXPECT_TRUE(t[2]->isPlayingValue());
}

TEST_F(PlayerBaseTest, MovesWithoutAListAnswerNo) {
    EXPECT_FALSE(player->moveNext());
    EXPECT_FALSE(player->movePrev());
    EXPECT_FALSE(player->moveToPlaylistIndex(0));
    EXPECT_TRUE(factory->calls.empty());
}

TEST_F(PlayerBaseTest, ProgressTimerTicksAtItsPeriodUntilStopped) {
    auto t = Items{track("a", 600), track("b", 600)};
    startPlaying(list(t));
    player->setCurrentItemPlayedSecondsUpdateInterval(0.5f);
    engine->progressValue = 3;
    // At 499 ms the period of 0.5 s is not over, so the seconds still read 0; one more millisecond
    // brings the tick.
    clock.advance(std::chrono::milliseconds(499));
    EXPECT_EQ(player->currentItemPlayedSeconds(), 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(player->currentItemPlayedSeconds(), 3);
    engine->progressValue = 4;
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(player->currentItemPlayedSeconds(), 4);

    // A change of at most 0.01 s keeps the timer as it is; 0 stops it.
    player->setCurrentItemPlayedSecondsUpdateInterval(0.505f);
    EXPECT_FLOAT_EQ(player->currentItemPlayedSecondsUpdateInterval(), 0.5f);
    player->setCurrentItemPlayedSecondsUpdateInterval(0);
    engine->progressValue = 9;
    // At the old period this would be ten ticks; with the timer stopped, the 9 is never read.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(player->currentItemPlayedSeconds(), 4);
}

TEST_F(PlayerBaseTest, TransferTakesTheOtherPlayersListAndPosition) {
    auto other = IosAudioPlayer::create(std::make_shared<FakeEngine>(), std::make_shared<FakeFactory>(), session);
    auto l = list({track("a", 600), track("b", 600)});
    other->setPlaylist(l);
    // The other player never played, so its position is 0 and the transfer ends in a seek to 0.
    player->transferStateFromPlayer(*other);
    EXPECT_EQ(player->playlist(), l);
    EXPECT_EQ(engine->calls.back(), "seek 0");
    engine->calls.clear();
    // Taking over from itself is a no-op: nothing reaches the engine.
    player->transferStateFromPlayer(*player);
    EXPECT_TRUE(engine->calls.empty());
    EXPECT_EQ(AudioPlayerBase::nameForRemotePlaylistStatus(3), "NotEqual");
    // A status without a name comes back as its number.
    EXPECT_EQ(AudioPlayerBase::nameForRemotePlaylistStatus(9), "9");
}

}  // namespace
}  // namespace tonaric::test
