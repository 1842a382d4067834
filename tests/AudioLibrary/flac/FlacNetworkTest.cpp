// FLAC and Ogg FLAC over HTTP from a loopback server that sends the file in pieces: with a
// length (a whole-file buffer) and without one (a ring, no seeking), the decode is the file's.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/flac/FlacFixtures.h"
#include "AudioLibrary/flac/tonal_flac.h"
#include "support/lib/RawHttpServer.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

using flactest::Bytes;
using flactest::FlacSpec;
using testsupport::RawHttpServer;
using tonaltest::ManualDevice;

class TonalFlacNet : public ManualDevice {
protected:
    void SetUp() override {
        ManualDevice::SetUp();
        // The plugin is passed by address, cast to the file name parameter's type. A failed load
        // is fatal here, so the test body does not run without the decoder.
        ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALFLACplugin), 0), 0u);
    }
};

// Everything until the end; a read that finds nothing yet is tried again a little later.
Bytes readWhileArriving(TONAL_Handle h) {
    Bytes all, buf(8192);
    // Bounds the wait: if the stream stalls, the bytes read so far are returned and the caller's
    // size check fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        // This value comes back at the end and on an error alike, so the caller has to check how
        // much arrived.
        if (n == 0xFFFFFFFFu) break;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        all.insert(all.end(), buf.begin(), buf.begin() + n);
    }
    return all;
}

TEST_F(TonalFlacNet, FlacOverHttpDecodesAsItsSourceWithOrWithoutALength) {
    for (bool ogg : {false, true}) {
        for (bool sized : {true, false}) {
            SCOPED_TRACE(std::string(ogg ? "Ogg" : "native") + (sized ? ", sized" : ", no length"));
            FlacSpec spec;
            spec.ogg = ogg;
            spec.frames = 120000;
            const Bytes file = flactest::encode(spec);
            // The handler uses file and sized by reference; file is declared before the server and
            // so outlives it.
            RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) {
                std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/flac\r\n";
                // Without this header an HTTP/1.0 body ends where the connection closes, so the
                // client cannot know the size beforehand.
                if (sized) head += "Content-Length: " + std::to_string(file.size()) + "\r\n";
                if (!c.write(head + "\r\n")) return;
                // The pauses make the decoder meet a file that is still arriving. A file of 40000
                // bytes would go out as 16384, 16384 and 7232.
                for (size_t at = 0; at < file.size(); at += 16384) {
                    if (!c.write(file.data() + at, std::min<size_t>(16384, file.size() - at))) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                }
            });
            TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "song.flac").c_str(), 0, TONAL_STREAM_DECODE,
                                                   nullptr, nullptr);
            ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
            TONAL_ChannelInfo info{};
            ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
            EXPECT_EQ(info.ctype, ogg ? 0x10901u : 0x10900u);
            EXPECT_EQ((info.flags & TONAL_STREAM_BLOCK) != 0, !sized);  // no length: a ring, no seeking
            const Bytes got = readWhileArriving(h);
            const std::vector<int32_t> pcm = flactest::signal(spec);
            // Two bytes for each 16-bit sample; pcm already counts both channels, so 120000 frames
            // give 480000 bytes. The assertion also keeps the loop below from reading past got.
            ASSERT_EQ(got.size(), pcm.size() * 2);
            size_t wrong = 0;
            for (size_t i = 0; i < pcm.size(); ++i) {
                int16_t v;
                std::memcpy(&v, got.data() + 2 * i, 2);
                // Mismatches are counted so that a bad decode gives one failure, not up to 240000.
                wrong += v != pcm[i];
            }
            EXPECT_EQ(wrong, 0u);
            float kbps = 0;
            EXPECT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps));
            EXPECT_GT(kbps, 100);
            TONAL_StreamFree(h);
        }
    }
}

}  // namespace
