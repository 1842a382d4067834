// The jukebox player against the fake server's jukebox: connecting, sending the queue,
// playing, pausing and seeking, following the jukebox as it moves on, and its gain.
#include "../AudioOutputDevice/RouteFakes.h"
#include "JukeboxFixture.h"
#include "platform/foundation/UserDefaults.h"

using namespace tonaric;
using namespace tonaric::test;

namespace {

using Commands = std::vector<std::string>;

class SubsonicJukeboxPlayerTest : public JukeboxFixture {};

TEST_F(SubsonicJukeboxPlayerTest, AJukeboxThatDoesNotAnswerLeavesTheRouteAndTheSwitchFails) {
    jukebox.failRequests(50);
    auto ready = player->configureForRoute(route);
    settle();
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->isFinished() && ready->isCancelled());
    EXPECT_FALSE(route->isConnected());
    EXPECT_FALSE(player->hasUpdateTimer());

    // Through the route manager: the screen hears that the switch failed; this device stays.
    Journal journal;
    auto local = RoutePlayer::make("local", 1, journal);
    auto delegate = std::make_shared<RouteDelegate>(journal);
    delegate->players = {{1, local}, {3, player}};
    delegate->current = local;
    AudioRouteManager::Environment env;
    env.defaults = platform::UserDefaults::inMemory();
    auto manager = AudioRouteManager::newWithDelegate(delegate, env);
    auto routes = std::make_shared<ListedRoutes>();
    routes->setDevices({route});
    routes->setEnabled(true);
    manager->addAudioRouteDetector(routes);
    auto transition = std::make_shared<RecordingTransition>(journal);
    journal.clear();
    manager->activateAudioRoute(route, transition);
    settle();
    EXPECT_EQ(journal, (Journal{"will Speaker>Jukebox", "failed Speaker>Jukebox with player3"}));
    EXPECT_EQ(manager->activeAudioRoute(), manager->thisDeviceDescription());
    EXPECT_FALSE(route->isConnected());

    // Once the jukebox answers, the same switch completes and polling starts.
    jukebox.failRequests(0);
    journal.clear();
    manager->activateAudioRoute(route, transition);
    settle();
    EXPECT_EQ(journal.back(), "did Speaker>Jukebox");
    EXPECT_TRUE(route->isConnected());
    EXPECT_TRUE(player->hasUpdateTimer());
    const auto polls = statusRequests();
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    EXPECT_EQ(statusRequests(), polls + 1);

    // Letting go of the route disconnects it and stops polling.
    player->configureForRoute(nullptr, true, false);
    EXPECT_FALSE(route->isConnected());
    advance(3 * SubsonicJukeboxPlayer::kStatusPollInterval);
    EXPECT_EQ(statusRequests(), polls + 1);
}

TEST_F(SubsonicJukeboxPlayerTest, TheQueueGoesOverWholeAndAMatchingJukeboxReadsSame) {
    connect();
    EXPECT_EQ(player->remotePlaylistStatus(), kRemotePlaylistStatusEmpty);
    auto list = listOf({1, 2});
    player->setPlaylist(list);
    settle();
    list->append({tracks[2]});
    settle();
    EXPECT_EQ(commands(), (Commands{"set id=s1 id=s2", "set id=s1 id=s2 id=s3"}));
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);  // a poll reads the jukebox's own list
    EXPECT_EQ(controller->trackIds(), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(player->remotePlaylistStatus(), kRemotePlaylistStatusSame);

    // The same list again sends nothing.
    player->setPlaylist(listOf({1, 2, 3}));
    settle();
    EXPECT_EQ(commands().size(), 2u);
}

