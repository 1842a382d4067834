// The HLS add-on's text and byte helpers on their own: address resolution, cookies, the live
// start point, key lines, transport-stream packets and the segment cipher's padding.
#include "AudioLibrary/hls/HlsPlaylist.h"
#include "AudioLibrary/hls/SegmentCipher.h"
#include "AudioLibrary/hls/TsDemux.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

using namespace tonal::hls;

// Runs the HLS text, packet and cipher helpers on input built in memory, without opening a stream.
// The text tests feed literal strings, mostly as tables whose rows share one loop, with
// SCOPED_TRACE naming the row that fails. For the demultiplexer, pes builds a payload that ends in
// a marker byte and tsPacket wraps it into 188 bytes. For the cipher, encryptCbc encrypts with
// OpenSSL and a MemorySource hands the result out in small pieces. Reference rows with a null
// result must be refused, which is how a local playlist is kept to its own folder.
TEST(HlsText, ReferencesResolveAgainstThePlaylistAddress) {
    struct Case {
        const char* base;
        const char* ref;
        const char* want;  // nullptr: refused
    } cases[] = {
        {"http://h:8080/a/b/list.m3u8", "seg.ts", "http://h:8080/a/b/seg.ts"},
        {"http://h:8080/a/b/list.m3u8", "../x.ts", "http://h:8080/a/x.ts"},
        {"http://h:8080/a/b/list.m3u8", "./x.ts", "http://h:8080/a/b/x.ts"},
        {"http://h:8080/a/b/list.m3u8", "/x.ts", "http://h:8080/x.ts"},
        {"https://h/a/b/list.m3u8", "//cdn.example/x.ts", "https://cdn.example/x.ts"},
        {"http://h/a/b/list.m3u8", "https://o/x.ts", "https://o/x.ts"},
        {"http://h/list.m3u8", "../../../x.ts", "http://h/x.ts"},  // never above the host
        {"", "seg.ts", nullptr},
        {"/music/hls/list.m3u8", "seg.ts", "/music/hls/seg.ts"},
        {"/music/hls/list.m3u8", "./sub/seg.ts", "/music/hls/sub/seg.ts"},
        {"/music/hls/list.m3u8", "../key", nullptr},
        {"/music/hls/list.m3u8", "sub/../../key", nullptr},
        {"/music/hls/list.m3u8", "/etc/key", nullptr},
        {"/music/hls/list.m3u8", "file:///etc/key", nullptr},
        {"/music/hls/list.m3u8", "http://h/seg.ts", "http://h/seg.ts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.ref);
        auto got = resolveReference(c.base, c.ref);
        if (!c.want) {
            // The message is evaluated only when the check fails, that is when a value is there to
            // dereference.
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.want);
        }
    }
}

TEST(HlsText, CookiesBecomeOneLineWithoutAttributes) {
    // Each header ends in a zero byte and an empty string closes the list. A digit straight after
    // \0 would be read as part of the escape, so every header here has to begin with a letter.
    const char list[] = "HTTP/1.1 200 OK\0Content-Type: x\0Set-Cookie: a=1; Path=/; HttpOnly\0set-cookie: b=2\0"
                        "SET-COOKIE: c=3;Secure\0\0";
    // The header name matches in any case, and each value is cut at its first semicolon: "a=1;
    // Path=/; HttpOnly" leaves "a=1".
    EXPECT_EQ(cookieHeader(list), "Cookie: a=1; b=2; c=3");
    const char none[] = "HTTP/1.1 200 OK\0Content-Type: x\0\0";
    // Without cookies the result is empty, not a bare "Cookie: ", and a null list counts as no
    // cookies.
    EXPECT_EQ(cookieHeader(none), "");
    EXPECT_EQ(cookieHeader(nullptr), "");
}

TEST(HlsText, LiveStreamsStartTheDelayBeforeTheirEnd) {
    // Segments are numbered from 0, so the name of the first one played equals the number dropped.
    // No end marker is written, which keeps the playlist live.
    auto playlist = [](int segments, double each) {
        std::string t = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:100\n";
        for (int i = 0; i < segments; ++i) t += "#EXTINF:" + std::to_string(each) + ",\ns" + std::to_string(i) + ".ts\n";
        return splitPlaylist(t);
    };
    struct Case {
        int segments;
        double each, keep;
        // Whole segments are kept from the end until they cover the delay: 6 x 10 s with 30 s to
        // keep drops 3. With 4 x 2.5 s and 5.1 s, two segments give only 5.0 s, so a third is kept
        // and 1 is dropped.
        uint32_t dropped;
    } cases[] = {{6, 10, 30, 3}, {5, 10, 30, 2}, {3, 10, 30, 0}, {6, 10, 60, 0}, {4, 2.5, 5.1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.segments) + " x " + std::to_string(c.each) + " keep " + std::to_string(c.keep));
        const Lines lines = playlist(c.segments, c.each);
        const LiveStart start = liveStart(lines, c.keep);
        EXPECT_EQ(start.dropped, c.dropped);
        // The cursor has to stand before the first kept segment's own lines, so that the ordinary
        // walk finds that segment next.
        auto first = nextSegment(lines, start.cursor);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(lines[first->uri], "s" + std::to_string(c.dropped) + ".ts");
    }
}

