// The probe's MPEG scan: where it finds the stream, and what it refuses.
#include <random>

#include "AudioLibrary/mpeg/MpegScan.h"
#include "AudioLibrary/mpeg/MpegSource.h"
#include "AudioLibrary/mpeg/MpegTestSupport.h"

namespace tonal::mpeg {
namespace {

// Runs scanForMpegStream over byte arrays built from real MP3 fixtures and pseudo-random bytes,
// and checks the offset it reports or that it reports none. The fixed seeds give the same bytes on
// every run, so a failure can be repeated.
std::vector<uint8_t> garbage(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

// Scanning starts at offset 0, so the result is an index into data.
std::optional<uint64_t> scan(const std::vector<uint8_t>& data, uint32_t window = kDefaultProbeWindow) {
    MemorySource source(data.data(), data.size());
    return scanForMpegStream(source, 0, window);
}

TEST(MpegScan, FindsTheStreamAtTheStartOrAfterGarbageInsideTheWindow) {
    MPEG_FIXTURE(mp3, "l3_44100_js_v2.mp3");
    EXPECT_EQ(scan(mp3), std::optional<uint64_t>(0));

    // The length doubles as the seed, so each lead has different bytes. Chance sync patterns in
    // them must not be taken for the start.
    for (size_t lead : {1000u, 10000u, 15000u}) {
        SCOPED_TRACE(lead);
        std::vector<uint8_t> data = garbage(lead, static_cast<uint32_t>(lead));
        data.insert(data.end(), mp3.begin(), mp3.end());
        EXPECT_EQ(scan(data), std::optional<uint64_t>(lead));
    }
}

TEST(MpegScan, GarbageLongerThanTheWindowHidesTheStream) {
    MPEG_FIXTURE(mp3, "l3_44100_js_v2.mp3");
    // With the 15000-byte lead above, this pins the default window: it must reach 15000 but not
    // 20000.
    std::vector<uint8_t> data = garbage(20000, 5);
    data.insert(data.end(), mp3.begin(), mp3.end());
    EXPECT_EQ(scan(data), std::nullopt);
    // a larger window reaches it
    EXPECT_EQ(scan(data, 30000), std::optional<uint64_t>(20000));
}

TEST(MpegScan, RandomBytesAndShortRunsAreNotAStream) {
    EXPECT_EQ(scan(garbage(100000, 1)), std::nullopt);
    MPEG_FIXTURE(mp3, "l3_22050_js_b64.mp3");
    // five frames are not enough to trust
    FrameHeader h;
    size_t pos = 0;
    // Padding changes the frame length (417 or 418 bytes at 128 kbit/s and 44.1 kHz), so every
    // header is parsed to find the next.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(parseHeader((uint32_t{mp3[pos]} << 24) | (uint32_t{mp3[pos + 1]} << 16) | (uint32_t{mp3[pos + 2]} << 8) | mp3[pos + 3], h));
        pos += static_cast<size_t>(h.frameBytes);
    }
    std::vector<uint8_t> few(mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(pos));
    EXPECT_EQ(scan(few), std::nullopt);
}

TEST(MpegScan, ContainersAreLeftAlone) {
    MPEG_FIXTURE(mp3, "l3_44100_js_v2.mp3");
    std::vector<uint8_t> avi = mp3;
    // Bytes 8 to 11 lie behind the first frame's 4-byte header, which stays intact.
    std::memcpy(avi.data() + 8, "AVI ", 4);
    EXPECT_EQ(scan(avi), std::nullopt);
    // Four leading bytes alone would not hide the stream, as 1000 random ones do not; the EBML
    // signature must.
    std::vector<uint8_t> ebml = {0x1A, 0x45, 0xDF, 0xA3};
    ebml.insert(ebml.end(), mp3.begin(), mp3.end());
    EXPECT_EQ(scan(ebml), std::nullopt);
}

}  // namespace
}  // namespace tonal::mpeg
