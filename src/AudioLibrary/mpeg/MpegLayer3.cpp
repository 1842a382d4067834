/*
 * Decodes Layer III frames into subband samples. decode parses the side info, appends the frame's
 * main data to a byte reservoir, and starts reading up to 511 bytes before the new data. For each
 * granule it reads scalefactors and Huffman-coded lines per channel, undoes joint stereo, and then
 * runs reordering, antialiasing, the IMDCT and overlap-add. The reservoir, the scalefactors and
 * the overlap persist between calls, so frames must arrive in stream order, with reset after a
 * jump. BandLayout links the stages: it maps spectrum lines to scalefactor indices and windows.
 */
#include "AudioLibrary/mpeg/MpegLayer3.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioLibrary/mpeg/MpegBitReader.h"
#include "AudioLibrary/mpeg/MpegSynthesis.h"
#include "AudioLibrary/mpeg/MpegHuffman.h"
#include "AudioLibrary/mpeg/MpegTables.h"

namespace tonal::mpeg {
namespace {

// Bit widths of the MPEG-1 scalefactors, indexed by the 4-bit scalefacCompress: the first row
// serves the lower bands, the second the upper ones. A value of 4 means 3 bits below and 0 above.
const uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                              {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};

// MPEG-2 scalefactor partitions: [compress class][long, short, mixed][partition]
const uint8_t kNrOfSfb[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},  {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

constexpr float kInvSqrt2 = 0.70710678118654752f;

// Number of long bands at the bottom of a mixed block; the short bands then continue from short
// band 3.
int mixedLongBands(const FrameHeader& h) { return h.isMpeg1() ? 8 : 6; }

// Lists the bands in the order their lines appear in the bitstream, with sfIndex matching the
// order in which the scalefactor readers store values. Long blocks give 22 bands, pure short
// blocks 13 x 3 = 39, and mixed ones 38 (MPEG-1) or 36, so the arrays of 40 used per band suffice.
void buildLayout(const FrameHeader& h, const GranuleInfo& g, BandLayout& out) {
    const BandTable& bt = kBands[h.bandTableIndex()];
    out.count = 0;
    if (!(g.windowSwitching && g.blockType == 2)) {
        // Window -1 marks a long band; later code tests for it to tell the two kinds apart.
        for (int sfb = 0; sfb < 22; ++sfb)
            out.bands[out.count++] = {bt.longBands[sfb], bt.longBands[sfb + 1], -1, sfb, sfb};
        out.longCount = 22;
        return;
    }
    int firstShort = 0;
    int sfIndex = 0;
    if (g.mixedBlock) {
        int nLong = mixedLongBands(h);
        for (int sfb = 0; sfb < nLong; ++sfb)
            out.bands[out.count++] = {bt.longBands[sfb], bt.longBands[sfb + 1], -1, sfIndex++, sfb};
        firstShort = 3;
    }
    out.longCount = out.count;
    int line = out.count ? out.bands[out.count - 1].end : 0;
    for (int sfb = firstShort; sfb < 13; ++sfb) {
        int width = bt.shortBands[sfb + 1] - bt.shortBands[sfb];
        line = std::max(line, 3 * bt.shortBands[sfb]);
        for (int w = 0; w < 3; ++w) {
            out.bands[out.count++] = {line, line + width, w, sfIndex++, sfb};
            line += width;
        }
    }
}

}  // namespace

Layer3Decoder::Layer3Decoder() { reset(); }

// Forgets the stream history. Afterwards a frame whose mainDataBegin_ is above 0 comes out silent,
// because the earlier bytes it refers to are not held.
void Layer3Decoder::reset() {
    reservoirBytes_ = 0;
    std::memset(overlap_, 0, sizeof overlap_);
    std::memset(scalefac_, 0, sizeof scalefac_);
}

// Reads the fields in bitstream order and returns false on values that cannot be decoded.
// mainDataBegin_ is set before the first such check, but the granule fields may be only partly
// filled after a failure.
bool Layer3Decoder::readSideInfo(const FrameHeader& h, const uint8_t* p, int bytes) {
    BitReader br(p, static_cast<size_t>(bytes));
    int nch = h.channels;
    bool mpeg1 = h.isMpeg1();
    mainDataBegin_ = static_cast<int>(br.read(mpeg1 ? 9 : 8));
    // Steps over the private bits, whose number depends on version and channel count.
    br.skip(mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    if (mpeg1)
        for (int ch = 0; ch < nch; ++ch)
            for (int i = 0; i < 4; ++i) scfsi_[ch][i] = static_cast<int>(br.read(1));
    int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            GranuleInfo& g = gr_[gr][ch];
            g.part23Length = static_cast<int>(br.read(12));
            g.bigValues = static_cast<int>(br.read(9));
            g.globalGain = static_cast<int>(br.read(8));
            g.scalefacCompress = static_cast<int>(br.read(mpeg1 ? 4 : 9));
            g.windowSwitching = static_cast<int>(br.read(1));
            if (g.windowSwitching) {
                g.blockType = static_cast<int>(br.read(2));
                g.mixedBlock = static_cast<int>(br.read(1));
                g.tableSelect[0] = static_cast<int>(br.read(5));
                g.tableSelect[1] = static_cast<int>(br.read(5));
                g.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = static_cast<int>(br.read(3));
                // With window switching the stream carries no region counts and just two table
                // selectors. decodeSpectrum then takes its region borders straight from the band
                // table.
                g.region0Count = (g.blockType == 2 && !g.mixedBlock) ? 8 : 7;
                g.region1Count = 20 - g.region0Count;
            } else {
                g.blockType = 0;
                g.mixedBlock = 0;
                for (int r = 0; r < 3; ++r) g.tableSelect[r] = static_cast<int>(br.read(5));
                g.subblockGain[0] = g.subblockGain[1] = g.subblockGain[2] = 0;
                g.region0Count = static_cast<int>(br.read(4));
                g.region1Count = static_cast<int>(br.read(3));
            }
            // MPEG-2 and 2.5 have no such bit here; readScalefactorsLsf derives the flag from
            // scalefacCompress.
            g.preflag = mpeg1 ? static_cast<int>(br.read(1)) : 0;
            g.scalefacScale = static_cast<int>(br.read(1));
            g.count1Table = static_cast<int>(br.read(1));
            // Big values are coded in pairs, so 288 pairs already cover the 576 lines.
            if (g.bigValues > 288) return false;
            // Block type 0 is the normal window, which contradicts the switching flag. Tables 4
            // and 14, rejected next, have no codes to decode with.
            if (g.windowSwitching && g.blockType == 0) return false;
            for (int r = 0; r < 3; ++r)
                if (g.tableSelect[r] == 4 || g.tableSelect[r] == 14) return false;
        }
    }
    return true;
}

// Blanks granules from `fromGranule` on and leaves earlier ones as decoded. The overlap is cleared
// for both channels, so the tail of the last good granule is not added to whatever is decoded
// next.
void Layer3Decoder::silence(int outChannels, int granules, SubbandBlock* subbands, int fromGranule) {
    for (int ch = 0; ch < outChannels; ++ch)
        for (int gr = fromGranule; gr < granules; ++gr) std::memset(subbands[ch][gr * 18], 0, sizeof(float) * 18 * 32);
    std::memset(overlap_, 0, sizeof overlap_);
}

namespace {

// Scalefactors of one granule and channel, MPEG-1 form.
void readScalefactorsMpeg1(BitReader& br, const GranuleInfo& g, int gr, const int* scfsi, int* sf) {
    int slen1 = kSlen[0][g.scalefacCompress], slen2 = kSlen[1][g.scalefacCompress];
    if (g.windowSwitching && g.blockType == 2) {
        int k = 0;
        // A mixed block stores 8 long bands and then 3 short bands x 3 windows with the first
        // width; a pure short block stores 6 short bands x 3 windows. The other 6 short bands use
        // the second width.
        if (g.mixedBlock) {
            for (int sfb = 0; sfb < 8; ++sfb) sf[k++] = static_cast<int>(br.read(slen1));
            for (int i = 0; i < 9; ++i) sf[k++] = static_cast<int>(br.read(slen1));
        } else {
            for (int i = 0; i < 18; ++i) sf[k++] = static_cast<int>(br.read(slen1));
        }
        for (int i = 0; i < 18; ++i) sf[k++] = static_cast<int>(br.read(slen2));
        // The three windows of the last short band have no transmitted scalefactor, but
        // buildLayout gives them indices, so they need a defined value.
        sf[k++] = 0;
        sf[k++] = 0;
        sf[k++] = 0;
        return;
    }
    static const int groups[5] = {0, 6, 11, 16, 21};
    for (int gi = 0; gi < 4; ++gi) {
        // Skipping leaves the first granule's values in `sf`, so the array must keep its contents
        // between the two granules of a frame.
        if (gr == 1 && scfsi[gi]) continue;  // shared with the first granule
        int slen = gi < 2 ? slen1 : slen2;
        for (int sfb = groups[gi]; sfb < groups[gi + 1]; ++sfb) sf[sfb] = static_cast<int>(br.read(slen));
    }
    // The top long band has no transmitted scalefactor either.
    sf[21] = 0;
}

// MPEG-2 / 2.5 form; also yields the preflag and the illegal intensity position per band.
void readScalefactorsLsf(BitReader& br, GranuleInfo& g, bool intensityRight, int* sf, int* illegal) {
    int slen[4] = {0, 0, 0, 0};
    int cls;
    int sfc = g.scalefacCompress;
    g.preflag = 0;
    if (!intensityRight) {
        // Three ranges of the 9-bit value pack the field widths in different ways. For 100 the
        // upper part is 6 and the lower part 4, which gives widths 1, 1, 1 and 0.
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            cls = 0;
        } else if (sfc < 500) {
            // Here 450 becomes 50, giving widths 2, 2 and 2 with the fourth partition empty.
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            cls = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            g.preflag = 1;
            cls = 2;
        }
    } else {
        // For the right channel under intensity stereo, bit 0 is set aside; decode uses it to
        // choose the intensity ratio table. The remaining 8 bits give the widths: 100 splits into
        // 2, 4 and 4.
        int isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            cls = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc % 64) >> 4;
            slen[1] = (isc % 16) >> 2;
            slen[2] = isc % 4;
            cls = 4;
        } else {
            isc -= 244;
            slen[0] = isc / 3;
            slen[1] = isc % 3;
            cls = 5;
        }
    }
    int kind = (g.windowSwitching && g.blockType == 2) ? (g.mixedBlock ? 2 : 1) : 0;
    int k = 0;
    for (int part = 0; part < 4; ++part) {
        // The partition sizes add up to 21 values for long blocks, 36 for short and 33 for mixed
        // ones, in each of the six classes.
        for (int i = 0; i < kNrOfSfb[cls][kind][part]; ++i) {
            sf[k] = static_cast<int>(br.read(slen[part]));
            // The highest value a field can hold means "no intensity position": 7 for a 3-bit
            // field. decode compares the right channel's positions with this.
            illegal[k] = (1 << slen[part]) - 1;
            ++k;
        }
    }
    // Clears the rest, so the top bands without a transmitted value do not keep numbers from an
    // earlier block type.
    for (; k < 40; ++k) {
        sf[k] = 0;
        illegal[k] = 0;
    }
}

