// The running program plays a track whose download stops half-way for longer than the sound it
// already holds (a server that pauses its reply, behind a proxy, in front of supysonic with the
// long-track library): the sound waits where the bytes end and plays the track to its end once
// they come, in MP3, Opus and WavPack alike; no track ends early, reported as played.
#include "../app/ProgramHarness.h"
#include "PausingProxy.h"
#include "PeerEnvironment.h"
#include "SinkSound.h"

using namespace programtest;

namespace {

struct Album {
    const char* name;
    const char* title;  // its one track, 12 s of a tone
    double tone;
};

class SlowDownloadPlaysThrough : public ProgramFixture, public ::testing::WithParamInterface<Album> {
protected:
    std::map<std::string, std::string> peer = peerEnvironment("tests/appinterop/longpeer/peer.env");
};

TEST_P(SlowDownloadPlaysThrough, ATrackWhoseDownloadPausesWaitsAndPlaysToItsEnd) {
    const Album& album = GetParam();
    ASSERT_FALSE(peer["PEER_URL"].empty()) << "the long-track peer is not running (PEER_LIBRARY=long scripts/peer-server.sh)";
    const std::string url = peer["PEER_URL"];
    const int peerPort = std::stoi(url.substr(url.rfind(':') + 1));
    // Longer than the sound the first half holds beyond what the player keeps ahead.
    PausingProxy proxy(peerPort, std::chrono::seconds(9));
    ASSERT_NE(proxy.port(), 0);

    const fs::path wav = home / (std::string(album.title) + ".wav");
    // The engine's state changes, the stall among them, are in the debug log.
    environment["TONARIC_LOG_DEBUG"] = "1";
    Child app = start({"--output", "wav:" + wav.string()});
    ASSERT_TRUE(app.waitForLine("running"));
    auto [rc, out] = run({"server", "add", "http://127.0.0.1:" + std::to_string(proxy.port()) + "/", peer["PEER_USER"]},
                         peer["PEER_PASSWORD"] + "\n");
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(app.waitForLine("main screens"));
    if (contains(state(), "\"player\":null")) GTEST_SKIP() << "this build of the program has no local player";

    // The library knows the album once the first harvest is in.
    std::string link = "tonaricapp://play?album=";
    for (const char c : std::string(album.name)) link += c == ' ' ? std::string("%20") : std::string(1, c);
    bool playing = false;
    std::string s;
    for (int attempt = 0; attempt < 30 && !playing; ++attempt) {
        const std::string answer = run({"open", link}).second;
        ASSERT_TRUE(answer == "ok\n" || answer == "error: no album named \"" + std::string(album.name) + "\"\n") << answer;
        std::tie(playing, s) = waitForState([&](const std::string& st) {
            return contains(st, "\"title\":\"" + std::string(album.title) + "\"") && contains(st, "\"player\":\"playing\"");
        }, std::chrono::seconds(3));
    }
    ASSERT_TRUE(playing) << s;
    // Played to its end: the player no longer plays.
    auto [ended, e] = waitForState([](const std::string& st) { return !contains(st, "\"player\":\"playing\""); },
                                   std::chrono::seconds(90));
    ASSERT_TRUE(ended) << e;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);

    EXPECT_EQ(proxy.pauses(), 1) << "the track's download was held half-way";
    const Sound sound = readWav(wav);
    // The whole 12 s tone sounded (the sink leaves out the wait, while the output stands).
    EXPECT_NEAR(soundSeconds(sound), 12.0, 0.3);
    EXPECT_TRUE(contains(log(), "TONAL_ACTIVE_STALLED")) << "the sound never waited for the download";
    const double t0 = soundStart(sound);
    ASSERT_GE(t0, 0);
    EXPECT_NEAR(toneFrequency(sound, t0 + 0.25, t0 + 2), album.tone, 4.0);
    EXPECT_FALSE(contains(log(), "Error 3003 with")) << "the download was reported failed";
}

INSTANTIATE_TEST_SUITE_P(Formats, SlowDownloadPlaysThrough,
                         ::testing::Values(Album{"Long MP3", "Ebb", 440}, Album{"Long Opus", "Flow", 523},
                                           Album{"Long WavPack", "Slack", 659}),
                         [](const ::testing::TestParamInfo<Album>& info) { return std::string(info.param.title); });

}  // namespace
