// The local player's sound settings over the real engine, heard in the WAV sink: the playback
// rate stretches or shortens a track, mute silences the output while the track plays on.

#include "RealEngineFixture.h"

namespace tonaric::test {
namespace {

using RealEngineSoundTest = RealEngineFixture;

TEST_F(RealEngineSoundTest, PlaybackRateChangesHowLongATrackSounds) {
    struct Case {
        float rate;
        double seconds;
    };
    for (const Case c : {Case{1.25f, 1.6}, Case{0.8f, 2.5}}) {
        SCOPED_TRACE(c.rate);
        makeRealPlayer();
        ASSERT_TRUE(realPlayer->canChangePlaybackRate());
        realPlayer->setPlaybackRate(c.rate);
        EXPECT_FLOAT_EQ(realPlayer->playbackRate(), c.rate);
        realPlayer->playPlaylist(list({toneTrack("r", 2.0)}));
        ASSERT_TRUE(runUntil([&] { return released("r"); }));
        const auto span = soundSpan(finishAndReadSink());
        ASSERT_FALSE(span.empty());
        EXPECT_NEAR(span.seconds(), c.seconds, 0.06);
        files.reset();
    }
}

TEST_F(RealEngineSoundTest, MuteSilencesTheOutputUntilUnmuted) {
    makeRealPlayer();
    realPlayer->playPlaylist(list({toneTrack("m", 2.0)}));
    ASSERT_TRUE(runUntil([&] { return realPlayer->isPlaying() && real->engine().position() >= 0.5; }));
    EXPECT_FALSE(realPlayer->isMuted());
    EXPECT_TRUE(realPlayer->toggleMuted());
    ASSERT_TRUE(runUntil([&] { return real->engine().position() >= 1.3; }));
    realPlayer->setMuted(false);
    EXPECT_FALSE(realPlayer->isMuted());
    ASSERT_TRUE(runUntil([&] { return released("m"); }));

    const auto got = finishAndReadSink();
    const auto span = soundSpan(got);
    ASSERT_FALSE(span.empty());
    const auto at = [&](double seconds) { return span.first + static_cast<size_t>(seconds * 48000) * 2; };
    EXPECT_GT(rms(got, at(0.0), at(0.4)), 0.05);
    EXPECT_LT(rms(got, at(0.7), at(1.1)), 1e-4);
    EXPECT_GT(rms(got, at(1.5), at(1.9)), 0.05);
    // The track played on while muted: the sound still ends two seconds after it began.
    EXPECT_NEAR(span.seconds(), 2.0, 0.06);
}

}  // namespace
}  // namespace tonaric::test
