/*
 * Follows playback through the whole chain: a play list given to the player becomes addresses on a
 * fake Subsonic server, the receiver fetches them, and its status returns as the player's state.
 * Binding to a route compares the receiver's queue with the play list, and the outcome (empty,
 * same or different) is what a later play builds on. Tests therefore set the play list and connect
 * before they play, then let answers and time pass before checking. Requests are counted at the
 * receiver, so a command that must not be sent is checked as closely as one that must.
 */
#include "ChromecastPlayerFixture.h"

using casttest::ChromecastPlayerFixture;
using tonaric::kAudioPlayerErrorDisconnected;
using tonaric::kRemotePlaylistStatusEmpty;
using tonaric::kRemotePlaylistStatusNotEqual;
using tonaric::kRemotePlaylistStatusSame;

namespace {

bool castTestHasQueryItem(const std::string& url, const std::string& name) {
    // The name has to follow "?" or "&" directly. Looking for "t=" alone would also match the end
    // of "format=mp3".
    return url.find("?" + name + "=") != std::string::npos || url.find("&" + name + "=") != std::string::npos;
}

}  // namespace

TEST_F(ChromecastPlayerFixture, AnEmptyReceiverTakesTheQueueWithTokenAddressesAndFullMediaItems) {
    player->setPlaylist(listOf({1, 2, 3}));
    ASSERT_TRUE(connect());
    // The comparison is complete when the connection is, and nothing has been loaded yet; the
    // queue goes out with play.
    EXPECT_EQ(player->remotePlaylistStatus(), kRemotePlaylistStatusEmpty);
    EXPECT_TRUE(player->hasStatusUpdateTimer());

    player->play();
    ASSERT_TRUE(waitFor([&] { return receiverIds() == ids({1, 2, 3}); }));
    settle();
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 1u);
    EXPECT_EQ(receiverCurrentId(), "s1");
    EXPECT_EQ(receiver.playerState(), "PLAYING");

    // Every address carries the user's token, never a password, and the receiver fetched each
    // one from the server with it.
    for (const auto& item : receiver.queue()) {
        SCOPED_TRACE(item.contentId);
        // rfind with position 0 tests for a prefix: it gives 0 if the address starts with this
        // text and npos if not.
        EXPECT_EQ(item.contentId.rfind(fake->address() + "rest/stream", 0), 0u);
        EXPECT_TRUE(castTestHasQueryItem(item.contentId, "u"));
        EXPECT_TRUE(castTestHasQueryItem(item.contentId, "t"));
        EXPECT_TRUE(castTestHasQueryItem(item.contentId, "s"));
        EXPECT_FALSE(castTestHasQueryItem(item.contentId, "p"));
    }
    std::size_t streamed = 0;
    // Looks at the same rule from the server's side, where the requests that the receiver really
    // made are recorded.
    for (const auto& request : fake->requests("stream")) {
        EXPECT_TRUE(request.param("t").has_value());
        EXPECT_FALSE(request.param("p").has_value());
        ++streamed;
    }
    EXPECT_EQ(streamed, 3u);

    // Index 1 is the second track, so a mix-up that gave each item the first track's data would be
    // noticed.
    const auto media = receiver.queue().at(1).media;
    EXPECT_EQ(media["contentType"].string(), "audio/mpeg");
    EXPECT_DOUBLE_EQ(media["duration"].getDouble().value_or(0), 200.0);
    EXPECT_EQ(media["metadata"]["title"].string(), "Song 2");
    EXPECT_EQ(media["metadata"]["artist"].string(), "Band");
    EXPECT_EQ(media["metadata"]["metadataType"].getInteger().value_or(0), 3);
    const auto image = media["metadata"]["images"][0];
    EXPECT_NE(image["url"].string().find("getCoverArt"), std::string::npos);
    // The size asked of the server has to agree with the width and height announced to the
    // receiver below.
    EXPECT_NE(image["url"].string().find("size=320"), std::string::npos);
    EXPECT_EQ(image["width"].getInteger().value_or(0), 320);
    EXPECT_EQ(image["height"].getInteger().value_or(0), 320);
    const auto item = receiver.receivedOfType("QUEUE_LOAD").at(0)["items"][0];
    EXPECT_DOUBLE_EQ(item["preloadTime"].getDouble().value_or(0), 5.0);

    // The receiver's status becomes the player's.
    advance(0.5);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->audioPlaybackStatus(), tonaric::AudioPlaybackStatus::Playing);
    EXPECT_TRUE(tracks[0]->isPlayingValue());
    EXPECT_EQ(player->streamInfo(), "MP3, 128 kbps");
    EXPECT_TRUE(errors.empty());
}

