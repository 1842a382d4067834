// The running program against supysonic with the long-track library: a track of each format
// the server lists beside MP3 and Opus plays to its end. supysonic labels WavPack (.wv),
// Musepack (.mpc), Monkey's Audio (.ape) and DSD (.dsf) files with the types of unrelated
// formats or none (application/octet-stream), not audio, and AAC and ALAC files as audio/mp4:
// the player takes the bytes for what they are, with no download failure, and the server is
// not taken for faulty. (supysonic lists no WebM file at all: its tag reader knows no Matroska.)
#include "../app/ProgramHarness.h"
#include "PeerEnvironment.h"
#include "SinkSound.h"

using namespace programtest;

namespace {

struct ServedTrack {
    const char* album;
    const char* title;  // its one track, a tone
    double tone;
    double seconds;
    bool labelledAudio;  // whether the server sends it with an audio/ type
};

void PrintTo(const ServedTrack& track, std::ostream* out) { *out << track.album; }

class ServedFormats : public ProgramFixture, public ::testing::WithParamInterface<ServedTrack> {
protected:
    std::map<std::string, std::string> peer = peerEnvironment("tests/appinterop/longpeer/peer.env");

    static double progress(const std::string& st) {
        return platform::parseJson(st).valueForKeyPath("progress.seconds").getDouble().value_or(-1);
    }
};

TEST_P(ServedFormats, ATrackPlaysToItsEndWhateverTypeTheServerSendsItWith) {
    const ServedTrack& track = GetParam();
    ASSERT_FALSE(peer["PEER_URL"].empty()) << "the long-track peer is not running (PEER_LIBRARY=long scripts/peer-server.sh)";
    // What the server says the file is: the type it sends the file with.
    const platform::Value found = askPeer(peer, "search3", std::string("query=") + track.title);
    const auto songs = found["searchResult3"]["song"].arrayItems();
    ASSERT_EQ(songs.size(), 1u) << platform::toJson(found);
    const std::string type = songs[0]["contentType"].string();
    EXPECT_EQ(type.rfind("audio/", 0) == 0, track.labelledAudio) << type;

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
    EXPECT_NEAR(soundSeconds(sound), track.seconds, 0.3) << "the whole track sounded";
    const double t0 = soundStart(sound);
    ASSERT_GE(t0, 0);
    EXPECT_NEAR(toneFrequency(sound, t0 + 0.25, t0 + 1.75), track.tone, 4.0);
    EXPECT_NEAR(toneFrequency(sound, t0 + track.seconds - 1.75, t0 + track.seconds - 0.25), track.tone, 4.0);
}

INSTANTIATE_TEST_SUITE_P(Formats, ServedFormats,
                         ::testing::Values(ServedTrack{"Long WavPack", "Slack", 659, 12, false},
                                           ServedTrack{"Long Musepack", "Eddy", 784, 12, false},
                                           ServedTrack{"Long Monkey", "Swell", 587, 4, false},
                                           ServedTrack{"Long AAC", "Current", 698, 4, true},
                                           ServedTrack{"Long ALAC", "Rapids", 880, 4, true},
                                           ServedTrack{"Long DSD", "Shoal", 988, 4, false}),
                         [](const ::testing::TestParamInfo<ServedTrack>& info) { return std::string(info.param.title); });

}  // namespace