TEST(HlsText, KeyLinesAndTheirIvs) {
    // The comma inside the quoted address must not end the attribute, and hex digits of both cases
    // are mixed in the IV.
    auto k = parseKeyLine("#EXT-X-KEY:METHOD=AES-128,URI=\"k,1.bin\",IV=0x000102030405060708090A0b0c0d0e0f");
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->method, KeyLine::Method::Aes128);
    EXPECT_EQ(k->uri, "k,1.bin");
    ASSERT_TRUE(k->iv.has_value());
    for (int i = 0; i < 16; ++i) EXPECT_EQ((*k->iv)[static_cast<size_t>(i)], i);
    // a short value is a number, zero-padded on the left
    k = parseKeyLine("#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0X1a2");
    // The digits fill the 16 bytes from the right: of 1a2, A2 goes into byte 15 and the lone 1
    // into byte 14. The upper-case 0X prefix counts too.
    ASSERT_TRUE(k && k->iv);
    EXPECT_EQ((*k->iv)[14], 0x01);
    EXPECT_EQ((*k->iv)[15], 0xA2);
    EXPECT_EQ((*k->iv)[13], 0);
    k = parseKeyLine("#EXT-X-KEY:METHOD=AES-128,URI=\"k\"");
    ASSERT_TRUE(k.has_value());
    // A missing IV stays unset, so a caller can tell it from an IV of zeros.
    EXPECT_FALSE(k->iv.has_value());
    k = parseKeyLine("#EXT-X-KEY:METHOD=NONE");
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->method, KeyLine::Method::None);
    // In order: no method, an unsupported method, no address, an address without quotes, an IV
    // without digits, one of 33 digits and one with a letter that is not hex.
    for (const char* bad : {"#EXT-X-KEY:URI=\"k\"", "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"", "#EXT-X-KEY:METHOD=AES-128",
                            "#EXT-X-KEY:METHOD=AES-128,URI=k", "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x",
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x000102030405060708090a0b0c0d0e0f0",
                            "#EXT-X-KEY:METHOD=AES-128,URI=\"k\",IV=0x00010203g4"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseKeyLine(bad).has_value());
    }
}

// One transport-stream packet: PID, payload-unit start, adaptation field length (-1 none), payload.
std::vector<uint8_t> tsPacket(uint16_t pid, bool start, int adaptation, const std::vector<uint8_t>& payload) {
    // Bytes that no payload covers stay 0xFF, so a packet is 188 bytes long however little it is
    // given.
    std::vector<uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    // The PID has 13 bits, the upper five of them here; a value above 0x1FFF would spill into the
    // flag bits.
    p[1] = static_cast<uint8_t>((start ? 0x40 : 0) | (pid >> 8));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = static_cast<uint8_t>(0x10 | (adaptation >= 0 ? 0x20 : 0));
    size_t at = 4;
    if (adaptation >= 0) {
        p[4] = static_cast<uint8_t>(adaptation);
        // The length byte does not count itself, so a field of 20 puts the payload at 25. A length
        // of 184 is still written to the packet, but the cap puts the payload at 188, where the
        // loop below writes nothing.
        at = 5 + static_cast<size_t>(std::min(adaptation, 183));
    }
    for (size_t i = 0; i < payload.size() && at + i < 188; ++i) p[at + i] = payload[i];
    return p;
}

// Nine fixed bytes, the last of which says how many header bytes follow. With 5 of those the
// marker 0xAA stands at index 14.
std::vector<uint8_t> pes(uint8_t streamId, uint8_t headerData) {
    std::vector<uint8_t> v = {0, 0, 1, streamId, 0, 0, 0x80, 0, headerData};
    for (int i = 0; i < headerData; ++i) v.push_back(0xEE);
    v.push_back(0xAA);  // the first elementary byte
    return v;
}