// 18-point DCT-IV, y[k] = sum x[n] cos(pi (2n + 1)(2k + 1) / 72), computed as an 18-point
// DCT-II of the pre-scaled input (post-added pairwise), itself split into two 9-point
// DCT-IIs whose symmetric and antisymmetric halves need only 41 products each.
struct Dct18Factors {
    float pre[18];    // 1 / (2 cos(pi (2n + 1) / 72))
    float split[9];   // 1 / (2 cos(pi (2n + 1) / 36))
    float even[5][5]; // dct9 even outputs: [k/2][n], n = 4 is the middle term
    float odd[4][4];
    // The cosines in the denominators stay above zero because the angles stay below pi / 2 (at
    // most 35 pi / 72 and 17 pi / 36).
    Dct18Factors() {
        const double pi = 3.14159265358979323846;
        for (int n = 0; n < 18; ++n) pre[n] = static_cast<float>(0.5 / std::cos(pi * (2 * n + 1) / 72.0));
        for (int n = 0; n < 9; ++n) split[n] = static_cast<float>(0.5 / std::cos(pi * (2 * n + 1) / 36.0));
        for (int k = 0; k < 5; ++k)
            for (int n = 0; n < 5; ++n) even[k][n] = static_cast<float>(std::cos(pi * (2 * n + 1) * (2 * k) / 18.0));
        for (int k = 0; k < 4; ++k)
            for (int n = 0; n < 4; ++n) odd[k][n] = static_cast<float>(std::cos(pi * (2 * n + 1) * (2 * k + 1) / 18.0));
    }
};

