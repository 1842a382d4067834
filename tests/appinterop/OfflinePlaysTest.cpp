// The running program against supysonic (the long-track library), behind a proxy that can go
// down: a 32 s track played past its half twice while the server cannot be reached makes two
// plays the server has not heard of. Once the server is back, the connectivity check of the
// player becoming active again (no background event) sends them, each with the time it was
// played. A quit while the server's answer is still on its way loses neither and doubles
// neither: the next start has nothing left to send.
#include "../app/ProgramHarness.h"
#include "PausingProxy.h"
#include "PeerEnvironment.h"

#include <algorithm>

#include "Application/ApplicationState.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/PendingServerOperationType.h"

using namespace programtest;

namespace {

struct Play {
    std::string id;
    long long millis = 0;
};

long long nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The plays the server was sent (a scrobble form with submission=1 carries id and time pairs).
std::vector<Play> submittedPlays(const PausingProxy& proxy) {
    std::vector<Play> plays;
    for (const PausingProxy::Request& r : proxy.requests()) {
        if (r.view != "scrobble" || r.body.find("submission=1") == std::string::npos) continue;
        std::size_t at = 0;
        while (at <= r.body.size()) {
            const auto end = std::min(r.body.find('&', at), r.body.size());
            const std::string field = r.body.substr(at, end - at);
            if (field.rfind("id=", 0) == 0) plays.push_back({field.substr(3), 0});
            if (field.rfind("time=", 0) == 0 && !plays.empty()) plays.back().millis = std::stoll(field.substr(5));
            at = end + 1;
        }
    }
    return plays;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class OfflinePlays : public ProgramFixture {
protected:
    std::map<std::string, std::string> peer = peerEnvironment("tests/appinterop/longpeer/peer.env");

    static double progress(const std::string& st) {
        return platform::parseJson(st).valueForKeyPath("progress.seconds").getDouble().value_or(-1);
    }
    static std::string currentId(const std::string& st) {
        return platform::parseJson(st).valueForKeyPath("currentItem.id").string();
    }
    // Plays the current track, from near its start, past half its length (what makes a play
    // count), then goes on to the next, which is the same track again (the album of one track
    // is on repeat).
    void playPastHalf(const std::string& id) {
        auto [fresh, f] = waitForState([&](const std::string& st) {
            return currentId(st) == id && contains(st, "\"player\":\"playing\"") && progress(st) >= 0 && progress(st) < 10;
        });
        ASSERT_TRUE(fresh) << f;
        auto [half, h] = waitForState([](const std::string& st) { return progress(st) >= 16.5; });
        ASSERT_TRUE(half) << h;
        ASSERT_EQ(run({"remote", "next"}).second, "ok\n");
        auto [again, a] = waitForState([](const std::string& st) { return progress(st) >= 0 && progress(st) < 10; });
        ASSERT_TRUE(again) << "the track never started again: " << a;
    }
};

TEST_F(OfflinePlays, PlaysMadeWhileTheServerIsDownReachItOnceAtTheConnectivityCheckAndAQuitNeitherLosesNorDoublesThem) {
    ASSERT_FALSE(peer["PEER_URL"].empty()) << "the long-track peer is not running (PEER_LIBRARY=long scripts/peer-server.sh)";
    const std::string url = peer["PEER_URL"];
    // The server's answer to the plays is held a while, shorter than a quitting player waits
    // for it (a second, within the two it has to end).
    PausingProxy proxy(std::stoi(url.substr(url.rfind(':') + 1)), std::chrono::milliseconds(400));
    ASSERT_NE(proxy.port(), 0);
    proxy.holdReplyOf("scrobble", "submission=1");
    const long long startedAt = nowMillis();

    Child app = start({"--output", "wav:" + (home / "plays.wav").string()});
    ASSERT_TRUE(app.waitForLine("running"));
    auto [rc, out] = run({"server", "add", "http://127.0.0.1:" + std::to_string(proxy.port()) + "/", peer["PEER_USER"]},
                         peer["PEER_PASSWORD"] + "\n");
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(app.waitForLine("main screens"));
    if (contains(state(), "\"player\":null")) GTEST_SKIP() << "this build of the program has no local player";
    bool playing = false;
    std::string s;
    for (int attempt = 0; attempt < 30 && !playing; ++attempt) {
        const std::string answer = run({"open", "tonaricapp://play?album=Long%20Hours"}).second;
        ASSERT_TRUE(answer == "ok\n" || answer == "error: no album named \"Long Hours\"\n") << answer;
        std::tie(playing, s) = waitForState([](const std::string& st) {
            return contains(st, "\"title\":\"Tide\"") && contains(st, "\"player\":\"playing\"") && progress(st) > 1;
        }, std::chrono::seconds(3));
    }
    ASSERT_TRUE(playing) << s;
    // The album's own play list repeats (a list queued at the start took the setting before).
    ASSERT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n");
    auto [repeats, r] = waitForState([](const std::string& st) { return contains(st, "\"repeat\":true"); });
    ASSERT_TRUE(repeats) << r;
    const std::string id = currentId(s);
    ASSERT_FALSE(id.empty()) << s;

    // The server goes away while the track plays; it is played twice.
    proxy.goDown();
    playPastHalf(id);
    ASSERT_FALSE(HasFatalFailure());
    playPastHalf(id);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    auto [paused, p] = waitForState([](const std::string& st) { return contains(st, "\"player\":\"paused\""); });
    ASSERT_TRUE(paused) << p;
    ASSERT_TRUE(submittedPlays(proxy).empty());

    // Back: the player becoming active again checks the server, without going to the background.
    const long long backAt = nowMillis();
    ASSERT_TRUE(proxy.comeBack()) << "another process took the proxy's port";
    ASSERT_EQ(run({"lifecycle", "resign"}).second, "ok\n");
    ASSERT_EQ(run({"lifecycle", "active"}).second, "ok\n");
    const auto sent = readUntil<std::vector<Play>>([&proxy] { return submittedPlays(proxy); },
                                                   [](const std::vector<Play>& plays) { return !plays.empty(); });
    ASSERT_FALSE(sent.empty()) << "the plays made offline never reached the server";
    EXPECT_FALSE(contains(log(), "UIApplicationDidEnterBackgroundNotification"));
    // Quit while the server's answer is held.
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);

    // The next start checks the server again and finds nothing left to send.
    const std::string checked = log();
    const std::size_t refreshes = occurrences(checked, "Refreshing playlists from server") +
                                  occurrences(checked, "Starting incremental media harvest") +
                                  occurrences(checked, "Syncing plays to server");
    Child again = start({"--output", "none"});
    ASSERT_TRUE(again.waitForLine("main screens"));
    const bool checkedAgain = readUntil<bool>(
        [&] {
            const std::string l = log();
            return occurrences(l, "Refreshing playlists from server") + occurrences(l, "Starting incremental media harvest") +
                       occurrences(l, "Syncing plays to server") > refreshes;
        },
        [](const bool& done) { return done; });
    EXPECT_TRUE(checkedAgain) << "the restarted player never checked the server";
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(again.wait(), 0);

    // Two plays reached the server, once each, with the times they were played.
    const std::vector<Play> plays = submittedPlays(proxy);
    ASSERT_EQ(plays.size(), 2u) << "a play was lost or sent twice";
    for (const Play& play : plays) {
        EXPECT_EQ(play.id, id);
        EXPECT_GE(play.millis, startedAt - 1000);
        EXPECT_LT(play.millis, backAt);
    }
    EXPECT_GE(std::abs(plays[1].millis - plays[0].millis), 1000) << "the two plays were sent with one time";
    // And the player keeps no play to send.
    auto state = tonaric::ApplicationState::sharedInstance();
    ASSERT_TRUE(state->loadSelectedMediaProvider());
    const auto pending =
        state->selectedMediaProvider()->fetchPendingServerOperationsWithType(tonaric::PendingServerOperationTypeScrobble);
    EXPECT_TRUE(pending && pending->empty()) << "plays still waiting in the player's library";
}

}  // namespace
