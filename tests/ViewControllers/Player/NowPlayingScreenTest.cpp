// The now-playing screen over the real player: what it shows of the playing track, its time
// row and slider, and how it follows the player.
#include "PlayerScreenFixture.h"

namespace tonaric::test {
namespace {

using NowPlayingScreen = PlayerScreenFixture;

TEST_F(NowPlayingScreen, ShowsThePlayingTrackItsTimeAndTheNextOne) {
    launch();
    if (HasFatalFailure()) return;
    auto tracks = albumTracks({"Quarry", "Strata", "Bedrock"}, 125, 3.0);
    showScreen();
    auto player = localPlayer();
    ASSERT_TRUE(player);
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
    ASSERT_TRUE(until([&] { return player->isPlaying(); }));
    play(1.2);
    EXPECT_EQ(screen->player(), player);
    EXPECT_EQ(view().whatsPlayingLabel->text(), "Quarry\nBasalt Quartet  \u2014  Granite\nClassical");
    EXPECT_EQ(view().currentTimeLabel->text(), "0:01 / 2:05");
    EXPECT_EQ(view().whatsNextLabelTallLayout->text(), "NEXT UP:\nStrata\nBasalt Quartet");
}

}  // namespace
}  // namespace tonaric::test
