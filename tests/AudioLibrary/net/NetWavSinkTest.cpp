// An MP3 served over HTTP, played through the library into the WAV sink, sounds exactly as the
// same file played from disk.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"
#include "support/lib/FakeHttpServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <string>
#include <thread>

namespace {

using testsupport::FakeHttpServer;
using testsupport::FakeReply;
using testsupport::FakeRequest;

std::vector<char> fileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class TonalNetWavSink : public ::testing::Test {
protected:
    void SetUp() override {
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    }
    void TearDown() override {
        while (TONAL_Free()) {
        }
        TONALX_SetManualRender(0);
        TONALX_SetManualClock(0);
        ::unsetenv("TONARIC_AUDIO_OUTPUT");
    }
    // Plays a stream made by `create` to its end into a WAV file; returns the file's bytes.
    template <typename Create>
    std::vector<char> playToWav(const std::string& name, Create create) {
        const std::string path = (std::filesystem::path(std::getenv("TONARIC_HOME")) / name).string();
        ::setenv("TONARIC_AUDIO_OUTPUT", ("wav:" + path).c_str(), 1);
        EXPECT_TRUE(TONAL_Init(-1, 44100, 0)) << TONAL_ErrorGetCode();
        TONAL_Handle h = create();
        EXPECT_NE(h, 0u) << TONAL_ErrorGetCode();
        if (!h) return {};
        EXPECT_TRUE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_NORAMP, 1));
        EXPECT_TRUE(TONAL_ChannelPlay(h, 0));
        for (int pass = 0; pass < 2000 && TONAL_ChannelIsActive(h) != TONAL_ACTIVE_STOPPED; ++pass) {
            if (pass % 5 == 0) TONAL_ChannelUpdate(h, 100);
            TONALX_Render(441, nullptr);
            TONALX_AdvanceClock(0.01);
        }
        EXPECT_EQ(TONAL_ChannelIsActive(h), uint32_t{TONAL_ACTIVE_STOPPED});
        EXPECT_TRUE(TONAL_Free());
        return fileBytes(path);
    }
};

TEST_F(TonalNetWavSink, Mp3OverHttpRendersAsTheFileDoes) {
    const std::string path = tonal::mpeg::test::fixturePath("gapless_44100.mp3");
    if (path.empty()) GTEST_SKIP() << "fixture not generated";
    const std::vector<char> mp3 = fileBytes(path);
    FakeHttpServer server;
    server.setHandler([&](const FakeRequest&) {
        return FakeReply::text(200, std::string(mp3.begin(), mp3.end()), "audio/mpeg");
    });
    const std::string url = server.baseUrl() + "song.mp3";
    const auto fromNet = playToWav("net.wav", [&] {
        TONAL_Handle h = TONAL_StreamCreateURL(url.c_str(), 0, TONAL_SAMPLE_FLOAT, nullptr, nullptr);
        // played once it is all in, it never stalls (a stall would be heard as silence)
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (h && TONAL_StreamGetFilePosition(h, 4) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return h;
    });
    const auto fromFile = playToWav("file.wav", [&] {
        return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_SAMPLE_FLOAT);
    });
    // 2.8 s of stereo float audio at least
    ASSERT_GT(fromFile.size(), 44100u * 2 * 4 * 2);
    ASSERT_EQ(fromNet.size(), fromFile.size());
    EXPECT_TRUE(fromNet == fromFile);
}

}  // namespace