TEST(HlsText, TransportStreamPacketsGiveTheirAudioPayload) {
    // One object takes every packet: the chosen PID and a header still being skipped carry over,
    // so the order of the calls matters.
    TsDemux d;
    auto parse = [&](const std::vector<uint8_t>& p) {
        std::memcpy(d.packet, p.data(), 188);
        return d.parse();
    };
    // nothing chosen yet: tables, null packets and video are passed over
    EXPECT_EQ(parse(tsPacket(0, true, -1, {0, 0, 1, 0xC0})), 0);
    // This payload looks like audio, so only the null PID can rule it out; on 0x100 it is the
    // video stream id 0xE0.
    EXPECT_EQ(parse(tsPacket(0x1FFF, true, -1, pes(0xC0, 0))), 0);
    EXPECT_EQ(parse(tsPacket(0x100, true, -1, pes(0xE0, 0))), 0);
    EXPECT_EQ(d.pid, 0);
    // the first MPEG-audio PES chooses its PID; its header (here 5 bytes of header data) is skipped
    EXPECT_EQ(parse(tsPacket(0x101, true, -1, pes(0xC0, 5))), 188 - 4 - 9 - 5);
    EXPECT_EQ(d.pid, 0x101);
    EXPECT_EQ(d.packet[d.payloadStart], 0xAA);
    // later packets of it carry payload after any adaptation field; other PIDs nothing
    EXPECT_EQ(parse(tsPacket(0x101, false, 20, {})), 188 - 25);
    // The stream id is audio again, but the first choice stands.
    EXPECT_EQ(parse(tsPacket(0x102, true, -1, pes(0xC0, 0))), 0);
    // a PES header that runs into the next packet
    const int left = 188 - 4 - 9;
    // The first packet has room for 175 of the 200 header bytes. The next one skips the other 25
    // and gives 184 - 25 = 159.
    EXPECT_EQ(parse(tsPacket(0x101, true, -1, pes(0xC0, 200))), 0);
    EXPECT_EQ(parse(tsPacket(0x101, false, -1, {})), 188 - 4 - (200 - left));
    // broken packets
    auto lost = tsPacket(0x101, false, -1, {});
    lost[0] = 0x46;
    EXPECT_EQ(parse(lost), -1);
    auto marked = tsPacket(0x101, false, -1, {});
    marked[1] |= 0x80;
    EXPECT_EQ(parse(marked), -2);
    // Header, length byte and 184 bytes of field make 189, one more than a packet holds.
    EXPECT_EQ(parse(tsPacket(0x101, false, 184, {})), -3);
}

struct MemorySource final : CipherSource {
    std::vector<uint8_t> data;
    size_t at = 0, step = 7;  // hands out a few bytes at a time
    // Gives at most seven bytes, so a 16-byte cipher block never arrives in one read; at the end
    // it gives 0.
    uint32_t read(void* buffer, uint32_t length) override {
        const size_t n = std::min<size_t>({length, step, data.size() - at});
        std::memcpy(buffer, data.data() + at, n);
        at += n;
        return static_cast<uint32_t>(n);
    }
    // True as soon as the last byte is handed out, without waiting for an empty read.
    bool ended() override { return at == data.size(); }
};

std::vector<uint8_t> encryptCbc(const std::vector<uint8_t>& plain, const uint8_t key[16], const uint8_t iv[16], bool pad) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    // With padding off the plain text must be a multiple of 16 bytes, or the final step fails.
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    std::vector<uint8_t> out(plain.size() + 32);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

TEST(HlsText, TheCipherRemovesValidPaddingOnly) {
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t iv[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    // Sizes on both sides of a block edge: 0 and 16 gain a whole block of padding, 15 a single
    // byte.
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1000}}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> plain(size);
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<uint8_t>(i * 31 + 5);
        MemorySource src;
        src.data = encryptCbc(plain, key, iv, true);
        SegmentCipher c;
        ASSERT_TRUE(c.setKey(key));
        c.restart(iv);
        std::vector<uint8_t> got;
        // 37 is no multiple of 16, so reads end inside a block and the rest must be kept for the
        // next call.
        uint8_t buf[37];
        // The bound turns a cipher that never finishes into a failed check instead of a hang.
        for (int guard = 0; guard < 10000 && !c.finished(); ++guard) {
            const uint32_t n = c.read(buf, sizeof buf, src);
            got.insert(got.end(), buf, buf + n);
        }
        EXPECT_TRUE(c.finished());
        EXPECT_EQ(got, plain);
    }
    // a last block that does not end in valid padding is handed out whole
    std::vector<uint8_t> plain(32, 0x41);
    // A final 5 would need five bytes of value 5, but the four before it are 0x41, so all 32 bytes
    // must come out.
    plain.back() = 0x05;
    MemorySource src;
    src.data = encryptCbc(plain, key, iv, false);
    SegmentCipher c;
    ASSERT_TRUE(c.setKey(key));
    c.restart(iv);
    std::vector<uint8_t> got(64);
    size_t have = 0;
    while (!c.finished()) have += c.read(got.data() + have, static_cast<uint32_t>(got.size() - have), src);
    got.resize(have);
    EXPECT_EQ(got, plain);
}

}  // namespace
