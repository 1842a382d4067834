#include <gtest/gtest.h>

#include "PlayerFixture.h"

namespace tonaric::test {
namespace {

using Strings = std::vector<std::string>;

class LocalPlayerTest : public PlayerFixture {};

TEST_F(LocalPlayerTest, OneTracksLifeFromStartToGaplessChange) {
    auto t = Items{track("a", 200), track("b", 25), track("c", 100)};
    auto l = list(t);

    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Stopped);
    player->playPlaylist(l);
    // The first start sets the session up; playback waits for the source.
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Paused);
    EXPECT_EQ(session->ioBuffer, 10.0);
    EXPECT_EQ(factory->calls, (Strings{"reset", "request a 0"}));
    EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "set a"), 0);

    engine->calls.clear();
    factory->deliver();
    EXPECT_EQ(engine->calls, (Strings{"set a"}));

    factory->calls.clear();
    engine->start();
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Playing);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_TRUE(t[0]->isPlayingValue());
    EXPECT_EQ(player->currentItemDurationSeconds(), 200);
    // The next source is wanted 30 s before the end.
    EXPECT_EQ(factory->calls, (Strings{"request b 170", "priority a b"}));
    EXPECT_EQ(player->preloadTrack(), t[1]);
    EXPECT_EQ(journal.lines, (Strings{"scrobble begin a"}));
    EXPECT_EQ(journal.lastNowPlaying, t[0]);

    factory->deliver();
    EXPECT_EQ(engine->calls, (Strings{"set a", "queue b"}));

    factory->calls.clear();
    engine->calls.clear();
    journal.lines.clear();
    engine->changeToQueued(199.6);
    // The old item's finish comes in this order, then the new item's start.
    EXPECT_EQ(journal.lines, (Strings{"counter duration 199", "counter track", "scrobble stop a 199",
                                      "bookmark stop a 199 resume 0", "scrobble begin b"}));
    EXPECT_EQ(factory->calls, (Strings{"release a", "request c 0", "priority b c"}));
    EXPECT_FALSE(t[0]->isPlayingValue());
    EXPECT_TRUE(t[1]->isPlayingValue());
    // The list followed the engine, and the engine's queue was not disturbed by that move.
    EXPECT_EQ(l->current(), t[1]);
    EXPECT_EQ(player->currentItemDurationSeconds(), 25);
    EXPECT_TRUE(engine->calls.empty());
}

}  // namespace
}  // namespace tonaric::test
