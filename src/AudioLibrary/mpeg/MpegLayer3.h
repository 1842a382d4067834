#pragma once
// Layer III frame decoding: side information, the bit reservoir, scalefactors, Huffman
// data, requantisation, stereo processing, antialiasing and the IMDCT with overlap. Produces
// subband samples for the synthesis filter bank.
#include <cstdint>

#include "AudioLibrary/mpeg/MpegBitReader.h"
#include "AudioLibrary/mpeg/MpegHeader.h"
#include "AudioLibrary/mpeg/MpegSynthesis.h"

namespace tonal::mpeg {

struct GranuleInfo {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 0;
    int scalefacCompress = 0;
    int windowSwitching = 0;
    int blockType = 0;
    int mixedBlock = 0;
    int tableSelect[3] = {};
    int subblockGain[3] = {};
    int region0Count = 0;
    int region1Count = 0;
    int preflag = 0;
    int scalefacScale = 0;
    int count1Table = 0;
};

// One scalefactor band as laid out in the granule's line order: long bands, then for short
// blocks each band once per window.
struct Band {
    int start, end;
    int window;   // -1 for a long band
    int sfIndex;  // index into the channel's scalefactor array
    int sfb;
};

struct BandLayout {
    Band bands[40];
    int count = 0;
    int longCount = 0;  // leading long bands (all of them for long blocks)
};

class Layer3Decoder {
public:
    // `subbands` receives [channel][granule * 18 + slot][32] subband samples.
    using SubbandBlock = float[36][32];

    Layer3Decoder();
    void reset();  // forget the reservoir and the overlap (after a seek)

    // Decodes one frame; `frame` holds frameBytes bytes plus 8 readable guard bytes.
    // `outChannels` is 1 when mixing to mono (the two channels are averaged), else the
    // stream's channel count. Returns false when the frame had to be output as silence.
    TONAL_MPEG_CLONES_DECLARED bool decode(const FrameHeader& h, const uint8_t* frame, int outChannels, SubbandBlock* subbands);

    // option 35 bit 0: keep the values decoded before a Huffman overrun
    void setKeepPartialGranule(bool keep) { keepPartial_ = keep; }

private:
    enum class SpectrumResult { Ok, Zeroed, LostSync };
    SpectrumResult decodeSpectrum(const FrameHeader& h, const GranuleInfo& g, BitReader& br, size_t end, float* xr,
                                  const BandLayout& lay, const float* scales, int& nonzero) const;
    bool readSideInfo(const FrameHeader& h, const uint8_t* p, int bytes);
    void silence(int outChannels, int granules, SubbandBlock* subbands, int fromGranule);

    int mainDataBegin_ = 0;
    int scfsi_[2][4] = {};
    GranuleInfo gr_[2][2];
    // Reservoir: the main data bytes of recent frames, oldest first.
    // Only the last 4096 bytes can be referred to; older ones are dropped when the buffer
    // fills up, so compaction is rare.
    static constexpr int kReservoirKeep = 4096;
    static constexpr int kReservoirCapacity = 32768;
    static constexpr int kReservoirGuard = 64;  // zeroed bytes a reader may peek past the data
    uint8_t reservoir_[kReservoirCapacity + kReservoirGuard];
    int reservoirBytes_ = 0;
    bool keepPartial_ = false;

    alignas(32) float xr_[2][576];
    int scalefac_[2][40];     // long: [sfb]; short: 3 * sfb + window (mixed: long first)
    int isIllegal_[2][40];    // MPEG-2 intensity: illegal position per band
    int nonzero_[2] = {};     // lines after the last non-zero value
    alignas(32) float overlap_[2][18][32];  // [line][subband], as the output is laid out
};

}  // namespace tonal::mpeg
