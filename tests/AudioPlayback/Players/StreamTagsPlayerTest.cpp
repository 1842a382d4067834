// What the local player keeps of the engine's description and tags of what plays.

#include "AudioPlayback/tags/IcyTags.h"
#include "RealEngineFixture.h"

namespace tonaric::test {
namespace {

using StreamTagsPlayerTest = PlayerFixture;

TEST_F(StreamTagsPlayerTest, TheEnginesTagsAreKeptObservedAndGiveTheStreamTitle) {
    int changes = 0;
    auto token = player->observe("streamTags", [&](const platform::ObservedChange&) { ++changes; });
    const std::string meta = "StreamTitle='Artist - Song';";
    std::shared_ptr<const TagsBase> tags = IcyTags::newWithCharBuffer(meta.c_str(), meta.size() + 1, true);
    const int refreshes = journal.nowPlayingUpdates;
    ASSERT_NE(engine->delegate, nullptr);
    engine->delegate->engineDidUpdateStreamInfo("MP3, 128 kbps", tags);
    EXPECT_EQ(player->streamInfo(), "MP3, 128 kbps");
    EXPECT_EQ(player->streamTags(), tags);
    EXPECT_EQ(player->streamTitle(), "Artist - Song");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(journal.nowPlayingUpdates, refreshes + 1) << "the now-playing surfaces show the new title";
    engine->delegate->engineDidUpdateStreamInfo("", nullptr);
    EXPECT_EQ(player->streamTags(), nullptr);
    EXPECT_EQ(player->streamTitle(), "");
    EXPECT_EQ(changes, 2);
}

using StreamInfoRealEngineTest = RealEngineFixture;

TEST_F(StreamInfoRealEngineTest, TheEnginesDescriptionReachesThePlayerWhileItPlays) {
    makeRealPlayer();
    realPlayer->setReplayGainEnabled(true);
    realPlayer->setDefaultTrackGain(-6.0);
    realPlayer->playPlaylist(list({toneTrack("a", 1.0)}));
    ASSERT_TRUE(runUntil([&] { return realPlayer->isPlaying(); }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(realPlayer->streamInfo(), "WAV(pcm), 1411 kbps, -6.00 dB (D)");
    EXPECT_EQ(realPlayer->streamTags(), nullptr) << "a WAV file without tags";
    realPlayer->setReplayGainEnabled(false);
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(realPlayer->streamInfo(), "WAV(pcm), 1411 kbps");
}

}  // namespace
}  // namespace tonaric::test