// Binding to a route and comparing queues are separate steps: the connection completes without a
// play list, but the operation returned for the switch stays open until both a play list and a
// later status are there.
TEST_F(ChromecastPlayerFixture, WithoutAPlayListTheSwitchWaitsForOneAndTheNextStatus) {
    auto ready = player->configureForRoute(route);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(waitFor([&] { return controller->connectOp() && controller->connectOp()->isFinished(); }));
    advance(1.0);
    EXPECT_FALSE(ready->isFinished()) << "no play list: no queue comparison";
    EXPECT_EQ(player->remotePlaylistStatus(), tonaric::kRemotePlaylistStatusUnknown);

    player->setPlaylist(listOf({1, 2}));
    advance(0.5);
    EXPECT_FALSE(ready->isFinished()) << "the comparison waits for a status";
    // With the 1.0 s and 0.5 s before it this makes 11.1 s, enough for the first poll to fall due.
    advance(9.6);  // the 10 s status poll
    ASSERT_TRUE(waitFor([&] { return ready->isFinished(); }));
    EXPECT_FALSE(ready->isCancelled());
    EXPECT_EQ(player->remotePlaylistStatus(), kRemotePlaylistStatusEmpty);
}

// The receiver is on the first track and the play list on the second, yet the queues count as the
// same: the comparison leaves the current track out.
TEST_F(ChromecastPlayerFixture, AReceiverPlayingTheSameQueueIsReloadedAndPlaysOnFromTheHandedOverPosition) {
    launchReceiverApp();
    loadOnReceiver({1, 2, 3}, 0);
    player->setPlaylist(listOf({1, 2, 3}, 1));
    // Nothing is connected, so the position is stored until a play can deliver it. A negative
    // value later means that no seek is pending.
    player->seekTo(42.0);  // the position the local player hands over
    EXPECT_DOUBLE_EQ(player->pendingSeekToPosition(), 42.0);
    ASSERT_TRUE(connect());
    EXPECT_EQ(player->remotePlaylistStatus(), kRemotePlaylistStatusSame);
    EXPECT_TRUE(player->playQueueNeedSync());

    player->play();  // the local player was playing
    settle();
    advance(0.5);
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 1u) << "the binding asks for a fresh queue";
    // The receiver had been started at index 0, so a start index of 1 shows that this request is
    // the player's.
    EXPECT_EQ(receiver.receivedOfType("QUEUE_LOAD").at(0)["startIndex"].getInteger().value_or(-1), 1);
    ASSERT_EQ(receiver.countOfType("SEEK"), 1u);
    EXPECT_DOUBLE_EQ(receiver.receivedOfType("SEEK").at(0)["currentTime"].getDouble().value_or(0), 42.0);
    EXPECT_EQ(receiverCurrentId(), "s2");
    // The track runs on after the seek, so up to half a second may have been added to the 42 s.
    EXPECT_NEAR(receiver.position(), 42.0, 0.5);
    EXPECT_EQ(receiver.playerState(), "PLAYING");
    ASSERT_TRUE(waitFor([&] { return player->pendingSeekToPosition() < 0; }));
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(player->resumingPlayback());
    EXPECT_GE(player->currentItemPlayedSeconds(), 42.0);
}

TEST_F(ChromecastPlayerFixture, AReceiverWithAnotherQueueIsReportedForTheQueueQuestion) {
    launchReceiverApp();
    loadOnReceiver({3, 4}, 0);
    player->setPlaylist(listOf({1, 2}));
    ASSERT_TRUE(connect());
    EXPECT_EQ(player->remotePlaylistStatus(), kRemotePlaylistStatusNotEqual);
    // The receiver's tracks are kept available, so its queue can be taken over if that is the
    // answer to the question.
    EXPECT_EQ(player->trackIdsForRemotePlaylist(), ids({3, 4}));

    // Same length, other tracks: also another queue.
    route->setIsActive(false);
    // The receiver holds 3 and 4, this list 4 and 3: equal in length and in content but not in
    // order, and order alone is enough to make it another queue.
    auto second = listOf({4, 3});
    player->setPlaylist(second);
    advance(10.0);
    EXPECT_EQ(player->remotePlaylistStatus(), kRemotePlaylistStatusNotEqual);
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 0u) << "nothing is sent before the user chose";
}

