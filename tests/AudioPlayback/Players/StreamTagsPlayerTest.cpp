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

// Between a gapless hand-over and the moment the next item's stream opens, the engine holds that
// item with no description of it: the line shows what its record says, never a blank.
TEST_F(StreamTagsPlayerTest, WhileTheEngineOpensTheItemItHoldsTheRecordDescribesIt) {
    auto a = track("a", 20), b = track("b", 20);  // short: the next one is asked for at once
    a->setSuffix(std::string("flac"));
    a->setBitrate(std::int16_t{900});
    b->setSuffix(std::string("mp3"));
    b->setBitrate(std::int16_t{0});
    startPlaying(list({a, b}));
    engine->info = "FLAC, 24 bit, 96 kHz";
    engine->delegate->engineDidUpdateStreamInfo(engine->info, nullptr);
    EXPECT_EQ(player->streamInfo(), "FLAC, 24 bit, 96 kHz");

    engine->info.clear();
    engine->delegate->engineDidUpdateStreamInfo("", nullptr);
    EXPECT_EQ(player->streamInfo(), "FLAC, 900 kbps");
    player->progressTick();
    EXPECT_EQ(player->streamInfo(), "FLAC, 900 kbps") << "the periodic update keeps it";

    // The hand-over: the engine holds b, still opening.
    factory->deliver();
    ASSERT_FALSE(engine->queue.empty());
    engine->changeToQueued(20);
    player->progressTick();
    EXPECT_EQ(player->streamInfo(), "MP3") << "a bit rate the server did not give is left out";
    engine->info = "MP3, 44.1 kHz, 320 kbps";
    engine->delegate->engineDidUpdateStreamInfo(engine->info, nullptr);
    player->progressTick();
    EXPECT_EQ(player->streamInfo(), "MP3, 44.1 kHz, 320 kbps");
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