// Built on first use and shared by every decoder instance.
const Dct18Factors& dct18Factors() {
    static const Dct18Factors f;
    return f;
}

// X[k] = sum_{n<9} x[n] cos(pi (2n + 1) k / 18)
__attribute__((always_inline)) inline void dct2x9(const float* x, float* out, const Dct18Factors& f) {
    // Under n -> 8 - n the cosine is unchanged for even k and changes sign for odd k, so sums feed
    // the even outputs and differences the odd ones. The middle input has a zero cosine for odd k,
    // hence four differences but five sums.
    float s[5], d[4];
    for (int n = 0; n < 4; ++n) {
        s[n] = x[n] + x[8 - n];
        d[n] = x[n] - x[8 - n];
    }
    s[4] = x[4];
    for (int k = 0; k < 5; ++k) {
        const float* c = f.even[k];
        out[2 * k] = s[0] * c[0] + s[1] * c[1] + s[2] * c[2] + s[3] * c[3] + s[4] * c[4];
    }
    for (int k = 0; k < 4; ++k) {
        const float* c = f.odd[k];
        out[2 * k + 1] = d[0] * c[0] + d[1] * c[1] + d[2] * c[2] + d[3] * c[3];
    }
}

// Flips the sign bit without a branch; `negative` must be 0 or 1. memcpy gives access to the bits
// without breaking the aliasing rules.
inline float withSign(float v, uint32_t negative) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits ^= negative << 31;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void dct4x18(const float* in, float* y) {
    const Dct18Factors& f = dct18Factors();
    float a[9], b[9];
    for (int n = 0; n < 9; ++n) {
        // The factor 1 / (2 cos) is what lets the pairwise sums at the end work: cos(2kt) +
        // cos((2k + 2)t) = 2 cos((2k + 1)t) cos(t), and the cos(t) cancels.
        float p = in[n] * f.pre[n], q = in[17 - n] * f.pre[17 - n];
        a[n] = p + q;
        b[n] = (p - q) * f.split[n];
    }
    float A[9], B[9], X[19];
    dct2x9(a, A, f);
    dct2x9(b, B, f);
    for (int k = 0; k < 9; ++k) X[2 * k] = A[k];
    // The same pairwise trick for the odd half. The term B[9] would be zero, so X[17] is B[8]
    // alone.
    for (int k = 0; k < 8; ++k) X[2 * k + 1] = B[k] + B[k + 1];
    X[17] = B[8];
    // The 19th term of the transform is zero; storing it lets the last sum run without a special
    // case.
    X[18] = 0.0f;
    for (int k = 0; k < 18; ++k) y[k] = X[k] + X[k + 1];
}

// The long-block IMDCT of eight subbands side by side, lane l holding subband sb0 + l: the
// operations of dct4x18 and of the windowing in the same order, laid out so that each step
// runs on whole vectors. `ov` and `out` are [line][subband].
constexpr int kImdctLanes = 8;
using ImdctLanes = float[kImdctLanes];