// Lets the receiver reach the end of a track by itself, so the change of track comes from its
// status and not from a command.
TEST_F(ChromecastPlayerFixture, TheReceiverMovingOnMovesThePlayListAndItsPlayingMarks) {
    player->setPlaylist(listOf({1, 2, 3}));
    ASSERT_TRUE(connect());
    player->play();
    settle();
    advance(0.5);
    // The tracks last 200 s. From 196 the 0.5 s and 4.0 s advanced below reach 200.5, just past
    // the end.
    player->seekTo(196.0);
    advance(0.5);
    ASSERT_EQ(receiver.countOfType("SEEK"), 1u);
    ASSERT_TRUE(tracks[0]->isPlayingValue());

    advance(4.0);  // the first track ends on the receiver
    ASSERT_TRUE(waitFor([&] { return receiverCurrentId() == "s2"; }));
    ASSERT_TRUE(waitFor([&] { return player->currentItem() == tracks[1]; }));
    settle();
    EXPECT_FALSE(tracks[0]->isPlayingValue()) << "the finished track loses its mark";
    EXPECT_TRUE(tracks[1]->isPlayingValue());
    // Marks the move as the player's own doing, so it is not taken for a user's choice and sent
    // back to the receiver as a jump.
    EXPECT_TRUE(player->playerInitiatedPlayListChange());
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 1u);
    EXPECT_EQ(receiver.countOfType("QUEUE_UPDATE"), 0u) << "following the receiver sends it nothing";
    EXPECT_TRUE(errors.empty());
}

TEST_F(ChromecastPlayerFixture, PauseResumeAndSeekDriveTheReceiver) {
    player->setPlaylist(listOf({1, 2}));
    ASSERT_TRUE(connect());
    player->play();
    settle();
    advance(10.0);
    ASSERT_TRUE(player->isPlaying());
    EXPECT_NEAR(player->chromecastPosition(), 10.0, 1.0);

    player->pause();
    settle();
    EXPECT_EQ(receiver.playerState(), "PAUSED");
    // The wish to play is dropped along with the sound, otherwise a later status could start
    // playback again.
    EXPECT_FALSE(player->shouldPlay());
    advance(0.5);
    EXPECT_EQ(player->audioPlaybackStatus(), tonaric::AudioPlaybackStatus::Paused);

    // A seek while paused is kept for the next play.
    player->seekTo(30.0);
    settle();
    EXPECT_EQ(receiver.countOfType("SEEK"), 0u);
    // The track already shows the new position although the receiver has not been told about it.
    EXPECT_EQ(tracks[0]->playbackPositionValue(), 30);
    player->play();
    settle();
    advance(0.5);
    // Still the load from the first play: the queue stays on the receiver, so resuming needs a
    // PLAY and the stored SEEK.
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 1u) << "a resume, not a fresh start";
    EXPECT_EQ(receiver.countOfType("PLAY"), 1u);
    EXPECT_EQ(receiver.countOfType("SEEK"), 1u);
    EXPECT_EQ(receiver.playerState(), "PLAYING");
    EXPECT_NEAR(receiver.position(), 30.0, 0.6);

    // A seek while playing buffers until the receiver plays past it; a screen hears both.
    EXPECT_TRUE(player->volumeControlSupported()) << "the receiver's volume is the player's own";
    int bufferingTold = 0;
    auto bufferingToken = player->observe("isBuffering", [&](const platform::ObservedChange&) { ++bufferingTold; });
    player->seekTo(120.0);
    // Set within the call, before the receiver answers, and announced once; the second
    // announcement comes when the pending seek is cleared.
    EXPECT_TRUE(player->isBuffering());
    EXPECT_EQ(bufferingTold, 1);
    advance(0.5);
    EXPECT_NEAR(receiver.position(), 120.0, 0.6);
    ASSERT_TRUE(waitFor([&] { return player->pendingSeekToPosition() < 0; }));
    EXPECT_FALSE(player->isBuffering());
    EXPECT_EQ(bufferingTold, 2);

    // Progress is extrapolated from the last status, at most 20 s on. (Off the route the
    // status poll stops, so no status comes in between.)
    route->setIsActive(false);
    player->configureForRoute(nullptr, false, false);
    controller->status();
    settle();
    advance(0.5);  // the status is applied twice, 0.3 s apart
    // Taken after both applications of the status, so no further one can shift the base of the
    // extrapolation.
    const double at = player->chromecastPosition();
    advance(7.0);
    player->progressTick();
    EXPECT_NEAR(player->currentItemPlayedSeconds(), at + 7.0, 0.5);
    // 25 s have now passed since the base, beyond the 20 s limit. The capped value no longer
    // depends on the elapsed time, so it is compared exactly, unlike the one at 7 s.
    advance(18.0);
    player->progressTick();
    EXPECT_DOUBLE_EQ(player->currentItemPlayedSeconds(), at + 20.0);
}

