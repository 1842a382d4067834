// The running program against supysonic with the long-track library: supysonic labels
// WavPack (.wv) and Musepack (.mpc) files with the types of unrelated formats, not audio. The
// player takes the bytes for what they are and plays each such track to its end: no download
// failure, and the server is not taken for faulty.
#include "../app/ProgramHarness.h"
#include "PeerEnvironment.h"
#include "SinkSound.h"

using namespace programtest;

namespace {

struct LabelledTrack {
    const char* album;
    const char* title;  // its one track, 12 s of a tone
    double tone;
};

class TracksNotLabelledAudio : public ProgramFixture, public ::testing::WithParamInterface<LabelledTrack> {
protected:
    std::map<std::string, std::string> peer = peerEnvironment("tests/appinterop/longpeer/peer.env");

    static double progress(const std::string& st) {
        return platform::parseJson(st).valueForKeyPath("progress.seconds").getDouble().value_or(-1);
    }
};

TEST_P(TracksNotLabelledAudio, ATrackTheServerLabelsAsAnotherKindOfFilePlaysToItsEnd) {
    const LabelledTrack& track = GetParam();
    ASSERT_FALSE(peer["PEER_URL"].empty()) << "the long-track peer is not running (PEER_LIBRARY=long scripts/peer-server.sh)";
    // What the server says the file is: the type it sends the file with.
    const platform::Value found = askPeer(peer, "search3", std::string("query=") + track.title);
    const auto songs = found["searchResult3"]["song"].arrayItems();
    ASSERT_EQ(songs.size(), 1u) << platform::toJson(found);
    const std::string type = songs[0]["contentType"].string();
    EXPECT_NE(type.rfind("audio/", 0), 0u) << type;
    EXPECT_NE(type, "application/octet-stream");

    const fs::path wav = home / (std::string(track.title) + ".wav");
    Child app = start({"--output", "wav:" + wav.string()});
    ASSERT_TRUE(app.waitForLine("running"));
    auto [rc, out] = run({"server", "add", peer["PEER_URL"], peer["PEER_USER"]}, peer["PEER_PASSWORD"] + "\n");
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(app.waitForLine("main screens"));
    if (contains(state(), "\"player\":null")) GTEST_SKIP() << "this build of the program has no local player";

    std::string link = "tonaricapp://play?album=";
    for (const char c : std::string(track.album)) link += c == ' ' ? std::string("%20") : std::string(1, c);
    bool playing = false;
    std::string s;
    for (int attempt = 0; attempt < 30 && !playing; ++attempt) {
        const std::string answer = run({"open", link}).second;
        ASSERT_TRUE(answer == "ok\n" || answer == "error: no album named \"" + std::string(track.album) + "\"\n") << answer;
        std::tie(playing, s) = waitForState([&](const std::string& st) {
            return contains(st, "\"title\":\"" + std::string(track.title) + "\"") && contains(st, "\"player\":\"playing\"") &&
                   progress(st) > 1;
        }, std::chrono::seconds(3));
    }
    ASSERT_TRUE(playing) << "the track never played past its start: " << s;
    // Played to its end: the player no longer plays.
    auto [ended, e] = waitForState([](const std::string& st) { return !contains(st, "\"player\":\"playing\""); },
                                   std::chrono::seconds(60));
    ASSERT_TRUE(ended) << e;
    EXPECT_FALSE(contains(e, "Failed to download")) << e;
    EXPECT_FALSE(contains(e, "ServerStatusUnknownError")) << e;
    EXPECT_TRUE(contains(e, "\"serverStatus\":\"ServerStatusOnline\"")) << e;
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);

    EXPECT_FALSE(contains(log(), "Failed to download"));
    EXPECT_FALSE(contains(log(), "Error 3003 with")) << "the download was reported failed";
    const Sound sound = readWav(wav);
    EXPECT_NEAR(soundSeconds(sound), 12.0, 0.3) << "the whole track sounded";
    const double t0 = soundStart(sound);
    ASSERT_GE(t0, 0);
    EXPECT_NEAR(toneFrequency(sound, t0 + 0.25, t0 + 2), track.tone, 4.0);
    EXPECT_NEAR(toneFrequency(sound, t0 + 10, t0 + 11.75), track.tone, 4.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, TracksNotLabelledAudio,
                         ::testing::Values(LabelledTrack{"Long WavPack", "Slack", 659}, LabelledTrack{"Long Musepack", "Eddy", 784}),
                         [](const ::testing::TestParamInfo<LabelledTrack>& info) { return std::string(info.param.title); });

}  // namespace