// Mirrors dct2x9 lane by lane; a change to one must be made in the other to keep the results
// equal.
__attribute__((always_inline)) inline void dct2x9Lanes(const ImdctLanes* x, ImdctLanes* out, const Dct18Factors& f) {
    ImdctLanes s[5], d[4];
    for (int n = 0; n < 4; ++n)
        for (int l = 0; l < kImdctLanes; ++l) {
            s[n][l] = x[n][l] + x[8 - n][l];
            d[n][l] = x[n][l] - x[8 - n][l];
        }
    for (int l = 0; l < kImdctLanes; ++l) s[4][l] = x[4][l];
    for (int k = 0; k < 5; ++k) {
        const float* c = f.even[k];
        for (int l = 0; l < kImdctLanes; ++l)
            out[2 * k][l] = s[0][l] * c[0] + s[1][l] * c[1] + s[2][l] * c[2] + s[3][l] * c[3] + s[4][l] * c[4];
    }
    for (int k = 0; k < 4; ++k) {
        const float* c = f.odd[k];
        for (int l = 0; l < kImdctLanes; ++l)
            out[2 * k + 1][l] = d[0][l] * c[0] + d[1][l] * c[1] + d[2][l] * c[2] + d[3][l] * c[3];
    }
}

__attribute__((always_inline)) inline void imdctLongLanes(const float* xr, int sb0, const float* win, float (*ov)[32],
                                                          float (*out)[32]) {
    const Dct18Factors& f = dct18Factors();
    ImdctLanes in[18];
    // Transposes from subband-major order, 18 lines per subband, to [line][lane].
    for (int n = 0; n < 18; ++n)
        for (int l = 0; l < kImdctLanes; ++l) in[n][l] = xr[(sb0 + l) * 18 + n];
    ImdctLanes a[9], b[9];
    for (int n = 0; n < 9; ++n)
        for (int l = 0; l < kImdctLanes; ++l) {
            const float p = in[n][l] * f.pre[n], q = in[17 - n][l] * f.pre[17 - n];
            a[n][l] = p + q;
            b[n][l] = (p - q) * f.split[n];
        }
    ImdctLanes A[9], B[9], X[19], y[18];
    dct2x9Lanes(a, A, f);
    dct2x9Lanes(b, B, f);
    for (int l = 0; l < kImdctLanes; ++l) {
        for (int k = 0; k < 9; ++k) X[2 * k][l] = A[k][l];
        for (int k = 0; k < 8; ++k) X[2 * k + 1][l] = B[k][l] + B[k + 1][l];
        X[17][l] = B[8][l];
        X[18][l] = 0.0f;
    }
    for (int k = 0; k < 18; ++k)
        for (int l = 0; l < kImdctLanes; ++l) y[k][l] = X[k][l] + X[k + 1][l];
    // odd lines of odd subbands change sign (sb0 is even, so a lane's parity is its subband's)
    static constexpr float kFlip[kImdctLanes] = {1, -1, 1, -1, 1, -1, 1, -1};
    for (int k = 0; k < 18; ++k) {
        // sb0 must be even and at most 24, so that eight lanes fit in the 32 columns.
        const float* o = ov[k] + sb0;
        float* r = out[k] + sb0;
        const float w = win[k];
        for (int l = 0; l < kImdctLanes; ++l) {
            // The 18 transform values unfold by symmetry into 36 samples. The first half runs y[9]
            // to y[17] and then -y[17] down to -y[9]; added to the saved overlap, it is the
            // output.
            const float v = (k < 9 ? y[k + 9][l] : -y[26 - k][l]) * w + o[l];
            r[l] = (k & 1) ? v * kFlip[l] : v;
        }
    }
    // The second half, -y[8] down to -y[0] and then -y[0] up to -y[8], becomes the overlap for the
    // next granule. This loop must follow the one above, which still reads the old overlap from
    // the same rows.
    for (int k = 18; k < 36; ++k) {
        float* o = ov[k - 18] + sb0;
        const float w = win[k];
        for (int l = 0; l < kImdctLanes; ++l) o[l] = (k < 27 ? -y[26 - k][l] : -y[k - 27][l]) * w;
    }
}

}  // namespace

