// Scrobbles written back to a loopback server: the rule for what counts as played, notices,
// and plays made offline that reach the server later with their own times.
#include "Application/ScrobbleController.h"

#include "WriteBackFixture.h"
#include "platform/foundation/Clock.h"

using namespace tonaric;

namespace {

class ScrobbleControllerTest : public test::WriteBackFixture {
protected:
    std::shared_ptr<ScrobbleController> scrobbler;

    void SetUp() override {
        test::WriteBackFixture::SetUp();
        scrobbler = ScrobbleController::scrobbleControllerForServer(server, client, repo);
    }

    AudioEntity::Ptr track(const std::string& id, std::int32_t duration, AudioEntityType type = AudioEntityTypeTrack) {
        auto t = item(type, id, type == AudioEntityTypeRadioStation ? nullptr : server->tracksRoot());
        t->setDurationValue(duration);
        return t;
    }
    // One play: begins, then ends after `seconds`.
    void play(const AudioEntity::Ptr& t, double seconds) {
        scrobbler->playerDidBeginPlaying(t);
        scrobbler->playerDidStopPlaying(t, seconds);
    }
    // Scrobbles sent so far, as "id@time" (notices are "submission=0" and left out).
    std::vector<std::string> submissions() {
        std::vector<std::string> out;
        for (const auto& r : fake.requests("scrobble")) {
            if (r.param("submission") != "1") continue;
            auto ids = r.paramValues("id");
            auto times = r.paramValues("time");
            for (std::size_t i = 0; i < ids.size(); ++i) out.push_back(ids[i] + "@" + (i < times.size() ? times[i] : "?"));
        }
        return out;
    }
};

}  // namespace

TEST(ScrobbleRule, APlayCountsFromHalfTheTrackOrFourMinutesOnTracksOfThirtySecondsOrMore) {
    struct Case {
        std::int64_t duration;
        double played;
        bool counts;
    };
    const Case cases[] = {
        {29, 29, false}, {30, 15, true},    {30, 14.9, false},   {31, 15, true},  {300, 150, true},
        {300, 149, false}, {1000, 240, true}, {1000, 239.9, false}, {0, 500, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScrobbleController::playCounts(c.duration, c.played), c.counts) << c.duration << " s, " << c.played;
}

TEST_F(ScrobbleControllerTest, OnlyAPlayThatBeganHereAndCountsIsScrobbledAndStationsAreNeverReported) {
    auto a = track("t1", 300);
    auto b = track("t2", 300);
    auto station = track("r1", 0, AudioEntityTypeRadioStation);
    ctx->save();

    play(a, 200);  // counts
    scrobbler->playerDidBeginPlaying(a);
    scrobbler->playerDidBeginPlaying(a);  // a repeated start of the playing item
    scrobbler->playerDidBeginPlaying(b);
    scrobbler->playerDidStopPlaying(a, 200);  // b began since: a is not the playing item
    scrobbler->playerDidStopPlaying(b, 100);  // too short
    play(station, 3600);
    awaitRequests("scrobble", 4);
    EXPECT_EQ(submissions().size(), 1u);
    EXPECT_EQ(submissions().at(0).substr(0, 3), "t1@");
    std::vector<std::string> notices;
    for (const auto& r : fake.requests("scrobble"))
        if (r.param("submission") == "0") notices.push_back(r.param("id").value_or(""));
    // A repeated start of the playing item sends no second notice (the queue may send them
    // in any order).
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<std::string>{"t1", "t1", "t2"}));
    EXPECT_TRUE(pending().empty()) << "an accepted scrobble leaves no record";

    // Scrobbling off: notices only.
    scrobbler->setScrobbleEnabled(false);
    play(b, 300);
    awaitRequests("scrobble", 5);
    EXPECT_EQ(submissions().size(), 1u);
    EXPECT_TRUE(pending().empty());
}

TEST_F(ScrobbleControllerTest, PlaysMadeOfflineReachTheServerInOneBatchWithTheirOwnTimes) {
    platform::ScopedVirtualClock clock;
    auto a = track("t1", 200);
    auto b = track("t2", 200);
    auto episode = track("ep1", 200, AudioEntityTypePodcastEpisode);
    ctx->save();
    client->setOfflineMode(true);
    const auto start = static_cast<long long>(platform::Date::now().secondsSince1970);
    play(a, 150);
    clock.advance(std::chrono::seconds(200));
    play(b, 150);
    clock.advance(std::chrono::seconds(200));
    play(a, 150);
    play(episode, 150);
    settle();
    EXPECT_TRUE(fake.requests("scrobble").empty());
    EXPECT_EQ(pending().size(), 4u);

    client->setOfflineMode(false);
    clock.advance(std::chrono::seconds(1000));
    scrobbler->syncPendingScrobbles(backgroundContext());
    awaitRequests("scrobble", 1);
    auto ms = [&](long long offset) { return std::to_string((start + offset) * 1000); };
    auto sent = submissions();
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent, (std::vector<std::string>{"t1@" + ms(0), "t1@" + ms(400), "t2@" + ms(200)}));
    EXPECT_EQ(fake.requests("scrobble").size(), 1u) << "one batch";
    EXPECT_TRUE(pending().empty()) << "the episode's record goes with the batch, unsent";
}

