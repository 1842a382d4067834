// Frame header validity and frame sizes.
#include <gtest/gtest.h>

#include "AudioLibrary/mpeg/MpegHeader.h"

namespace tonal::mpeg {
namespace {

struct HeaderCase {
    uint32_t word;
    bool valid;
    int layer, sampleRate, kbps, frameBytes, samples, channels;
};

TEST(MpegHeader, ValidityAndSizes) {
    const HeaderCase cases[] = {
        {0xFFFB9064, true, 3, 44100, 128, 417, 1152, 2},  // MPEG-1 L3 128k 44.1 joint stereo
        {0xFFFB9264, true, 3, 44100, 128, 418, 1152, 2},  // ... padded
        {0xFFFBE4C4, true, 3, 48000, 320, 960, 1152, 1},  // 320k 48k mono
        {0xFFF3A8C4, true, 3, 16000, 96, 432, 576, 1},    // MPEG-2 L3
        {0xFFE328C4, true, 3, 8000, 16, 144, 576, 1},     // MPEG 2.5 L3
        {0xFFFDA044, true, 2, 44100, 192, 626, 1152, 2},  // MPEG-1 L2
        {0xFFFFB044, true, 1, 44100, 352, 380, 384, 2},   // MPEG-1 L1: (12000*352/44100)*4
        {0xFFFB0064, false, 0, 0, 0, 0, 0, 0},            // free format (bitrate index 0)
        {0xFFFBF064, false, 0, 0, 0, 0, 0, 0},            // bitrate index 15
        {0xFFFB9C64, false, 0, 0, 0, 0, 0, 0},            // sampling index 3
        {0xFFEB9064, false, 0, 0, 0, 0, 0, 0},            // reserved version
        {0xFFF99064, false, 0, 0, 0, 0, 0, 0},            // reserved layer
        {0xFFE59044, false, 0, 0, 0, 0, 0, 0},            // MPEG 2.5 Layer II
        {0xFFFF9014, false, 0, 0, 0, 0, 0, 0},            // Layer I stereo with a mode extension
        {0xFFFF9054, true, 1, 44100, 288, 312, 384, 2},   // ... allowed in joint stereo
        {0x7FFB9064, false, 0, 0, 0, 0, 0, 0},            // no sync
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word);
        FrameHeader h;
        ASSERT_EQ(parseHeader(c.word, h), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.sampleRate, c.sampleRate);
        EXPECT_EQ(h.bitrateKbps, c.kbps);
        EXPECT_EQ(h.frameBytes, c.frameBytes);
        EXPECT_EQ(h.samplesPerFrame, c.samples);
        EXPECT_EQ(h.channels, c.channels);
    }
}

TEST(MpegHeader, LockedHeaderComparison) {
    const uint32_t locked = 0xFFFB9064;                  // joint stereo
    EXPECT_TRUE(matchesLocked(0xFFFBA264, locked));      // other bitrate, padding
    EXPECT_TRUE(matchesLocked(0xFFFB9004, locked));      // stereo: still not mono
    EXPECT_FALSE(matchesLocked(0xFFFB90C4, locked));     // mono
    EXPECT_FALSE(matchesLocked(0xFFFB9464, locked));     // other sampling rate
    EXPECT_FALSE(matchesLocked(0xFFF39064, locked));     // other version
    EXPECT_FALSE(matchesLocked(0xFFFD9064, locked));     // other layer
}

}  // namespace
}  // namespace tonal::mpeg