// Huffman-coded big values and count1 quadruples, requantised on the fly into `xr`.
Layer3Decoder::SpectrumResult Layer3Decoder::decodeSpectrum(const FrameHeader& h, const GranuleInfo& g, BitReader& br,
                                                            size_t end, float* xr, const BandLayout& lay,
                                                            const float* scales, int& nonzero) const {
    const Tables& T = tables();
    const BandTable& bt = kBands[h.bandTableIndex()];
    int r1, r2;
    if (g.windowSwitching) {
        // Window switching has two regions: r2 = 576 is clipped to bigEnd below, which leaves the
        // third region empty.
        r1 = (g.blockType == 2 && !g.mixedBlock) ? bt.shortBands[3] * 3 : bt.longBands[8];
        r2 = 576;
    } else {
        // The counts can add up to 15 + 7 + 2 = 24, beyond the last border at index 22, hence the
        // limits.
        r1 = bt.longBands[std::min(g.region0Count + 1, 22)];
        r2 = bt.longBands[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    const int bigEnd = std::min(g.bigValues * 2, 576);
    // Clipping r1 first guarantees r1 <= bigEnd, which std::clamp needs for its bounds, and leaves
    // the three region ends in ascending order.
    r1 = std::min(r1, bigEnd);
    r2 = std::clamp(r2, r1, bigEnd);
    const int regionEnd[3] = {r1, r2, bigEnd};
    const float* pow43 = T.pow43;
    int i = 0, b = 0;
    for (int r = 0; r < 3; ++r) {
        const HuffmanLookup& tab = huffmanTable(g.tableSelect[r]);
        const int stop = regionEnd[r];
        // A table without entries, such as table 0, stands for zeros and consumes no bits. `b` is
        // not advanced here; the loops below catch up from `i`.
        if (tab.entries == nullptr) {
            for (; i < stop; ++i) xr[i] = 0.0f;
            continue;
        }
        const int linbits = tab.linbits;
        while (i < stop) {
            while (i >= lay.bands[b].end) ++b;
            // Stopping at the band border as well as the region border lets one scale serve the
            // whole inner loop.
            const int bandStop = std::min(stop, lay.bands[b].end);
            const float scale = scales[b];
            if (linbits == 0) {
                for (; i < bandStop; i += 2) {
                    const int sym = huffmanDecode(tab, br);
                    const int x = sym >> 4, y = sym & 15;
                    // sign bits follow for the non-zero values only; read them branch-free
                    const uint32_t two = br.peek(2);
                    const uint32_t nx = x != 0, ny = y != 0;
                    const uint32_t sx = (two >> 1) & nx;
                    // With x = 0 and y non-zero the first peeked bit belongs to y: nx = 0 shifts
                    // by 1 to reach it, and skip consumes one bit. With both non-zero, y takes the
                    // second bit.
                    const uint32_t sy = (two >> (1 - nx)) & ny;
                    br.skip(static_cast<int>(nx + ny));
                    xr[i] = withSign(pow43[x] * scale, sx);
                    xr[i + 1] = withSign(pow43[y] * scale, sy);
                    // Leaves before `i` advances, so `i` still points at the pair that ran past
                    // the end.
                    if (br.position() > end) break;
                }
            } else {
                for (; i < bandStop; i += 2) {
                    const int sym = huffmanDecode(tab, br);
                    int x = sym >> 4, y = sym & 15;
                    float vx = 0.0f, vy = 0.0f;
                    if (x) {
                        // 15 is an escape: the extra linbits are added to it, so 15 followed by a
                        // 4-bit 9 means 24. The stream order is extension of x, sign of x,
                        // extension of y, sign of y, so these reads cannot be regrouped.
                        if (x == 15) x += static_cast<int>(br.read(linbits));
                        vx = withSign(pow43[x] * scale, br.read(1));
                    }
                    if (y) {
                        if (y == 15) y += static_cast<int>(br.read(linbits));
                        vy = withSign(pow43[y] * scale, br.read(1));
                    }
                    xr[i] = vx;
                    xr[i + 1] = vy;
                    if (br.position() > end) break;
                }
            }
            if (br.position() > end) {
                // Ran out of data inside the big values (the last pair is not used).
                if (i < bigEnd / 2) return SpectrumResult::LostSync;
                // Past the halfway point the reader stays in sync, and keepPartial_ decides
                // between keeping the lines before the broken pair and dropping the granule's
                // spectrum. Either way the rest is zeroed, including the pair just written.
                if (!keepPartial_) i = 0;
                std::fill(xr + i, xr + 576, 0.0f);
                nonzero = i;
                return SpectrumResult::Zeroed;
            }
        }
    }
    const HuffmanLookup& quad = huffmanTable(32 + g.count1Table);
    // Quadruples have no coded count: they run until the granule's bits or the 576 lines are used
    // up.
    while (i + 4 <= 576 && br.position() < end) {
        const int sym = huffmanDecode(quad, br);
        // a sign bit follows for each non-zero value, in order: read them without branches
        const uint32_t signs = br.peek(4);
        float v[4];
        int used = 0;
        for (int k = 0; k < 4; ++k) {
            const uint32_t nonzero = (static_cast<uint32_t>(sym) >> (3 - k)) & 1;
            // For symbol 1010 the first sign bit goes to v[0] and the second to v[2]; `used`
            // counts the signs taken so far, and the mask ignores the bit seen for a zero value.
            v[k] = withSign(static_cast<float>(nonzero), (signs >> (3 - used)) & nonzero);
            used += static_cast<int>(nonzero);
        }
        br.skip(used);
        if (br.position() > end) break;  // a quadruple cut off by the end is dropped
        // Fast path when the four lines end inside the current band. Otherwise `b` is advanced
        // line by line, which also catches up after a region of zeros; the count check keeps it
        // inside the layout.
        if (i + 3 < lay.bands[b].end) {
            for (int k = 0; k < 4; ++k) xr[i + k] = v[k] * scales[b];
        } else {
            for (int k = 0; k < 4; ++k) {
                while (i + k >= lay.bands[b].end && b + 1 < lay.count) ++b;
                xr[i + k] = v[k] * scales[b];
            }
        }
        i += 4;
    }
    // An upper limit for non-zero lines, not a count of them; decode uses it to skip work on high
    // subbands.
    nonzero = i;
    std::fill(xr + i, xr + 576, 0.0f);
    return SpectrumResult::Ok;
}

// Built twice, as the synthesis is (the same operations in the same order either way).
TONAL_MPEG_CLONES bool Layer3Decoder::decode(const FrameHeader& h, const uint8_t* frame,
                                                                             int outChannels, SubbandBlock* subbands) {
    const Tables& T = tables();
    const int nch = h.channels;
    const int granules = h.isMpeg1() ? 2 : 1;
    const int headerBytes = 4 + (h.crc ? 2 : 0);
    const int sideBytes = h.sideInfoBytes();
    // Without room for the side info nothing is parsed, and the reservoir stays as it was.
    if (h.frameBytes < headerBytes + sideBytes) {
        silence(outChannels, granules, subbands, 0);
        return false;
    }
    bool sideOk = readSideInfo(h, frame + headerBytes, sideBytes);

    // Append this frame's main data to the reservoir.
    if (reservoirBytes_ > kReservoirCapacity - 2048) {
        // Keeps the newest bytes to make room for at most 2048 more. kReservoirKeep must cover the
        // furthest look-back, 511 bytes; memmove is needed because source and target may overlap.
        std::memmove(reservoir_, reservoir_ + reservoirBytes_ - kReservoirKeep, kReservoirKeep);
        reservoirBytes_ = kReservoirKeep;
    }
    // mainDataBegin_ counts back from the end of the earlier data, so the fill level is noted
    // before this frame's bytes are added.
    const int held = reservoirBytes_;
    int mainBytes = std::min(h.frameBytes - headerBytes - sideBytes, 2048);
    std::memcpy(reservoir_ + held, frame + headerBytes + sideBytes, static_cast<size_t>(mainBytes));
    reservoirBytes_ += mainBytes;
    // Zeroes the bytes after the data, so that a look-ahead beyond the end does not pick up
    // remains of older frames.
    std::memset(reservoir_ + reservoirBytes_, 0, kReservoirGuard);
    // Tested only after the append: even when this frame cannot be decoded, its bytes may be what
    // the next frames refer back to.
    if (!sideOk || mainDataBegin_ > held) {
        silence(outChannels, granules, subbands, 0);
        return false;
    }
    // With 1000 bytes held and mainDataBegin_ = 200, reading starts at byte 800 and runs on into
    // the new data.
    const int begin = held - mainDataBegin_;
    BitReader br(reservoir_ + begin, static_cast<size_t>(reservoirBytes_ - begin));
    const BandTable& bt = kBands[h.bandTableIndex()];
    const bool msStereo = h.mode == 1 && (h.modeExtension & 2);
    const bool intensity = h.mode == 1 && (h.modeExtension & 1);

    for (int gr = 0; gr < granules; ++gr) {
        BandLayout layouts[2];
        for (int ch = 0; ch < nch; ++ch) {
            GranuleInfo& g = gr_[gr][ch];
            // part23Length covers scalefactors and Huffman bits together, so it is measured from
            // before the scalefactors.
            const size_t part2Start = br.position();
            // a damaged length must not send the reader past the data the reservoir holds
            const size_t end = std::min(part2Start + static_cast<size_t>(g.part23Length), br.end());
            if (h.isMpeg1()) readScalefactorsMpeg1(br, g, gr, scfsi_[ch], scalefac_[ch]);
            else readScalefactorsLsf(br, g, intensity && ch == 1, scalefac_[ch], isIllegal_[ch]);

            BandLayout& lay = layouts[ch];
            buildLayout(h, g, lay);
            float scales[40];
            // q counts quarter powers of two, so one scalefactor step is worth 2^(-1/2), or 2^-1
            // with scalefacScale set. With globalGain 210, scalefactor 3, no preflag and shift 2,
            // q is -6, a factor of 2^(-1.5).
            const int shift = g.scalefacScale ? 4 : 2;
            for (int b = 0; b < lay.count; ++b) {
                const Band& band = lay.bands[b];
                int q = g.globalGain - 210;
                if (band.window < 0) {
                    int pre = g.preflag ? kPretab[band.sfb] : 0;
                    q -= shift * (scalefac_[ch][band.sfIndex] + pre);
                } else {
                    // One step of subblock gain is 8 quarter powers, a factor of 1/4, and applies
                    // to a single window. The preflag table is used for long bands only.
                    q -= 8 * g.subblockGain[band.window] + shift * scalefac_[ch][band.sfIndex];
                }
                // kPow2Offset moves negative exponents into the table, and the clamp holds extreme
                // combinations at its edges.
                scales[b] = T.pow2q[std::clamp(q + kPow2Offset, 0, 639)];
            }

            const SpectrumResult res = decodeSpectrum(h, g, br, end, xr_[ch], lay, scales, nonzero_[ch]);
            // The next channel starts exactly at `end`, whether the decoder stopped early and left
            // padding bits or read beyond it.
            br.setPosition(end);
            if (res == SpectrumResult::LostSync) {
                // The main data cannot be trusted any more: drop the reservoir and silence
                // the rest of the frame.
                reservoirBytes_ = 0;
                silence(outChannels, granules, subbands, gr);
                return false;
            }
        }

        // Joint stereo.
        if (nch == 2 && (msStereo || intensity)) {
            float* l = xr_[0];
            float* rr = xr_[1];
            const GranuleInfo& g1 = gr_[gr][1];
            const BandLayout& lay = layouts[1];
            // Which bands of the right channel are intensity coded: those above its last
            // non-zero band (per window for short blocks).
            bool isBand[40] = {};
            if (intensity) {
                int lastNonzeroWindow[3] = {-1, -1, -1};
                int lastNonzeroLong = -1;
                // Looks for the last band of the right channel that holds a non-zero line,
                // separately for long bands and for each window. Starting from -1 makes an
                // all-zero channel intensity coded throughout.
                for (int bb = 0; bb < lay.count; ++bb) {
                    const Band& band = lay.bands[bb];
                    bool nz = false;
                    for (int k = band.start; k < band.end && k < 576; ++k)
                        if (rr[k] != 0.0f) {
                            nz = true;
                            break;
                        }
                    if (!nz) continue;
                    if (band.window < 0) lastNonzeroLong = bb;
                    else lastNonzeroWindow[band.window] = bb;
                }
                bool shortTouched = lastNonzeroWindow[0] >= 0 || lastNonzeroWindow[1] >= 0 || lastNonzeroWindow[2] >= 0;
                for (int bb = 0; bb < lay.count; ++bb) {
                    const Band& band = lay.bands[bb];
                    // Long bands of a mixed block lie below the short ones, so one non-zero line
                    // in a short window rules out intensity for them.
                    if (band.window < 0) isBand[bb] = !shortTouched && bb > lastNonzeroLong;
                    else isBand[bb] = bb > lastNonzeroWindow[band.window];
                }
            }
            const int lsfScale = g1.scalefacCompress & 1;
            for (int bb = 0; bb < lay.count; ++bb) {
                const Band& band = lay.bands[bb];
                bool done = false;
                if (isBand[bb]) {
                    // the last band of each kind has no scalefactor of its own
                    int sfIdx = band.sfIndex;
                    if (band.window < 0 && band.sfb == 21) sfIdx = band.sfIndex - 1;
                    // Three entries back is the same window in the previous short band: in a pure
                    // short block, window 1 of the last band has index 37 and borrows 34.
                    if (band.window >= 0 && band.sfb == 12) sfIdx = band.sfIndex - 3;
                    int pos = scalefac_[1][sfIdx];
                    float kl, kr;
                    bool legal;
                    if (h.isMpeg1()) {
                        // Position 7 and above carries no ratio in MPEG-1; the band then falls
                        // through to the mid/side step, if that is enabled.
                        legal = pos < 7;
                        kl = legal ? T.isRatioL[pos] : 0.0f;
                        kr = legal ? T.isRatioR[pos] : 0.0f;
                    } else {
                        // Here the invalid position depends on the field width, as noted by
                        // readScalefactorsLsf. The mask keeps the table index within 0..31.
                        legal = pos != isIllegal_[1][sfIdx];
                        kl = T.isLsf[lsfScale][pos & 31][0];
                        kr = T.isLsf[lsfScale][pos & 31][1];
                    }
                    if (legal) {
                        for (int k = band.start; k < band.end; ++k) {
                            // The left channel carries the shared signal. It is saved first
                            // because both outputs are derived from its original value.
                            float m = l[k];
                            l[k] = m * kl;
                            rr[k] = m * kr;
                        }
                        done = true;
                    }
                }
                // Bands not handled as intensity are mid/side coded if that mode is on; otherwise
                // they remain plain left and right.
                if (!done && msStereo) {
                    for (int k = band.start; k < band.end; ++k) {
                        float m = l[k], s = rr[k];
                        l[k] = (m + s) * kInvSqrt2;
                        rr[k] = (m - s) * kInvSqrt2;
                    }
                }
            }
            // Either channel may now hold lines up to the larger limit. With its old, smaller
            // limit a channel could lose subbands in the filter bank below.
            nonzero_[0] = nonzero_[1] = std::max(nonzero_[0], nonzero_[1]);
        }

        // Hybrid filter bank per channel.
        alignas(32) float mixTmp[18][32];
        for (int ch = 0; ch < nch; ++ch) {
            const GranuleInfo& g = gr_[gr][ch];
            float* xr = xr_[ch];
            // For mono output the first channel is written straight to the result and the second
            // to mixTmp. Both still pass through the filter bank separately, since block type and
            // overlap belong to a channel.
            float(*out)[32] = (outChannels == 1 && ch == 1) ? mixTmp : &subbands[outChannels == 1 ? 0 : ch][gr * 18];
            const bool isShort = g.windowSwitching && g.blockType == 2;
            int nz = nonzero_[ch];
            if (isShort) {
                // Reorder short windows into [subband][window][6] for the short IMDCT.
                const BandLayout& lay = layouts[ch];
                alignas(32) float re[576];
                // The first 36 lines of a mixed block are two long subbands and keep their order.
                int from = g.mixedBlock ? 36 : 0;
                std::memcpy(re, xr, sizeof(float) * static_cast<size_t>(from));
                std::memset(re + from, 0, sizeof(float) * static_cast<size_t>(576 - from));
                for (int bb = lay.longCount; bb < lay.count; ++bb) {
                    const Band& band = lay.bands[bb];
                    int freq = bt.shortBands[band.sfb];
                    for (int k = 0; k < band.end - band.start; ++k) {
                        int f = freq + k;
                        int sb = f / 6, p = f % 6;
                        if (sb < 32) re[sb * 18 + band.window * 6 + p] = xr[band.start + k];
                    }
                }
                std::memcpy(xr, re, sizeof re);
                // Reordering moves lines upwards, so the old limit no longer bounds them.
                nz = 576;
            }
            // Antialias butterflies between long subbands.
            int lastBoundary = isShort ? (g.mixedBlock ? 1 : 0) : std::min(31, (nz + 7) / 18);
            for (int sb = 1; sb <= lastBoundary; ++sb) {
                float* lo = xr + 18 * sb - 1;
                float* hi = xr + 18 * sb;
                for (int k = 0; k < 8; ++k) {
                    float a = lo[-k], c = hi[k];
                    lo[-k] = a * T.aliasCs[k] - c * T.aliasCa[k];
                    hi[k] = c * T.aliasCs[k] + a * T.aliasCa[k];
                }
            }
            // The butterflies can spread values 8 lines past nz: nz = 100 makes lines up to 107
            // possible, which is 6 subbands.
            int activeSb = isShort ? 32 : std::min(32, (nz + 8 + 17) / 18);
            float(*ov)[32] = overlap_[ch];
            int sb = 0;
            if (!isShort) {
                // the subbands past the last non-zero line hold zeros: eight at a time, a few of
                // them give what the overlap alone gives
                const float* win = T.imdctWindow[g.windowSwitching ? g.blockType : 0];
                // `sb` moves in steps of eight and may pass activeSb, but it stays within 32. With
                // activeSb = 6 one call covers subbands 0 to 7, and the loop below handles the
                // rest.
                for (; sb < activeSb; sb += kImdctLanes) imdctLongLanes(xr, sb, win, ov, out);
            }
            for (; sb < 32; ++sb) {
                // The two lowest subbands of a mixed block use the normal long window although the
                // block type is 2.
                const int type = (isShort && g.mixedBlock && sb < 2) ? 0 : (g.windowSwitching ? g.blockType : 0);
                float res[18];
                // The transform of zeros is zero, so the output is the saved overlap alone, which
                // is then cleared because this granule leaves no tail.
                if (sb >= activeSb) {
                    for (int k = 0; k < 18; ++k) {
                        res[k] = ov[k][sb];
                        ov[k][sb] = 0.0f;
                    }
                } else if (type == 2) {
                    float z[36] = {};
                    const float* in = xr + sb * 18;
                    for (int w = 0; w < 3; ++w) {
                        float y[6];
                        for (int j = 0; j < 6; ++j) {
                            float s = 0.0f;
                            for (int k = 0; k < 6; ++k) s += in[w * 6 + k] * T.dct4Cos6[j][k];
                            y[j] = s;
                        }
                        float x[12];
                        // Unfolds 6 transform values into 12 samples, with the same symmetry as
                        // the long block: y[3..5], then -y[5] down to -y[0], then -y[0..2].
                        for (int k = 0; k < 3; ++k) x[k] = y[k + 3];
                        for (int k = 3; k < 9; ++k) x[k] = -y[8 - k];
                        for (int k = 9; k < 12; ++k) x[k] = -y[k - 9];
                        // The three windows start at samples 6, 12 and 18 and overlap by half,
                        // hence the addition. Samples 0 to 5 and 30 to 35 stay zero.
                        for (int k = 0; k < 12; ++k) z[6 + 6 * w + k] += x[k] * T.imdctWindow[2][k];
                    }
                    for (int k = 0; k < 18; ++k) {
                        res[k] = z[k] + ov[k][sb];
                        ov[k][sb] = z[18 + k];
                    }
                } else {
                    // Reached for the two long subbands of a mixed block; pure long blocks have
                    // been through imdctLongLanes.
                    float y[18];
                    dct4x18(xr + sb * 18, y);
                    const float* win = T.imdctWindow[type];
                    // These loops read ov[0..17] before the next two overwrite it, so their order
                    // matters.
                    for (int k = 0; k < 9; ++k) res[k] = y[k + 9] * win[k] + ov[k][sb];
                    for (int k = 9; k < 18; ++k) res[k] = -y[26 - k] * win[k] + ov[k][sb];
                    for (int k = 18; k < 27; ++k) ov[k - 18][sb] = -y[26 - k] * win[k];
                    for (int k = 27; k < 36; ++k) ov[k - 18][sb] = -y[k - 27] * win[k];
                }
                // Negates odd time samples of odd subbands, to undo the frequency inversion of the
                // filter bank; imdctLongLanes does the same through kFlip.
                if (sb & 1)
                    for (int k = 1; k < 18; k += 2) res[k] = -res[k];
                for (int k = 0; k < 18; ++k) out[k][sb] = res[k];
            }
        }
        if (outChannels == 1 && nch == 2) {
            // The first channel is already in the output, so the average is formed in place.
            float(*out)[32] = &subbands[0][gr * 18];
            for (int k = 0; k < 18; ++k)
                for (int sb = 0; sb < 32; ++sb) out[k][sb] = (out[k][sb] + mixTmp[k][sb]) * 0.5f;
        }
    }
    // A granule that decodeSpectrum reported as Zeroed still counts as success; only LostSync ends
    // the frame early.
    return true;
}

}  // namespace tonal::mpeg
