// The local player over the real engine: a three-track list of WAV files played into the WAV
// sink on the library's manual clock.

#include "RealEngineFixture.h"

namespace tonaric::test {
namespace {

using RealEnginePlayerTest = RealEngineFixture;

TEST_F(RealEnginePlayerTest, PlaysAThreeTrackListGaplesslyIntoTheWavSink) {
    makeRealPlayer();
    Items t;
    for (int i = 0; i < 3; ++i) t.push_back(toneTrack("t" + std::to_string(i), 1.0, 0.01 * (i + 1)));
    auto l = list(t);
    realPlayer->playPlaylist(l);
    ASSERT_TRUE(runUntil([&] { return released("t2"); }));

    // Each change was reported: the list followed the engine from track to track.
    std::vector<std::string> begun;
    for (const auto& line : journal.lines)
        if (line.rfind("scrobble begin ", 0) == 0) begun.push_back(line.substr(15));
    EXPECT_EQ(begun, (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(files->released, (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(files->finished, files->released) << "each was heard to its end";
    EXPECT_EQ(l->current(), t[2]);

    // Gapless: from the first sound to the last, the output never falls silent.
    auto got = finishAndReadSink();
    ASSERT_FALSE(got.empty());
    const auto span = soundSpan(got);
    size_t silentRun = 0, longest = 0;
    for (size_t i = span.first; i <= span.last; i += 2) {
        silentRun = std::fabs(got[i]) > 0.01f ? 0 : silentRun + 1;
        longest = std::max(longest, silentRun);
    }
    EXPECT_LT(longest, 4u);
    // About three seconds of sound at the output's 48 kHz.
    EXPECT_NEAR(span.seconds(), 3.0, 0.05);
}

}  // namespace
}  // namespace tonaric::test
