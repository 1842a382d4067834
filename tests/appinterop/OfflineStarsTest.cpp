// The running program against supysonic: stars made while the player is offline reach the
// server once it is back, even when one of them is stale (the track was starred meanwhile from
// another client, which supysonic refuses for the whole request): the stale one is dropped,
// the others go on, and nothing is left waiting.
#include "../app/ProgramHarness.h"
#include "PeerEnvironment.h"

using namespace programtest;

namespace {

class OfflineStars : public ProgramFixture {
protected:
    std::map<std::string, std::string> peer = peerEnvironment("tests/interop/peer/peer.env");

    bool starredOnThePeer(const std::string& id) {
        const platform::Value starred = askPeer(peer, "getStarred2", "");
        for (const platform::Value& s : starred["starred2"]["song"].arrayItems())
            if (s["id"].string() == id) return true;
        return false;
    }
    // The id of the current item in a state line.
    static std::string currentId(const std::string& st) {
        const std::string idKey = "\"currentItem\":{\"id\":\"";
        const auto at = st.find(idKey);
        if (at == std::string::npos) return "";
        const auto from = at + idKey.size();
        return st.substr(from, st.find('"', from) - from);
    }
};

TEST_F(OfflineStars, AStaleStarIsDroppedAndTheOthersReachTheServerOnceItIsBack) {
    ASSERT_FALSE(peer["PEER_URL"].empty()) << "the peer server is not running (scripts/peer-server.sh)";
    // The peer is shared with the other tests: a star one of them left (a test that failed
    // before its clean-up) would be harvested as ours and make our stars no change at all.
    const platform::Value leftOver = askPeer(peer, "getStarred2", "");
    for (const platform::Value& s : leftOver["starred2"]["song"].arrayItems()) askPeer(peer, "unstar", "id=" + s["id"].string());
    Child app = start({"--output", "wav:" + (home / "offline.wav").string()});
    ASSERT_TRUE(app.waitForLine("running"));
    auto [rc, out] = run({"server", "add", peer["PEER_URL"], peer["PEER_USER"]}, peer["PEER_PASSWORD"] + "\n");
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(app.waitForLine("main screens"));
    if (contains(state(), "\"player\":null")) GTEST_SKIP() << "this build of the program has no local player";
    ASSERT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n");
    bool queued = false;
    std::string s;
    for (int attempt = 0; attempt < 30 && !queued; ++attempt) {
        const std::string answer = run({"open", "tonaricapp://play?album=First%20Light"}).second;
        ASSERT_TRUE(answer == "ok\n" || answer == "error: no album named \"First Light\"\n") << answer;
        std::tie(queued, s) = waitForState([](const std::string& st) { return contains(st, "\"currentItem\":{\"id\""); },
                                           std::chrono::seconds(3));
    }
    ASSERT_TRUE(queued) << s;
    // Two-second tracks: the album is paused, and each star names the track current then.
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    auto [paused, p] = waitForState([](const std::string& st) { return contains(st, "\"player\":\"paused\""); });
    ASSERT_TRUE(paused) << p;

    ASSERT_EQ(run({"open", "tonaricapp://set?offlinemode=on"}).second, "ok\n");
    auto [offline, o] = waitForState([](const std::string& st) { return contains(st, "\"effectiveOfflineMode\":true"); });
    ASSERT_TRUE(offline) << o;
    const std::string stale = currentId(o);
    ASSERT_FALSE(stale.empty()) << o;
    EXPECT_EQ(run({"remote", "like"}).second, "ok\n");
    ASSERT_EQ(run({"remote", "next"}).second, "ok\n");
    auto [moved, m] = waitForState([&stale](const std::string& st) {
        const std::string id = currentId(st);
        return !id.empty() && id != stale;
    });
    ASSERT_TRUE(moved) << m;
    const std::string fresh = currentId(m);
    EXPECT_EQ(run({"remote", "like"}).second, "ok\n");
    // Offline nothing went out; meanwhile another client stars the first track.
    EXPECT_FALSE(starredOnThePeer(stale));
    EXPECT_FALSE(starredOnThePeer(fresh));
    askPeer(peer, "star", "id=" + stale);
    ASSERT_TRUE(starredOnThePeer(stale));

    ASSERT_EQ(run({"open", "tonaricapp://set?offlinemode=off"}).second, "ok\n");
    bool arrived = false;
    for (int i = 0; i < 300 && !(arrived = starredOnThePeer(fresh)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(arrived) << "the star behind the stale one never reached the server";
    EXPECT_TRUE(starredOnThePeer(stale));
    // The stale record was dropped with a line that says so, not kept to block the queue.
    const std::string droppedLine = "the server refused to star " + stale + ", dropped";
    auto [dropped, d] = waitForState([&](const std::string&) { return contains(log(), droppedLine); }, std::chrono::seconds(30));
    EXPECT_TRUE(dropped) << log();
    // supysonic applies the rest of a request it refuses: the fresh star may be refused too
    // when tried alone (already starred), which drops it as well; no record is kept.
    EXPECT_FALSE(contains(log(), " kept: e=")) << log();

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    askPeer(peer, "unstar", "id=" + stale);
    askPeer(peer, "unstar", "id=" + fresh);
}

}  // namespace
