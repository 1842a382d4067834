// What a stream learns of its download: the tags at the end of a whole file, which the audio
// then stops before, and the bit rate of the stream from the byte rate it buffers at.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"
#include "support/lib/RawHttpServer.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

using testsupport::RawHttpServer;
using tonaltest::ManualDevice;

void putLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An APE v2 tag of one item, with a footer and no header.
std::string apeTag(const std::string& key, const std::string& value, bool binary) {
    std::string items;
    putLE32(items, static_cast<uint32_t>(value.size()));
    putLE32(items, binary ? 2u : 0u);
    items += key;
    items += '\0';
    items += value;
    std::string tag = items + "APETAGEX";
    putLE32(tag, 2000);
    putLE32(tag, static_cast<uint32_t>(items.size() + 32));
    putLE32(tag, 1);
    putLE32(tag, 0);
    tag.append(8, '\0');
    return tag;
}

std::string decodeAfterDownload(const std::string& url) {
    TONAL_Handle h = TONAL_StreamCreateURL(url.c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    if (!h) return "open failed: " + std::to_string(TONAL_ErrorGetCode());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TONAL_StreamGetFilePosition(h, 4) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::string all;
    std::vector<char> buf(16384);
    for (uint32_t n; (n = TONAL_ChannelGetData(h, buf.data(), 16384)) != 0xFFFFFFFFu && n > 0;) all.append(buf.data(), n);
    TONAL_StreamFree(h);
    return all;
}

class TonalNetDownload : public ManualDevice {};

TEST_F(TonalNetDownload, ADownloadEndingInAnApeTagStopsBeforeTheTag) {
    MPEG_FIXTURE(mp3, "l3_44100_s_b128.mp3");
    const std::string plain(mp3.begin(), mp3.end());
    // the tag carries MPEG frames: decoded as audio they would add to the end
    const std::string tagged = plain + apeTag("Cover Art (Front)", plain.substr(0, 4000), true);
    RawHttpServer server([&](const std::string& head, RawHttpServer::Connection& c) {
        const std::string& body = RawHttpServer::pathOf(head) == "/tagged.mp3" ? tagged : plain;
        c.write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    const std::string want = decodeAfterDownload(server.baseUrl() + "plain.mp3");
    ASSERT_GT(want.size(), 100000u);
    EXPECT_EQ(decodeAfterDownload(server.baseUrl() + "tagged.mp3"), want);

    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "tagged.mp3").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (TONAL_StreamGetFilePosition(h, 4) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto* item = reinterpret_cast<const TONAL_TagBinary*>(TONAL_ChannelGetTags(h, 0x1000));
    ASSERT_NE(item, nullptr);
    EXPECT_STREQ(item->key, "Cover Art (Front)");
    EXPECT_EQ(item->length, 4000u);
}

TEST_F(TonalNetDownload, TheBitRateOfAStreamIsItsByteRate) {
    MPEG_FIXTURE(mp3, "l3_44100_s_b128.mp3");
    const std::string body(mp3.begin(), mp3.end());
    RawHttpServer server([&](const std::string&, RawHttpServer::Connection& c) {
        c.write("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    TONAL_Handle h = TONAL_StreamCreateURL((server.baseUrl() + "a.mp3").c_str(), 0, TONAL_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(h, 0u);
    float kbps = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &kbps)) << TONAL_ErrorGetCode();
    EXPECT_FLOAT_EQ(kbps, 128.0f);  // 16000 bytes/s x 0.008
    EXPECT_FALSE(TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_BITRATE, 64));
}

}  // namespace
