// What the Cast player does about stalls, lost sessions, volume and repeat.
#include "ChromecastPlayerFixture.h"

#include <algorithm>
#include <cmath>

using casttest::CastPlayingFixture;
using tonaric::kAudioPlayerErrorDisconnected;
using tonaric::kAudioPlayerErrorRemoteStalled;
using tonaric::kAudioPlayerErrorRemoteStalledSkip;

TEST_F(CastPlayingFixture, AStallInTheMiddleIsReportedAtEachStatusAndOneNearTheEndSkipsOnce) {
    play({1, 2, 3});
    player->seekTo(60.0);
    // Two seconds of normal play put the position near 62 s of a 200 s track, far outside the last
    // 5 s, so the freeze has to count as a stall in the middle.
    advance(2.0);
    receiver.setPositionFrozen(true);
    // With the status poll every 10 s, 25 s holds at least two polls. The count checked below is a
    // lower bound because other statuses can arrive too.
    advance(25.0);  // status polls find the position standing still
    EXPECT_EQ(count(kAudioPlayerErrorRemoteStalledSkip), 0u);
    EXPECT_GE(count(kAudioPlayerErrorRemoteStalled), 2u) << "reported again at each status";
    for (const auto& id : errorTracks) EXPECT_EQ(id, "s1");
    receiver.setPositionFrozen(false);
    // Just over one poll interval, so a status with a moving position arrives before the count is
    // taken; a report still owed to the frozen stretch lands in `stalls` and not in the 20 s after
    // it.
    advance(10.5);
    const auto stalls = count(kAudioPlayerErrorRemoteStalled);
    advance(20.0);
    EXPECT_EQ(count(kAudioPlayerErrorRemoteStalled), stalls) << "moving again ends the reports";

    // Within the last 5 s: one skip for the stall, however many statuses find it.
    errors.clear();
    errorTracks.clear();
    // From 196 s, one second of play reaches about 197 s: inside the last 5 s, yet frozen before
    // the track ends at 200 s and the queue moves on by itself.
    player->seekTo(196.0);
    advance(1.0);
    receiver.setPositionFrozen(true);
    // Covers at least three polls, so a skip repeated for the same stall would show up as a second
    // entry.
    advance(35.0);
    EXPECT_EQ(errors, (std::vector<std::uint64_t>{kAudioPlayerErrorRemoteStalledSkip}));
    EXPECT_EQ(errorTracks, (std::vector<std::string>{"s1"}));
}

TEST_F(CastPlayingFixture, ANetworkLossOverFiveSecondsGivesUpTheRouteAndAShortOneChangesNothing) {
    play({1, 2});
    network->setStatus("127.0.0.1", platform::net::NetworkStatus::NotReachable);
    // The 5 s are measured from the suspension, so the test waits for it before moving the clock.
    ASSERT_TRUE(waitFor([&] { return controller->suspendReason() == 3; }));
    advance(4.0);
    network->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
    ASSERT_TRUE(waitFor([&] { return controller->suspendReason() == 0 && controller->connected(); }));
    // 4 s and 3 s make 7 s since the loss: a timer left running after the recovery would have
    // fired by now.
    advance(3.0);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(route->isActive());

    network->setStatus("127.0.0.1", platform::net::NetworkStatus::NotReachable);
    ASSERT_TRUE(waitFor([&] { return controller->suspendReason() == 3; }));
    // 4.8 s and then 0.3 s bracket the limit: still active before 5 s, given up by 5.1 s. The
    // earlier 4 s loss does not add to this one.
    advance(4.8);
    EXPECT_TRUE(route->isActive());
    advance(0.3);
    EXPECT_EQ(errors, (std::vector<std::uint64_t>{kAudioPlayerErrorDisconnected}));
    EXPECT_EQ(errorTracks, (std::vector<std::string>{""}));
    EXPECT_FALSE(route->isActive()) << "the route manager falls back to this device";
    network->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
}