TEST_F(SubsonicJukeboxPlayerTest, PauseStopsTheJukeboxAndPlaySkipsBackToTheStoredPosition) {
    connect();
    // The queue starts at its first track on the jukebox; the skip that follows at once puts
    // it on the chosen one, and the queue never shows the first.
    player->playPlaylist(listOf({1, 2, 3}, 1));
    settle();
    EXPECT_EQ(player->playlist()->current(), tracks[1]);
    EXPECT_FALSE(tracks[0]->isPlayingValue());
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Playing);
    EXPECT_TRUE(tracks[1]->isPlayingValue());
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    EXPECT_DOUBLE_EQ(player->currentItemPlayedSeconds(), 30.0);

    player->pause();
    settle();
    EXPECT_FALSE(jukebox.playing());
    EXPECT_EQ(player->audioPlaybackStatus(), AudioPlaybackStatus::Paused);
    EXPECT_EQ(tracks[1]->playbackPositionValue(), 30);
    EXPECT_FALSE(tracks[1]->isPlayingValue());
    advance(60);  // the jukebox stays where it stopped

    player->play();
    EXPECT_TRUE(player->isStartingPlayback()) << "told to play, the jukebox has not answered yet";
    settle();
    EXPECT_EQ(commands(), (Commands{"set id=s1 id=s2 id=s3", "skip index=1 offset=0", "stop", "skip index=1 offset=30"}));
    EXPECT_TRUE(jukebox.playing());
    EXPECT_FALSE(player->isStartingPlayback());
    EXPECT_DOUBLE_EQ(jukebox.position(), 30.0);
    EXPECT_EQ(player->streamInfo(), "MP3, 128 kbps");
}

TEST_F(SubsonicJukeboxPlayerTest, ASeekStaysBufferingUntilTheJukeboxReachesTheTarget) {
    connect();
    player->setPlaylist(listOf({1, 2}));
    player->play();
    settle();
    int bufferingTold = 0;
    auto bufferingToken = player->observe("isBuffering", [&](const platform::ObservedChange&) { ++bufferingTold; });
    player->seekTo(95.7);
    EXPECT_TRUE(player->isBuffering());
    EXPECT_EQ(bufferingTold, 1) << "a screen hears that the jukebox buffers";
    settle();
    EXPECT_EQ(commands().back(), "skip index=0 offset=95");
    EXPECT_DOUBLE_EQ(player->currentItemPlayedSeconds(), 95.0);
    EXPECT_TRUE(player->isBuffering()) << "95 s is short of 95.7 s";
    EXPECT_DOUBLE_EQ(player->pendingSeekToPosition(), 95.7);

    // While buffering, every progress tick asks again (and does not extrapolate).
    clock.advance(platform::seconds(1));
    const auto polls = statusRequests();
    player->progressTick();
    settle();
    EXPECT_EQ(statusRequests(), polls + 1);
    EXPECT_FALSE(player->isBuffering());
    EXPECT_EQ(bufferingTold, 2);
    EXPECT_DOUBLE_EQ(player->pendingSeekToPosition(), -1);
    EXPECT_DOUBLE_EQ(player->currentItemPlayedSeconds(), 96.0);

    // Paused, a seek only moves the stored position.
    player->pause();
    settle();
    const auto sent = commands().size();
    player->seekTo(40.2);
    settle();
    EXPECT_EQ(commands().size(), sent);
    EXPECT_EQ(tracks[0]->playbackPositionValue(), 40);
    EXPECT_DOUBLE_EQ(player->currentItemPlayedSeconds(), 40.2);
}

