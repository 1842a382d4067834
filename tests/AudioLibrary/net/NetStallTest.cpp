// Network streams while they play, against loopback servers: a server that pauses makes its
// stream stall (never end) without holding up the other sources of a mixer; a download kept
// about one buffer ahead of the reader; the MPEG scan window of a download; the bit rate of a
// stream; and the tags at the end of a whole-file download.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"
#include "support/lib/Gate.h"
#include "support/lib/RawHttpServer.h"
#include "support/lib/WavFile.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using testsupport::Gate;
using testsupport::RawHttpServer;
using tonaltest::eventually;
using tonaltest::ManualDevice;

std::string okHeadOf(size_t length) {
    return "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}


// A server that sends the first part of a body, then holds the rest until the gate opens.
RawHttpServer::Handler pausingAfter(const std::string& body, size_t firstPart, std::shared_ptr<Gate> gate) {
    return [body, firstPart, gate](const std::string&, RawHttpServer::Connection& c) {
        if (!c.write(okHeadOf(body.size()) + body.substr(0, firstPart))) return;
        gate->wait();
        c.write(body.substr(firstPart));
    };
}

struct StallLog {
    std::atomic<int> began{0}, resumed{0};
    static void proc(TONAL_Handle, TONAL_Handle, uint32_t data, void* user) {
        auto* s = static_cast<StallLog*>(user);
        (data ? s->resumed : s->began)++;
    }
};

class TonalNetPlay : public ManualDevice {};

TEST_F(TonalNetPlay, AServerThatPausesStallsItsStreamAndTheOtherSourcesPlayOn) {
    // 0.5 s of a tone, then the server holds the rest until the test lets it go
    const uint32_t frames = 44100;
    const std::string wav = testsupport::pcm16Wav(tonaltest::sine16(frames, 2, 440, 44100), 2, 44100);
    const size_t firstPart = 44 + frames * 2;
    auto gate = std::make_shared<Gate>();
    RawHttpServer server(pausingAfter(wav, firstPart, gate));
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, 200));

    // a playing stream: the render runs it dry, the refill stalls it instead of waiting
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "a.wav").c_str(), 0, 0, nullptr, nullptr);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    StallLog stalls;
    ASSERT_NE(TONAL_ChannelSetSync(h, TONAL_SYNC_STALL | TONAL_SYNC_MIXTIME, 0, &StallLog::proc, &stalls), 0u);
    ASSERT_TRUE(TONAL_ChannelPlay(h, 0));
    for (int pass = 0; pass < 200 && stalls.began.load() == 0; ++pass) {
        TONAL_ChannelUpdate(h, 0);
        renderAndAdvance(441);
    }
    EXPECT_EQ(stalls.began.load(), 1);
    EXPECT_EQ(TONAL_ChannelIsActive(h), static_cast<uint32_t>(TONAL_ACTIVE_STALLED));
    gate->release();
    EXPECT_TRUE(eventually([&] {
        TONAL_ChannelUpdate(h, 0);
        renderAndAdvance(441);
        return stalls.resumed.load() == 1;
    }));
    EXPECT_EQ(TONAL_ChannelIsActive(h), static_cast<uint32_t>(TONAL_ACTIVE_PLAYING));
    TONAL_StreamFree(h);
}

TEST_F(TonalNetPlay, AStalledSourceLeavesTheMixersOtherSourcesPlaying) {
    const uint32_t frames = 22050;
    const std::string wav = testsupport::pcm16Wav(tonaltest::sine16(frames * 4, 2, 440, 44100), 2, 44100);
    const size_t firstPart = 44 + frames * 4;
    auto gate = std::make_shared<Gate>();
    RawHttpServer server(pausingAfter(wav, firstPart, gate));
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, 200));
    TONAL_Handle net = TONAL_StreamCreateURL((server.baseUrl() + "a.wav").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(net, 0u) << TONAL_ErrorGetCode();
    // everything the server sends before it pauses is in before the mixer reads
    ASSERT_TRUE(eventually([&] { return TONAL_StreamGetFilePosition(net, 1) >= firstPart; }));
    tonaltest::CountingSource counting;
    TONAL_Handle other = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &tonaltest::CountingSource::proc, &counting);
    TONAL_Handle mixer = TONAL_Mixer_StreamCreate(44100, 2, TONAL_STREAM_DECODE);
    ASSERT_NE(mixer, 0u);
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(mixer, net, 0));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(mixer, other, 0));
    // Far past what the server sent: every read of the mixer still comes back whole, at once.
    std::vector<int16_t> out(4410 * 2);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(TONAL_ChannelGetData(mixer, out.data(), static_cast<uint32_t>(out.size() * 2)), out.size() * 2);
    EXPECT_GE(counting.produced, 40u * 4410 * 4);
    // the stream gave all it had and waits: stalled, not ended
    const uint64_t stalledAt = TONAL_ChannelGetPosition(net, TONAL_POS_BYTE | TONAL_POS_DECODE);
    EXPECT_EQ(stalledAt, frames * 4u);
    EXPECT_EQ(TONAL_ChannelIsActive(net), static_cast<uint32_t>(TONAL_ACTIVE_PLAYING));
    gate->release();
    EXPECT_TRUE(eventually([&] {
        TONAL_ChannelGetData(mixer, out.data(), static_cast<uint32_t>(out.size() * 2));
        return TONAL_ChannelGetPosition(net, TONAL_POS_BYTE | TONAL_POS_DECODE) > stalledAt;
    })) << "the stream goes on once the rest comes";
}