TEST_F(ChromecastPlayerFixture, LeavingTheRouteLetsGoOfTheReceiverAfterThreeOrSixtySeconds) {
    player->setPlaylist(listOf({1, 2}));
    ASSERT_TRUE(connect());
    player->play();
    settle();

    // Leaving and coming back within the delay keeps everything.
    route->setIsActive(false);
    EXPECT_FALSE(player->configureForRoute(nullptr, true, true));
    EXPECT_FALSE(player->hasStatusUpdateTimer());
    // 2 s is inside the 3 s delay. After the return another 2 s pass, so a timer that had not been
    // cancelled would have fired at 3 s.
    advance(2.0);
    ASSERT_TRUE(connect());
    advance(2.0);
    EXPECT_TRUE(receiver.applicationRunning());
    EXPECT_EQ(receiver.countOfType("STOP"), 0u);

    // Left for good without disconnecting: the receiver plays on; only after 60 s is the
    // session let go, and without a stop.
    route->setIsActive(false);
    player->configureForRoute(nullptr, false, false);
    // Past the 3 s of a leave with disconnect, so a timer still running here shows that the longer
    // delay applies.
    advance(5.0);
    EXPECT_TRUE(player->hasDisconnectTimer());
    // Together with the 5 s before it this makes 60.5 s.
    clock.advance(platform::seconds(55.5));
    settle();
    EXPECT_FALSE(player->hasDisconnectTimer());
    EXPECT_TRUE(receiver.applicationRunning());
    EXPECT_EQ(receiver.playerState(), "PLAYING");
    EXPECT_EQ(receiver.countOfType("STOP"), 0u);

    // Left with a disconnect and a stop: 3 s later the receiver application is stopped.
    ASSERT_TRUE(connect());
    route->setIsActive(false);
    player->configureForRoute(nullptr, true, true);
    // Stops at 2.8 s, before the delay ends; the next 0.3 s goes to 3.1 s.
    advance(2.8);
    EXPECT_TRUE(receiver.applicationRunning());
    advance(0.3);
    ASSERT_TRUE(waitFor([&] { return !receiver.applicationRunning(); }));
    EXPECT_EQ(receiver.countOfType("STOP"), 1u);
}

namespace {

// A server that takes passwords only (an API level before tokens).
class CastPasswordOnlyServerFixture : public ChromecastPlayerFixture {
protected:
    testsupport::FakeSubsonicServer::Options serverOptions() const override {
        testsupport::FakeSubsonicServer::Options options;
        // Token login came to the Subsonic API with 1.13.0. The announced level and the option
        // below are set together so that they agree.
        options.version = "1.12.0";
        options.tokenAuth = false;
        return options;
    }
};

}  // namespace

TEST_F(CastPasswordOnlyServerFixture, NothingIsLoadedWithoutACastAccountAndItsOwnCredentialsServeWithOne) {
    player->setPlaylist(listOf({1, 2}));
    ASSERT_TRUE(connect());
    player->play();
    settle();
    advance(0.5);
    EXPECT_EQ(receiver.countOfType("QUEUE_LOAD"), 0u) << "no address may carry the user's password";
    // One play attempt gives one error, and the empty stream list shows that the receiver was
    // given nothing to fetch.
    EXPECT_EQ(errors, (std::vector<std::uint64_t>{kAudioPlayerErrorDisconnected}));
    EXPECT_TRUE(fake->requests("stream").empty());

    // With a Cast account set, its credentials go into the addresses.
    server->setGoogleCastUsername("admin");
    server->setGoogleCastPassword("sesame");
    // Created after the credentials are set, on the same server record, and handed to the player
    // once its ping has reported done, so the player doesn't build addresses from a client that
    // has not yet heard from its server.
    auto castClient = tonaric::MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
    bool pinged = false;
    castClient->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    ASSERT_TRUE(waitFor([&] { return pinged; }));
    player->setMediaHarvester(castClient);
    player->play();
    ASSERT_TRUE(waitFor([&] { return receiverIds() == ids({1, 2}); }));
    settle();
    // The "enc:" prefix is the Subsonic form for a hex-encoded password; here it belongs to the
    // Cast account.
    for (const auto& item : receiver.queue()) EXPECT_NE(item.contentId.find("u=admin&p=enc:"), std::string::npos) << item.contentId;
    EXPECT_EQ(fake->requests("stream").size(), 2u);
    // The error from the first attempt is still the only one, so the second play added none.
    EXPECT_EQ(errors.size(), 1u);
}