TEST_F(CastPlayingFixture, TheReceiverApplicationStoppingEndsTheRoute) {
    play({1, 2});
    receiver.stopApplication();
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, (std::vector<std::uint64_t>{kAudioPlayerErrorDisconnected}));
    EXPECT_FALSE(route->isActive());
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(CastPlayingFixture, AFailedSessionStartGivesUpTheSwitch) {
    receiver.failNext("LAUNCH");
    player->setPlaylist(listOf({1, 2}));
    // Called directly, since connect() reports a cancelled switch as a failure. A switch given up
    // both finishes and counts as cancelled.
    auto ready = player->configureForRoute(route);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(waitFor([&] { return ready->isFinished(); }));
    EXPECT_TRUE(ready->isCancelled());
    EXPECT_EQ(errors, (std::vector<std::uint64_t>{kAudioPlayerErrorDisconnected}));
}

TEST_F(CastPlayingFixture, VolumeChangesAreSpacedByATenthOfASecondAndMutingKeepsTheVolume) {
    play({1});
    auto sentLevels = [&] {
        std::vector<double> levels;
        // A SET_VOLUME without a level is left out, so the list holds volume changes only, in the
        // order received.
        for (const auto& v : receiver.receivedOfType("SET_VOLUME"))
            if (auto level = v["volume"]["level"].getDouble()) levels.push_back(*level);
        return levels;
    };
    auto step = [&](double seconds) {
        clock.advance(platform::seconds(seconds));
        settle();
    };
    // On the stepped clock, 0.5 goes out at 0 s, 0.4 is set at 0.03 s and 0.3 at 0.06 s. Their
    // waits end at 0.13 s and 0.16 s; the steps below stop at 0.14 s and 0.17 s, one after each.
    // The 0.4 is never sent.
    player->setVolume(0.5f);
    settle();
    step(0.03);
    player->setVolume(0.4f);
    step(0.03);
    player->setVolume(0.3f);
    settle();
    ASSERT_EQ(sentLevels().size(), 1u) << "the later changes wait";
    step(0.08);  // the first wait ends 0.1 s after the second change
    ASSERT_TRUE(waitFor([&] { return sentLevels().size() == 2u; }));
    EXPECT_NEAR(sentLevels()[1], 0.3, 1e-6) << "sent with the volume of that moment";
    // The device's new volume must be known here before the second wait ends, as that is what
    // makes another send needless.
    ASSERT_TRUE(waitFor([&] { return std::fabs(controller->gain() - 0.3f) < 1e-6; }));
    step(0.03);  // the second wait ends: the device already has that volume
    step(0.2);
    EXPECT_EQ(sentLevels().size(), 2u) << "the device already has it";
    EXPECT_NEAR(sentLevels()[0], 0.5, 1e-6);

    // While muted, the device at 0 is not the player's volume; unmuted, its volume is.
    player->setMuted(true);
    ASSERT_TRUE(waitFor([&] { return controller->muted() && player->isMuted(); }));
    // Set through the controller, past the player, like a change made at the device.
    controller->setGain(0.0f);
    ASSERT_TRUE(waitFor([&] { return controller->gain() == 0.0f; }));
    // Long enough for a status poll to report the 0 while muted.
    advance(10.5);
    EXPECT_NEAR(player->volume(), 0.3f, 1e-6);
    player->setMuted(false);
    controller->setGain(0.7f);
    ASSERT_TRUE(waitFor([&] { return std::fabs(player->volume() - 0.7f) < 1e-6; }));
}

TEST_F(CastPlayingFixture, RepeatFollowsBothWays) {
    play({1, 2});
    list->setRepeat(true);
    settle();
    EXPECT_EQ(receiver.repeatMode(), "REPEAT_ALL");
    // Changed at the receiver, as another sender would do it, so the play list has to learn it
    // from a status.
    receiver.setRepeatMode("REPEAT_OFF");
    ASSERT_TRUE(waitFor([&] { return !list->repeat(); }));
    // Gives anything the play list's change sent back time to be answered; an echo of the old mode
    // would put REPEAT_ALL back.
    settle();
    EXPECT_EQ(receiver.repeatMode(), "REPEAT_OFF");
}
