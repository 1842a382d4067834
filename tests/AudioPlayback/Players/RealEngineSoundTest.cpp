// The local player's sound settings over the real engine, heard in the WAV sink: the playback
// rate stretches or shortens a track, mute silences the output while the track plays on, and
// replay gain lowers or raises the level by the chosen dB.

#include "RealEngineFixture.h"

namespace tonaric::test {
namespace {

using RealEngineSoundTest = RealEngineFixture;

// Each case plays a two-second tone at one rate, so the sound should last 2.0 / 1.25 = 1.6 s or
// 2.0 / 0.8 = 2.5 s.
TEST_F(RealEngineSoundTest, PlaybackRateChangesHowLongATrackSounds) {
    struct Case {
        float rate;
        double seconds;
    };
    for (const Case c : {Case{1.25f, 1.6}, Case{0.8f, 2.5}}) {
        SCOPED_TRACE(c.rate);
        // Every pass needs a new player and engine, since finishAndReadSink drops both and frees
        // the library. It also has to run before toneTrack, which registers its file in the
        // factory created here.
        makeRealPlayer();
        ASSERT_TRUE(realPlayer->canChangePlaybackRate());
        realPlayer->setPlaybackRate(c.rate);
        EXPECT_FLOAT_EQ(realPlayer->playbackRate(), c.rate);
        realPlayer->playPlaylist(list({toneTrack("r", 2.0)}));
        ASSERT_TRUE(runUntil([&] { return released("r"); }));
        const auto span = soundSpan(finishAndReadSink());
        ASSERT_FALSE(span.empty());
        EXPECT_NEAR(span.seconds(), c.seconds, 0.06);
        // The factory holds a raw pointer to the engine that has just been released, so it goes
        // before the next pass.
        files.reset();
    }
}

TEST_F(RealEngineSoundTest, MuteSilencesTheOutputUntilUnmuted) {
    makeRealPlayer();
    realPlayer->playPlaylist(list({toneTrack("m", 2.0)}));
    ASSERT_TRUE(runUntil([&] { return realPlayer->isPlaying() && real->engine().position() >= 0.5; }));
    EXPECT_FALSE(realPlayer->isMuted());
    EXPECT_TRUE(realPlayer->toggleMuted());
    // The wait ends only if the position keeps advancing, which shows that muting does not pause
    // the track.
    ASSERT_TRUE(runUntil([&] { return real->engine().position() >= 1.3; }));
    realPlayer->setMuted(false);
    EXPECT_FALSE(realPlayer->isMuted());
    ASSERT_TRUE(runUntil([&] { return released("m"); }));

    const auto got = finishAndReadSink();
    const auto span = soundSpan(got);
    ASSERT_FALSE(span.empty());
    // Turns seconds after the first sound into an index of interleaved stereo samples: 0.7 s is
    // 33600 frames, so 67200 samples on. The offset is even, which keeps the index on the left
    // channel.
    const auto at = [&](double seconds) { return span.first + static_cast<size_t>(seconds * 48000) * 2; };
    EXPECT_GT(rms(got, at(0.0), at(0.4)), 0.05);
    // Mute lasts from about 0.5 s to 1.3 s of the track; the window keeps 0.2 s away from both
    // switches, so their exact moment does not matter.
    EXPECT_LT(rms(got, at(0.7), at(1.1)), 1e-4);
    EXPECT_GT(rms(got, at(1.5), at(1.9)), 0.05);
    // The track played on while muted: the sound still ends two seconds after it began.
    EXPECT_NEAR(span.seconds(), 2.0, 0.06);
}

// The tone's level: a 4000 offset with a 3000 sine, in full-scale units.
const double kToneRms = std::sqrt(4000.0 * 4000.0 + 3000.0 * 3000.0 / 2) / 32768;

TEST_F(RealEngineSoundTest, ReplayGainChangedWhilePlayingChangesTheLevelByTheChosenDb) {
    struct Case {
        const char* name;
        bool enabled;
        double defaultGain;
        double ratio;
    };
    // The ratio is 10^(dB / 20): -6 dB gives 0.5012 and -9.5 dB gives 0.3350. With replay gain
    // off, the -6 dB default must have no effect.
    const Case cases[] = {
        {"off", false, -6.0, 1.0},
        {"on, -6 dB for a track without values", true, -6.0, 0.5012},
        {"on, -9.5 dB", true, -9.5, 0.3350},
        {"on, 0 dB", true, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeRealPlayer();
        realPlayer->playPlaylist(list({toneTrack("g", 2.0)}));
        ASSERT_TRUE(runUntil([&] { return realPlayer->isPlaying() && real->engine().position() >= 0.6; }));
        realPlayer->setDefaultTrackGain(c.defaultGain);
        realPlayer->setReplayGainEnabled(c.enabled);
        EXPECT_EQ(real->replayGainEnabled(), c.enabled);
        EXPECT_DOUBLE_EQ(realPlayer->defaultTrackGain(), c.defaultGain);
        ASSERT_TRUE(runUntil([&] { return released("g"); }));
        const auto got = finishAndReadSink();
        // The tone's lowest point is 1000 / 32768, about 0.031, and -9.5 dB brings it down to
        // about 0.010, right at soundSpan's default threshold. The smaller threshold keeps lowered
        // sound inside the span.
        const auto span = soundSpan(got, 0, 0.001f);
        ASSERT_FALSE(span.empty());
        const auto at = [&](double seconds) { return span.first + static_cast<size_t>(seconds * 48000) * 2; };
        // The settings change at about 0.6 s, so this window still has the full level and the next
        // one, from 1.2 s, has the new level.
        EXPECT_NEAR(rms(got, at(0.1), at(0.5)), kToneRms, kToneRms * 0.02);
        EXPECT_NEAR(rms(got, at(1.2), at(1.8)), kToneRms * c.ratio, kToneRms * 0.02);
        files.reset();
    }
}

TEST_F(RealEngineSoundTest, ReplayGainSetBeforePlayingReachesTheQueuedTrackFromItsFirstSample) {
    makeRealPlayer();
    realPlayer->setReplayGainEnabled(true);
    realPlayer->setDefaultTrackGain(-6.0);
    EXPECT_EQ(real->engine().replayGainInfo(), "");  // nothing plays yet
    realPlayer->playPlaylist(list({toneTrack("a", 1.0), toneTrack("b", 1.0, 0.02)}));
    ASSERT_TRUE(runUntil([&] { return realPlayer->isPlaying(); }));
    EXPECT_EQ(real->engine().replayGainInfo(), "-6.00 dB (D)");
    ASSERT_TRUE(runUntil([&] { return released("b"); }));
    const auto got = finishAndReadSink();
    const auto span = soundSpan(got, 0, 0.001f);
    ASSERT_FALSE(span.empty());
    EXPECT_NEAR(span.seconds(), 2.0, 0.06);
    const auto at = [&](double seconds) { return span.first + static_cast<size_t>(seconds * 48000) * 2; };
    const double lowered = kToneRms * 0.5012;
    EXPECT_NEAR(rms(got, at(0.1), at(0.9)), lowered, lowered * 0.02);
    // This window opens right at the join, so a second track that started at full level and was
    // lowered late would show here.
    EXPECT_NEAR(rms(got, at(1.0), at(1.1)), lowered, lowered * 0.03);  // the second track's start
    EXPECT_NEAR(rms(got, at(1.1), at(1.9)), lowered, lowered * 0.02);
}

}  // namespace
}  // namespace tonaric::test
