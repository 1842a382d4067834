// The running program against supysonic, behind a proxy that holds the server's answer to a
// star: the user stars the playing track and takes the star back while the star's request is
// still unanswered. The user's last choice wins on the server: the unstar goes after the star
// is answered, and the track ends up not starred there.
#include "../app/ProgramHarness.h"
#include "PausingProxy.h"
#include "PeerEnvironment.h"

#include <algorithm>

using namespace programtest;

namespace {

class StarThenUnstar : public ProgramFixture {
protected:
    std::map<std::string, std::string> peer = peerEnvironment("tests/interop/peer/peer.env");

    bool starredOnThePeer(const std::string& id) {
        const platform::Value starred = askPeer(peer, "getStarred2", "");
        for (const platform::Value& s : starred["starred2"]["song"].arrayItems())
            if (s["id"].string() == id) return true;
        return false;
    }
};

TEST_F(StarThenUnstar, TheUnstarMadeWhileTheStarIsUnansweredReachesTheServerAfterIt) {
    ASSERT_FALSE(peer["PEER_URL"].empty()) << "the peer server is not running (scripts/peer-server.sh)";
    const std::string url = peer["PEER_URL"];
    PausingProxy proxy(std::stoi(url.substr(url.rfind(':') + 1)), std::chrono::seconds(6));
    ASSERT_NE(proxy.port(), 0);
    proxy.holdReplyOf("star");

    Child app = start({"--output", "wav:" + (home / "stars.wav").string()});
    ASSERT_TRUE(app.waitForLine("running"));
    auto [rc, out] = run({"server", "add", "http://127.0.0.1:" + std::to_string(proxy.port()) + "/", peer["PEER_USER"]},
                         peer["PEER_PASSWORD"] + "\n");
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(app.waitForLine("main screens"));
    if (contains(state(), "\"player\":null")) GTEST_SKIP() << "this build of the program has no local player";
    // On repeat the album never runs out, however slowly a loaded machine gets to each step.
    ASSERT_EQ(run({"open", "tonaricapp://set?repeat=on"}).second, "ok\n");

    // The library knows the album once the first harvest is in.
    bool playing = false;
    std::string s;
    for (int attempt = 0; attempt < 30 && !playing; ++attempt) {
        const std::string answer = run({"open", "tonaricapp://play?album=Second%20Wind"}).second;
        ASSERT_TRUE(answer == "ok\n" || answer == "error: no album named \"Second Wind\"\n") << answer;
        std::tie(playing, s) = waitForState([](const std::string& st) { return contains(st, "\"currentItem\":{\"id\""); },
                                            std::chrono::seconds(3));
    }
    ASSERT_TRUE(playing) << s;
    // Two-second tracks: what the commands below name is the track current when each runs,
    // so the album is paused on one track first.
    ASSERT_EQ(run({"remote", "pause"}).second, "ok\n");
    auto [paused, p] = waitForState([](const std::string& st) { return contains(st, "\"player\":\"paused\""); });
    ASSERT_TRUE(paused) << p;
    const std::string idKey = "\"currentItem\":{\"id\":\"";
    const auto idAt = p.find(idKey) + idKey.size();
    const std::string id = p.substr(idAt, p.find('"', idAt) - idAt);
    ASSERT_FALSE(id.empty()) << p;
    // A star another test's killed player sent late is taken off first, here and on the peer:
    // a library harvested while the peer held it says the track is starred, and a like would
    // then have nothing to send.
    ASSERT_EQ(run({"remote", "unlike"}).second, "ok\n");
    for (int i = 0; i < 200 && starredOnThePeer(id); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (starredOnThePeer(id)) askPeer(peer, "unstar", "id=" + id);
    ASSERT_FALSE(starredOnThePeer(id));

    EXPECT_EQ(run({"remote", "like"}).second, "ok\n");
    // The star's request reached the server; its answer is held.
    auto starSent = [&proxy] {
        const auto v = proxy.views();
        return std::find(v.begin(), v.end(), "star") != v.end();
    };
    for (int i = 0; i < 200 && !starSent(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(starSent()) << "the star was never sent";
    EXPECT_TRUE(starredOnThePeer(id));
    EXPECT_EQ(run({"remote", "unlike"}).second, "ok\n");

    // Once the star is answered the unstar follows, and the server holds the user's last choice.
    auto unstarAfterStar = [&proxy] {
        const auto v = proxy.views();
        const auto star = std::find(v.begin(), v.end(), "star");
        return star != v.end() && std::find(star, v.end(), "unstar") != v.end();
    };
    for (int i = 0; i < 600 && !unstarAfterStar(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(unstarAfterStar()) << "the unstar never went to the server";
    bool starred = true;
    for (int i = 0; i < 100 && (starred = starredOnThePeer(id)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(starred) << "the server kept the star the user took back";
    EXPECT_EQ(proxy.pauses(), 1);

    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    // Whatever happened, the peer's stars are put back for the other tests.
    if (starred) askPeer(peer, "unstar", "id=" + id);
}

}  // namespace
