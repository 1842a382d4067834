#pragma once
// Constant tables shared by the MPEG audio decoder, computed once on first use.
#include <cstdint>

namespace tonal::mpeg {

struct BandTable {
    uint16_t longBands[23];   // scalefactor band starts (lines), long blocks
    uint16_t shortBands[14];  // scalefactor band starts (lines per window), short blocks
};

struct Tables {
    float pow43[8207];          // i^(4/3)
    float pow2q[640];           // 2^((i - kPow2Offset) / 4)
    float synthWindow[512];     // synthesis window in 16-bit output units
    float imdctWindow[4][36];   // block types 0..3 (type 2 uses the first 12)
    float dct4Cos18[18][18];    // 18-point DCT-IV kernel
    float dct4Cos6[6][6];       // 6-point DCT-IV kernel
    float aliasCs[8], aliasCa[8];
    float isRatioL[7], isRatioR[7];  // MPEG-1 intensity positions 0..6
    float isLsf[2][32][2];           // MPEG-2 intensity: [scale][position][left/right]
    // Layer I/II requantisation.
    float scaleFactor12[64];    // 2^(1 - i/3)
};

constexpr int kPow2Offset = 512;

const Tables& tables();

extern const uint16_t kBitrates[2][3][16];  // [MPEG-1 / MPEG-2 and 2.5][layer - 1][index] kbit/s
extern const uint32_t kSampleRates[3][3];   // [version: 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5][index]
extern const BandTable kBands[9];           // [version * 3 + sampling index]
extern const uint8_t kPretab[22];

}  // namespace tonal::mpeg
