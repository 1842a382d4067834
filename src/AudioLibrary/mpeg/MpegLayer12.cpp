#include "AudioLibrary/mpeg/MpegLayer12.h"

#include <algorithm>
#include <cstring>

#include "AudioLibrary/mpeg/MpegBitReader.h"
#include "AudioLibrary/mpeg/MpegTables.h"

namespace tonal::mpeg {
namespace {

// Quantisation classes of Layer II: number of steps, code bits per sample (per group of
// three for the grouped classes) and whether three samples share one code word.
struct QuantClass {
    int steps;
    int bits;
    bool grouped;
};
// A grouped class packs three samples as base-`steps` digits of one code word: 3 steps give 27
// combinations, which fit in 5 bits instead of 3 x 2, and 9 steps give 729, which fit in 10.
const QuantClass kClasses[17] = {
    {3, 5, true},      {5, 7, true},      {7, 3, false},     {9, 10, true},     {15, 4, false},
    {31, 5, false},    {63, 6, false},    {127, 7, false},   {255, 8, false},   {511, 9, false},
    {1023, 10, false}, {2047, 11, false}, {4095, 12, false}, {8191, 13, false}, {16383, 14, false},
    {32767, 15, false}, {65535, 16, false},
};

// Allocation rows: bits of the allocation field and the class of each allocation value
// (value 0 = no samples; index k holds the class of value k + 1).
struct AllocRow {
    int bits;
    // A row lists 2^bits - 1 classes, so an allocation value read with `bits` bits stays within
    // the filled part: 15 entries for 4 bits, 7 for 3 and 3 for 2.
    int8_t classOf[15];
};
const AllocRow kRowA = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
const AllocRow kRowB = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
const AllocRow kRowC = {3, {0, 1, 2, 3, 4, 5, 16}};
const AllocRow kRowD = {2, {0, 1, 16}};
const AllocRow kRowLowA = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
const AllocRow kRowLowB = {3, {0, 1, 3, 4, 5, 6, 7}};
const AllocRow kRowLsfA = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};
const AllocRow kRowLsfB = {3, {0, 1, 3, 4, 5, 6, 7}};
const AllocRow kRowLsfC = {2, {0, 1, 3}};

struct AllocTable {
    int sblimit;
    const AllocRow* rows[32];
};

// Rows from sblimit upwards stay null, so loops over a table must stop at sblimit.
AllocTable makeTable(int which) {
    AllocTable t{};
    switch (which) {
    case 0:
    case 1:
        t.sblimit = which == 0 ? 27 : 30;
        for (int sb = 0; sb < t.sblimit; ++sb)
            t.rows[sb] = sb < 3 ? &kRowA : sb < 11 ? &kRowB : sb < 23 ? &kRowC : &kRowD;
        break;
    case 2:
    case 3:
        t.sblimit = which == 2 ? 8 : 12;
        for (int sb = 0; sb < t.sblimit; ++sb) t.rows[sb] = sb < 2 ? &kRowLowA : &kRowLowB;
        break;
    default:
        t.sblimit = 30;
        for (int sb = 0; sb < t.sblimit; ++sb) t.rows[sb] = sb < 4 ? &kRowLsfA : sb < 11 ? &kRowLsfB : &kRowLsfC;
        break;
    }
    return t;
}

// Selects by bitrate per channel and sample rate; the tests depend on their order. 192 kbps stereo
// is 96 per channel: at 48000 Hz the first test takes it (27 subbands), at 44100 Hz the second (30
// subbands). 64 kbps stereo is 32 per channel and gets 8 subbands at 44100 Hz but 12 at 32000 Hz.
const AllocTable& allocTable(const FrameHeader& h) {
    static const AllocTable tables[5] = {makeTable(0), makeTable(1), makeTable(2), makeTable(3), makeTable(4)};
    if (!h.isMpeg1()) return tables[4];
    int perChannel = h.bitrateKbps / h.channels;
    if ((h.sampleRate == 48000 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) return tables[0];
    if (h.sampleRate != 48000 && perChannel >= 96) return tables[1];
    if (h.sampleRate != 32000 && perChannel <= 48) return tables[2];
    return tables[3];
}

// Most bits any Layer I or II frame can ask for (Layer II: 64 allocations of 4 bits, 64 x 3
// scalefactors, 36 x 64 samples of 16 bits), plus the reader's guard.
constexpr size_t kMaxAllocationBytes = (64 * 4 + 64 * 2 + 64 * 18 + 36 * 64 * 16) / 8 + 64;

// Maps a code to a level symmetric around zero: with 3 steps, codes 0, 1 and 2 become -2/3, 0 and
// 2/3.
inline float level(uint32_t v, int steps) {
    return static_cast<float>(2 * static_cast<int>(v) - steps + 1) / static_cast<float>(steps);
}

// Averages in place, so subbands[0] must already hold the first channel. The factor 0.5 keeps the
// sum within the range of a single channel.
void mixDown(int slots, Layer12Decoder::SubbandBlock* subbands, const float (*other)[32]) {
    for (int s = 0; s < slots; ++s)
        for (int sb = 0; sb < 32; ++sb) subbands[0][s][sb] = (subbands[0][s][sb] + other[s][sb]) * 0.5f;
}

}  // namespace

bool Layer12Decoder::decode(const FrameHeader& h, const uint8_t* frame, int outChannels, SubbandBlock* subbands) {
    const Tables& T = tables();
    const int nch = h.channels;
    const int headerBytes = 4 + (h.crc ? 2 : 0);
    const int slots = h.layer == 1 ? 12 : 36;
    // A damaged allocation can ask for far more bits than the frame holds: read from a
    // zero-padded copy large enough for any allocation, and check for overrun at the end.
    alignas(8) uint8_t padded[kMaxAllocationBytes];
    const size_t frameData = std::min<size_t>(static_cast<size_t>(h.frameBytes - headerBytes), sizeof padded - 16);
    std::memcpy(padded, frame + headerBytes, frameData);
    std::memset(padded + frameData, 0, sizeof padded - frameData);
    // The reader is given the real data length, not the size of the padded buffer, so bits taken
    // from the zero padding count as overrun.
    BitReader br(padded, frameData);
    // First subband whose samples are shared by both channels in joint stereo: modeExtension 0
    // gives 4, and 3 gives 16. Other modes use 32, which means nothing is shared.
    const int bound = h.mode == 1 ? (h.modeExtension + 1) * 4 : 32;
    alignas(32) float work[2][36][32];
    // Subbands with allocation 0 are skipped by the sample loops and rely on this clearing to come
    // out silent.
    std::memset(work, 0, sizeof work);
    int alloc[2][32] = {};
    int scale[2][32][3] = {};

    if (h.layer == 1) {
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch) {
                if (sb >= bound && ch == 1) {
                    // A shared subband sends one allocation. It is copied to the second channel
                    // because that channel still has a scalefactor of its own, which is read only
                    // where the allocation is non-zero.
                    alloc[1][sb] = alloc[0][sb];
                    continue;
                }
                alloc[ch][sb] = static_cast<int>(br.read(4));
            }
        for (int sb = 0; sb < 32; ++sb)
            for (int ch = 0; ch < nch; ++ch)
                if (alloc[ch][sb]) scale[ch][sb][0] = static_cast<int>(br.read(6));
        for (int s = 0; s < 12; ++s)
            for (int sb = 0; sb < 32; ++sb)
                for (int ch = 0; ch < nch; ++ch) {
                    int a = alloc[ch][sb];
                    // 0 means no samples and 15 is not a valid allocation, so neither consumes
                    // sample bits. Other values use a + 1 bits: a = 1 reads 2 bits for 3 steps.
                    if (a == 0 || a == 15) continue;
                    if (sb >= bound && ch == 1) continue;  // shared sample, written below
                    int nb = a + 1;
                    float v = level(br.read(nb), (1 << nb) - 1);
                    work[ch][s][sb] = v * T.scaleFactor12[scale[ch][sb][0]];
                    // The one coded sample also feeds the right channel, at that channel's own
                    // level.
                    if (sb >= bound && nch == 2) work[1][s][sb] = v * T.scaleFactor12[scale[1][sb][0]];
                }
    } else {
        const AllocTable& table = allocTable(h);
        const int sblimit = table.sblimit;
        // The shared range cannot start beyond the last coded subband.
        const int jsBound = bound > sblimit ? sblimit : bound;
        for (int sb = 0; sb < sblimit; ++sb)
            for (int ch = 0; ch < nch; ++ch) {
                if (sb >= jsBound && ch == 1) {
                    alloc[1][sb] = alloc[0][sb];
                    continue;
                }
                alloc[ch][sb] = static_cast<int>(br.read(table.rows[sb]->bits));
            }
        int scfsi[2][32] = {};
        // The selectors for the whole frame come before the first scalefactor, which is why this
        // loop is not merged with the next one.
        for (int sb = 0; sb < sblimit; ++sb)
            for (int ch = 0; ch < nch; ++ch)
                if (alloc[ch][sb]) scfsi[ch][sb] = static_cast<int>(br.read(2));
        for (int sb = 0; sb < sblimit; ++sb)
            for (int ch = 0; ch < nch; ++ch) {
                if (!alloc[ch][sb]) continue;
                int* s = scale[ch][sb];
                // The selector tells which of the three parts of the frame share a scalefactor: 0
                // sends three values, 1 shares the first two, 2 sends one for all three, and 3
                // shares the last two.
                switch (scfsi[ch][sb]) {
                case 0:
                    s[0] = static_cast<int>(br.read(6));
                    s[1] = static_cast<int>(br.read(6));
                    s[2] = static_cast<int>(br.read(6));
                    break;
                case 1:
                    s[0] = s[1] = static_cast<int>(br.read(6));
                    s[2] = static_cast<int>(br.read(6));
                    break;
                case 2:
                    s[0] = s[1] = s[2] = static_cast<int>(br.read(6));
                    break;
                default:
                    s[0] = static_cast<int>(br.read(6));
                    s[1] = s[2] = static_cast<int>(br.read(6));
                    break;
                }
            }
        for (int gr = 0; gr < 12; ++gr) {
            // Twelve groups of three slots make 36; each scalefactor covers four groups, or 12
            // slots.
            const int part = gr / 4;
            for (int sb = 0; sb < sblimit; ++sb)
                for (int ch = 0; ch < nch; ++ch) {
                    if (sb >= jsBound && ch == 1) break;  // read once, below
                    int a = alloc[ch][sb];
                    if (!a) continue;
                    const QuantClass& q = kClasses[table.rows[sb]->classOf[a - 1]];
                    float v[3];
                    if (q.grouped) {
                        uint32_t code = br.read(q.bits);
                        for (int k = 0; k < 3; ++k) {
                            // The first sample is the lowest digit: with 3 steps, code 14 gives 2,
                            // 1, 1. The modulo also keeps digits below `steps` for codes above the
                            // highest combination.
                            v[k] = level(code % static_cast<uint32_t>(q.steps), q.steps);
                            code /= static_cast<uint32_t>(q.steps);
                        }
                    } else {
                        for (int k = 0; k < 3; ++k) v[k] = level(br.read(q.bits), q.steps);
                    }
                    for (int k = 0; k < 3; ++k) {
                        work[ch][gr * 3 + k][sb] = v[k] * T.scaleFactor12[scale[ch][sb][part]];
                        if (sb >= jsBound && nch == 2)
                            work[1][gr * 3 + k][sb] = v[k] * T.scaleFactor12[scale[1][sb][part]];
                    }
                }
        }
    }
    const bool ok = !br.overrun();
    // On overrun the whole frame is dropped, including subbands read before the data ended.
    if (!ok) std::memset(work, 0, sizeof work);
    if (outChannels == 1 && nch == 2) {
        std::memcpy(subbands[0], work[0], sizeof(float) * static_cast<size_t>(slots) * 32);
        // Relies on the copy just above having put channel 0 in place.
        mixDown(slots, subbands, work[1]);
    } else {
        for (int ch = 0; ch < nch; ++ch) std::memcpy(subbands[ch], work[ch], sizeof(float) * static_cast<size_t>(slots) * 32);
    }
    return ok;
}

}  // namespace tonal::mpeg