TEST_F(ScrobbleControllerTest, AnOnlinePlayRemovesOnlyItsOwnRecordAndAFailedBatchKeepsAll) {
    auto a = track("t1", 200);
    ctx->save();
    client->setOfflineMode(true);
    play(a, 150);
    client->setOfflineMode(false);
    play(a, 150);
    awaitRequests("scrobble", 2);
    // The offline play of the same track still waits for its batch.
    EXPECT_EQ(pending().size(), 1u);

    failTransiently("scrobble");
    bool ended = false;
    scrobbler->syncPendingScrobbles(backgroundContext(), [&](bool sent) {
        EXPECT_TRUE(sent);
        ended = true;
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }));
    settle();
    EXPECT_EQ(fake.requests("scrobble").size(), 3u) << "a batch that did not reach the server is not split";
    EXPECT_EQ(pending().size(), 1u);
}

// A track deleted from the server refuses the whole batch: the plays are sent one by one, the
// refused one is dropped and the others reach the server with their own times.
TEST_F(ScrobbleControllerTest, APlayTheServerRefusesIsDroppedAndDoesNotHoldTheOthers) {
    platform::ScopedVirtualClock clock;
    auto a = track("t1", 200);
    auto gone = track("gone", 200);
    auto b = track("t2", 200);
    ctx->save();
    client->setOfflineMode(true);
    const auto start = static_cast<long long>(platform::Date::now().secondsSince1970);
    for (const auto& t : {gone, a, b}) {
        play(t, 150);
        clock.advance(std::chrono::seconds(200));
    }
    EXPECT_EQ(pending().size(), 3u);
    client->setOfflineMode(false);
    refuseRequestsNaming("scrobble", "gone", 70);
    bool ended = false;
    scrobbler->syncPendingScrobbles(backgroundContext(), [&](bool sent) {
        EXPECT_TRUE(sent);
        ended = true;
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended; }));
    settle();
    EXPECT_TRUE(pending().empty()) << server->pendingServerOperationsDump();
    auto ms = [&](long long offset) { return std::to_string((start + offset) * 1000); };
    auto sent = submissions();
    ASSERT_EQ(sent.size(), 6u) << "the batch, then each play alone";
    EXPECT_EQ(std::vector<std::string>(sent.begin() + 3, sent.end()),
              (std::vector<std::string>{"gone@" + ms(0), "t1@" + ms(200), "t2@" + ms(400)}));
}

// A batch started while another carries the same plays (the new-media check's, then going to
// the background or quitting before the server answered) leaves them to it: each play reaches
// the server once, and what is recorded after the first batch set out goes with the second.
TEST_F(ScrobbleControllerTest, ABatchStartedWhileAnotherIsOnItsWaySendsOnlyThePlaysNotInIt) {
    auto a = track("t1", 200);
    auto b = track("t2", 200);
    ctx->save();
    client->setOfflineMode(true);
    play(a, 150);
    play(b, 150);
    client->setOfflineMode(false);
    int ended = 0;
    scrobbler->syncPendingScrobbles(backgroundContext(), [&](bool) { ++ended; });
    scrobbler->syncPendingScrobbles(backgroundContext(), [&](bool) { ++ended; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended == 2; }));
    settle();
    auto sent = submissions();
    ASSERT_EQ(sent.size(), 2u) << "a play went out twice";
    EXPECT_NE(sent[0].substr(0, 3), sent[1].substr(0, 3));
    EXPECT_EQ(fake.requests("scrobble").size(), 1u);
    EXPECT_TRUE(pending().empty());

    // A batch that did not reach the server gives its plays back to the next one.
    client->setOfflineMode(true);
    play(a, 150);
    client->setOfflineMode(false);
    failTransiently("scrobble");
    ended = 0;
    scrobbler->syncPendingScrobbles(backgroundContext(), [&](bool) { ++ended; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended == 1; }));
    fake.setView("scrobble", "");
    scrobbler->syncPendingScrobbles(backgroundContext(), [&](bool) { ++ended; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return ended == 2; }));
    settle();
    EXPECT_EQ(fake.requests("scrobble").size(), 3u);
    EXPECT_TRUE(pending().empty());
}
