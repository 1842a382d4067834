// Damaged and unusual streams: junk between frames, junk at the end, tags inside the
// stream, cut-off files, corrupted bytes, free format.
#include <random>

#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegHeader.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

namespace tonal::mpeg {
namespace {

using test::decodeAll;

// Offset of frame `index` in a stream whose frames follow each other from byte 0.
size_t frameOffset(const std::vector<uint8_t>& data, int index) {
    size_t pos = 0;
    for (int i = 0; i < index; ++i) {
        FrameHeader h;
        uint32_t w = (uint32_t{data[pos]} << 24) | (uint32_t{data[pos + 1]} << 16) | (uint32_t{data[pos + 2]} << 8) | data[pos + 3];
        EXPECT_TRUE(parseHeader(w, h));
        pos += static_cast<size_t>(h.frameBytes);
    }
    return pos;
}

std::vector<uint8_t> junk(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng() | 1);  // never zero: all of it counts
    return out;
}

struct Decoded {
    std::vector<int16_t> samples;
    uint32_t lastResult = 0;
    bool opened = false;
};

Decoded decodeBytes(const std::vector<uint8_t>& data, uint32_t flags = kCreateIgnoreDelay) {
    Decoded r;
    MemorySource source(data.data(), data.size());
    MpegOpenOptions options;
    options.flags = flags;
    auto decoder = MpegDecoder::open(source, 0, options);
    if (!decoder) return r;
    r.opened = true;
    std::vector<int16_t> buf(4096);
    for (;;) {
        uint32_t got = decoder->read(buf.data(), 8192);
        r.lastResult = got;
        got &= ~kMpegEndFlag;
        if (got == 0) break;
        r.samples.insert(r.samples.end(), buf.begin(), buf.begin() + got / 2);
    }
    return r;
}

TEST(MpegRobustness, JunkBetweenFramesIsSkipped) {
    MPEG_FIXTURE(clean, "l3_44100_s_b128.mp3");
    Decoded reference = decodeBytes(clean);
    ASSERT_TRUE(reference.opened);

    std::vector<uint8_t> damaged = clean;
    size_t at = frameOffset(clean, 100);
    std::vector<uint8_t> garbage = junk(20000, 7);
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), garbage.begin(), garbage.end());
    Decoded out = decodeBytes(damaged);
    ASSERT_TRUE(out.opened);
    // the frames after the junk still find their reservoir data: nothing differs
    EXPECT_EQ(out.samples, reference.samples);
    EXPECT_EQ(out.lastResult & kMpegEndFlag, 0u);
}

TEST(MpegRobustness, JunkAtTheEndEndsTheStreamWithTheEndFlag) {
    MPEG_FIXTURE(clean, "l3_44100_s_b128.mp3");
    Decoded reference = decodeBytes(clean);
    std::vector<uint8_t> damaged = clean;
    std::vector<uint8_t> garbage = junk(20000, 9);
    damaged.insert(damaged.end(), garbage.begin(), garbage.end());
    Decoded out = decodeBytes(damaged);
    EXPECT_EQ(out.samples, reference.samples);
    EXPECT_NE(out.lastResult & kMpegEndFlag, 0u);
    // a short tail of junk is an ordinary end
    damaged.resize(clean.size() + 500);
    Decoded shortTail = decodeBytes(damaged);
    EXPECT_EQ(shortTail.lastResult & kMpegEndFlag, 0u);
}

TEST(MpegRobustness, Id3TagInsideTheStreamIsSkipped) {
    MPEG_FIXTURE(clean, "l3_22050_js_b64.mp3");
    Decoded reference = decodeBytes(clean);
    // a 30000-byte ID3v2 tag (more than the junk that would end a stream) between frames
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    const uint32_t body = 30000;
    tag[6] = (body >> 21) & 0x7F;
    tag[7] = (body >> 14) & 0x7F;
    tag[8] = (body >> 7) & 0x7F;
    tag[9] = body & 0x7F;
    std::vector<uint8_t> filler = junk(body, 3);
    tag.insert(tag.end(), filler.begin(), filler.end());
    std::vector<uint8_t> tagged = clean;
    size_t at = frameOffset(clean, 40);
    tagged.insert(tagged.begin() + static_cast<std::ptrdiff_t>(at), tag.begin(), tag.end());
    Decoded out = decodeBytes(tagged);
    EXPECT_EQ(out.samples, reference.samples);
}

TEST(MpegRobustness, CutOffFileEndsCleanly) {
    MPEG_FIXTURE(clean, "l3_44100_js_v2.mp3");
    Decoded whole = decodeBytes(clean);
    std::vector<uint8_t> cut(clean.begin(), clean.begin() + static_cast<std::ptrdiff_t>(frameOffset(clean, 50) + 100));
    Decoded part = decodeBytes(cut);
    ASSERT_TRUE(part.opened);
    // the 50 complete frames, less the decoder delay; the cut frame is not played
    EXPECT_EQ(part.samples.size(), (50u * 1152u - 529u) * 2u);
    EXPECT_TRUE(std::equal(part.samples.begin(), part.samples.end(), whole.samples.begin()));
}

TEST(MpegRobustness, CorruptedBytesDecodeWithoutFault) {
    for (const char* name : {"l3_44100_js_v2.mp3", "l3_8000_m_b16.mp3", "l2_44100_s_192k.mp2"}) {
        SCOPED_TRACE(name);
        MPEG_FIXTURE(clean, name);
        Decoded reference = decodeBytes(clean);
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            std::vector<uint8_t> damaged = clean;
            std::mt19937 rng(seed);
            for (int i = 0; i < 300; ++i) damaged[rng() % damaged.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            Decoded out = decodeBytes(damaged);
            if (!out.opened) continue;
            // damaged frames become silence or are skipped; none is invented
            EXPECT_LE(out.samples.size(), reference.samples.size() + 1152u * 2u * 4u);
        }
    }
}

TEST(MpegRobustness, FreeFormatIsNotDecoded) {
    // Headers with bitrate index 0, one every 400 bytes.
    std::vector<uint8_t> data(400 * 50, 0);
    for (size_t i = 0; i < data.size(); i += 400) {
        data[i] = 0xFF;
        data[i + 1] = 0xFB;
        data[i + 2] = 0x00;
        data[i + 3] = 0x64;
    }
    EXPECT_FALSE(decodeBytes(data).opened);
}

TEST(MpegRobustness, EmptyOrHeaderlessDataDoesNotOpen) {
    EXPECT_FALSE(decodeBytes({}).opened);
    EXPECT_FALSE(decodeBytes(std::vector<uint8_t>(100000, 0x55)).opened);
}

}  // namespace
}  // namespace tonal::mpeg
