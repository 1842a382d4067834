#pragma once
// One MPEG audio frame header, decoded from its 32 bits.
#include <cstdint>

namespace tonal::mpeg {

enum class MpegVersion : uint8_t { Mpeg1 = 0, Mpeg2 = 1, Mpeg25 = 2 };

struct FrameHeader {
    uint32_t raw = 0;
    MpegVersion version = MpegVersion::Mpeg1;
    int layer = 0;           // 1..3
    bool crc = false;        // a 16-bit CRC word follows the header
    int bitrateIndex = 0;
    int sampleIndex = 0;
    int padding = 0;
    int mode = 0;            // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
    int modeExtension = 0;
    int sampleRate = 0;
    int bitrateKbps = 0;
    int frameBytes = 0;
    int samplesPerFrame = 0;
    int channels = 0;

    bool isMpeg1() const { return version == MpegVersion::Mpeg1; }
    // Bytes of Layer III side information (after the header and the CRC word).
    int sideInfoBytes() const { return isMpeg1() ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17); }
    int bandTableIndex() const { return static_cast<int>(version) * 3 + sampleIndex; }
};

// Parses `word` (the four header bytes, big-endian). Returns false for a header that is not
// valid: reserved version, layer, bitrate or sampling index, free format, MPEG 2.5 outside
// Layer III, or a Layer I mode extension outside joint stereo.
bool parseHeader(uint32_t word, FrameHeader& out);

// Fields a later header must share with the stream's first one: sync, version, layer and
// sampling rate; the mono/non-mono distinction is checked separately.
constexpr uint32_t kHeaderFreeBits = 0x0001F3FFu;
inline bool matchesLocked(uint32_t word, uint32_t locked) {
    if ((word & ~kHeaderFreeBits) != (locked & ~kHeaderFreeBits)) return false;
    bool monoA = ((word >> 6) & 3) == 3, monoB = ((locked >> 6) & 3) == 3;
    return monoA == monoB;
}

}  // namespace tonal::mpeg