TEST_F(SubsonicJukeboxPlayerTest, TheJukeboxMovingOnMovesTheQueueWithoutSendingItAgain) {
    connect();
    auto list = listOf({1, 2, 3});
    player->setPlaylist(list);
    player->play();
    settle();
    ASSERT_TRUE(tracks[0]->isPlayingValue());

    // Near a track's end the progress ticks poll; the poll finds the next track.
    for (int t = 15; t < kDuration; t += 15) advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    advance(kDuration - 3 - 195);
    const auto polls = statusRequests();
    player->progressTick();
    settle();
    EXPECT_EQ(statusRequests(), polls + 1);
    EXPECT_EQ(list->current(), tracks[0]);
    EXPECT_EQ(tracks[0]->playbackPositionValue(), 197) << "a playing track's position is stored as it goes";
    clock.advance(platform::seconds(10));
    player->progressTick();
    settle();
    EXPECT_EQ(list->current(), tracks[1]);
    EXPECT_FALSE(tracks[0]->isPlayingValue());
    EXPECT_TRUE(tracks[1]->isPlayingValue());
    EXPECT_EQ(tracks[0]->playbackPositionValue(), 0) << "played to its end: nothing to resume";
    EXPECT_EQ(commands(), (Commands{"set id=s1 id=s2 id=s3", "skip index=0 offset=0"}));
    EXPECT_DOUBLE_EQ(player->currentItemPlayedSeconds(), 7.0);

    // Nothing current on the jukebox (index -1) leaves the queue where it is.
    jukebox.playQueue({"s1", "s2", "s3"}, -1, 0);
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    EXPECT_EQ(controller->currentIndex(), -1);
    EXPECT_EQ(list->current(), tracks[1]);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->shouldPlay()) << "the jukebox stopped by itself";
}

// While the jukebox stands the queue is the player's: a track chosen then stays chosen
// whatever the jukebox's status says of the track it stopped on, and play starts it there.
TEST_F(SubsonicJukeboxPlayerTest, AStoppedJukeboxDoesNotTakeBackTheTrackChosenWhileItStands) {
    connect();
    auto list = listOf({1, 2, 3});
    player->setPlaylist(list);
    player->play();
    settle();
    player->pause();
    settle();
    ASSERT_FALSE(jukebox.playing());
    ASSERT_EQ(jukebox.currentIndex(), 0);

    player->playNext();
    settle();
    EXPECT_EQ(list->currentIndex(), 1u);
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    EXPECT_EQ(controller->currentIndex(), 0) << "the polls heard of the jukebox on the first track";
    EXPECT_EQ(list->currentIndex(), 1u);
    EXPECT_FALSE(tracks[0]->isPlayingValue());

    player->play();
    settle();
    EXPECT_EQ(commands().back(), "skip index=1 offset=0");
    EXPECT_TRUE(jukebox.playing());
    EXPECT_EQ(jukebox.currentIndex(), 1);
    EXPECT_EQ(list->currentIndex(), 1u);
    EXPECT_TRUE(tracks[1]->isPlayingValue());

    // Playing, the jukebox leads again: moved on by another client, the queue follows.
    jukebox.playQueue({"s1", "s2", "s3"}, 2, 0);
    advance(SubsonicJukeboxPlayer::kStatusPollInterval);
    EXPECT_EQ(list->currentIndex(), 2u);
}

TEST_F(SubsonicJukeboxPlayerTest, MutingSetsGainZeroAndRestoresTheGainInForce) {
    connect();
    EXPECT_TRUE(player->volumeControlSupported()) << "the jukebox's volume is the player's own";
    int mutedTold = 0;
    auto mutedToken = player->observe("muted", [&](const platform::ObservedChange&) { ++mutedTold; });
    player->setVolume(0.8f);
    settle();
    player->setMuted(true);
    settle();
    EXPECT_TRUE(player->isMuted());
    EXPECT_EQ(mutedTold, 1);
    EXPECT_FLOAT_EQ(player->volume(), 0.8f) << "the gain 0 of muting is not the player's volume";
    player->setMuted(false);
    settle();
    player->setMuted(true);
    settle();
    // While muted the hook only changes the gain to restore; the base class then unmutes,
    // which sends that gain once.
    player->setVolume(0.3f);
    settle();
    EXPECT_EQ(commands(), (Commands{"setGain gain=0.8", "setGain gain=0", "setGain gain=0.8", "setGain gain=0",
                                    "setGain gain=0.3"}));
    EXPECT_FALSE(player->isMuted());
    EXPECT_DOUBLE_EQ(jukebox.gain(), 0.3);
    player->setMuted(false);  // not muted: nothing to send
    settle();
    EXPECT_EQ(commands().size(), 5u);
}

}  // namespace
