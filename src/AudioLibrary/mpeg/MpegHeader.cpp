/*
 * Splits a 32-bit header into its fields and derives frame size and sample count from them. All
 * checks come before the first write, so a refused word leaves the output as it was.
 */
#include "AudioLibrary/mpeg/MpegHeader.h"

#include "AudioLibrary/mpeg/MpegTables.h"

namespace tonal::mpeg {

bool parseHeader(uint32_t w, FrameHeader& h) {
    if (w < 0xFFE00000u) return false;
    int versionBits = (w >> 19) & 3;
    int layerBits = (w >> 17) & 3;
    int bitrateIndex = (w >> 12) & 15;
    int sampleIndex = (w >> 10) & 3;
    int mode = (w >> 6) & 3;
    int modeExt = (w >> 4) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || sampleIndex == 3)
        return false;
    int layer = 4 - layerBits;
    MpegVersion version = versionBits == 3 ? MpegVersion::Mpeg1 : versionBits == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
    if (layer != 3 && version == MpegVersion::Mpeg25) return false;
    if (layer == 1 && modeExt != 0 && mode != 1) return false;
    h.raw = w;
    h.version = version;
    h.layer = layer;
    // The bit is inverted: 0 means that a CRC word follows.
    h.crc = ((w >> 16) & 1) == 0;
    h.bitrateIndex = bitrateIndex;
    h.sampleIndex = sampleIndex;
    h.padding = (w >> 9) & 1;
    h.mode = mode;
    h.modeExtension = modeExt;
    h.channels = mode == 3 ? 1 : 2;
    h.sampleRate = static_cast<int>(kSampleRates[static_cast<int>(version)][sampleIndex]);
    h.bitrateKbps = kBitrates[version == MpegVersion::Mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
    switch (layer) {
    case 1:
        h.frameBytes = (12000 * h.bitrateKbps / h.sampleRate + h.padding) * 4;
        h.samplesPerFrame = 384;
        break;
    case 2:
        h.frameBytes = 144000 * h.bitrateKbps / h.sampleRate + h.padding;
        h.samplesPerFrame = 1152;
        break;
    default:
        // Integer division drops the fraction: MPEG-1 at 128 kbps and 44100 Hz gives 417 bytes,
        // 418 with padding. The lower versions halve both factor and samples.
        h.frameBytes = (version == MpegVersion::Mpeg1 ? 144000 : 72000) * h.bitrateKbps / h.sampleRate + h.padding;
        h.samplesPerFrame = version == MpegVersion::Mpeg1 ? 1152 : 576;
        break;
    }
    return true;
}

}  // namespace tonal::mpeg