TEST_F(TonalNetPlay, ARestrictedDownloadStaysAboutOneBufferAheadOfTheReader) {
    // 2 MB of 16-bit stereo at 44.1 kHz; with a 500 ms buffer that is 88200 bytes
    const std::string wav = testsupport::pcm16Wav(tonaltest::sine16(500000, 2, 440, 44100), 2, 44100);
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) { c.write(okHeadOf(wav.size()) + wav); });
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetBufferMs, 500));
    const uint64_t buffer = 88200;

    TONAL_Handle free = TONAL_StreamCreateURL((server.baseUrl() + "a.wav").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(free, 0u);
    EXPECT_TRUE(eventually([&] { return TONAL_StreamGetFilePosition(free, 1) == wav.size(); }));
    TONAL_StreamFree(free);

    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "a.wav").c_str(), 0,
                                           TONAL_STREAM_DECODE | TONAL_STREAM_RESTRATE, nullptr, nullptr);
    ASSERT_NE(h, 0u);
    // The library's clock stands still: the download, a buffer ahead, waits on it and gets no
    // further.
    ASSERT_TRUE(eventually([&] {
        return TONAL_StreamGetFilePosition(h, 1) >= buffer && TONALX_WaitsInProgress(TONALX_WAIT_CLOCK) > 0;
    }));
    const uint64_t held = TONAL_StreamGetFilePosition(h, 1);
    EXPECT_LE(held, buffer + buffer / 2 + 44);
    // Reading moves the limit: after the next wait (50 ms of library time) it downloads on.
    std::vector<char> chunk(80000);
    ASSERT_EQ(TONAL_ChannelGetData(h, chunk.data(), 80000), 80000u);
    EXPECT_TRUE(eventually([&] {
        TONALX_AdvanceClock(0.05);
        return TONAL_StreamGetFilePosition(h, 1) >= 80000 + buffer;
    }));
    EXPECT_LT(TONAL_StreamGetFilePosition(h, 1), wav.size());
    // Unread, it waits at most 20 times in a row, then fetches half a buffer all the same.
    const uint64_t before = TONAL_StreamGetFilePosition(h, 1);
    EXPECT_TRUE(eventually([&] {
        TONALX_AdvanceClock(0.05);
        return TONAL_StreamGetFilePosition(h, 1) >= before + buffer / 2;
    }));
}

TEST_F(TonalNetPlay, TheMpegScanWindowOfADownloadFollowsOption52) {
    MPEG_FIXTURE(mp3, "l3_44100_s_b128.mp3");
    std::string body(5000, ' ');  // no sync bits in the junk before the first frame
    body.append(reinterpret_cast<const char*>(mp3.data()), mp3.size());
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) { c.write(okHeadOf(body.size()) + body); });
    struct Case {
        uint32_t option23, option52;
        bool found;
    };
    // the default for downloads is a quarter of option 23, at least 1000 bytes; option 52,
    // once set, decides alone (it cannot be set back to 0)
    const Case cases[] = {{16000, 0, false}, {40000, 0, true}, {16000, 8000, true}, {40000, 1000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "option 23 " << c.option23 << ", option 52 " << c.option52);
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_ProbeWindowBytes, c.option23));
        if (c.option52) {
            ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetProbeWindowBytes, c.option52));
        }
        TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "a.mp3").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
        EXPECT_EQ(h != 0, c.found) << TONAL_ErrorGetCode();
        if (!h) {
            EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
        }
        TONAL_StreamFree(h);
    }
}

}  // namespace
