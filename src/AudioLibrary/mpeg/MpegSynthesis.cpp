#include "AudioLibrary/mpeg/MpegSynthesis.h"

#include <cmath>
#include <cstring>

#include "AudioLibrary/mpeg/MpegTables.h"

namespace tonal::mpeg {
namespace {

// 1 / (2 cos(pi (2n + 1) / (2N))) for the butterfly stages N = 32, 16, 8, 4, 2.
struct DctFactors {
    float f32[16], f16[8], f8[4], f4[2], f2[1];
    DctFactors() {
        const double pi = 3.14159265358979323846;
        auto make = [&](float* f, int n) {
            for (int i = 0; i < n / 2; ++i) f[i] = static_cast<float>(0.5 / std::cos(pi * (2 * i + 1) / (2.0 * n)));
        };
        make(f32, 32);
        make(f16, 16);
        make(f8, 8);
        make(f4, 4);
        make(f2, 2);
    }
};

const DctFactors& dctFactors() {
    static const DctFactors f;
    return f;
}

template <int N>
inline const float* factorsFor(const DctFactors& f) {
    if constexpr (N == 32) return f.f32;
    else if constexpr (N == 16) return f.f16;
    else if constexpr (N == 8) return f.f8;
    else if constexpr (N == 4) return f.f4;
    else return f.f2;
}

// Unnormalised DCT-II, X[k] = sum x[n] cos(pi (2n + 1) k / (2N)), in place (recursive split
// into the even and odd halves; `tmp` holds N floats).
template <int N>
__attribute__((always_inline)) inline void dct2(float* x, float* tmp, const DctFactors& f) {
    if constexpr (N == 1) {
        (void)x;
        (void)tmp;
        (void)f;
    } else {
        const float* c = factorsFor<N>(f);
        float* a = tmp;
        float* b = tmp + N / 2;
        for (int n = 0; n < N / 2; ++n) {
            float p = x[n], q = x[N - 1 - n];
            a[n] = p + q;
            b[n] = (p - q) * c[n];
        }
        dct2<N / 2>(a, x, f);
        dct2<N / 2>(b, x, f);
        for (int k = 0; k < N / 2; ++k) x[2 * k] = a[k];
        for (int k = 0; k < N / 2 - 1; ++k) x[2 * k + 1] = b[k] + b[k + 1];
        x[N - 1] = b[N / 2 - 1];
    }
}

// dct2 on eight inputs side by side (x[n][lane]): the same operations in the same order.
constexpr int kSynthLanes = 8;
using SynthLanes = float[kSynthLanes];

template <int N>
__attribute__((always_inline)) inline void dct2Lanes(SynthLanes* x, SynthLanes* tmp, const DctFactors& f) {
    if constexpr (N == 1) {
        (void)x;
        (void)tmp;
        (void)f;
    } else {
        const float* c = factorsFor<N>(f);
        SynthLanes* a = tmp;
        SynthLanes* b = tmp + N / 2;
        for (int n = 0; n < N / 2; ++n)
            for (int l = 0; l < kSynthLanes; ++l) {
                const float p = x[n][l], q = x[N - 1 - n][l];
                a[n][l] = p + q;
                b[n][l] = (p - q) * c[n];
            }
        dct2Lanes<N / 2>(a, x, f);
        dct2Lanes<N / 2>(b, x, f);
        for (int k = 0; k < N / 2; ++k)
            for (int l = 0; l < kSynthLanes; ++l) x[2 * k][l] = a[k][l];
        for (int k = 0; k < N / 2 - 1; ++k)
            for (int l = 0; l < kSynthLanes; ++l) x[2 * k + 1][l] = b[k][l] + b[k + 1][l];
        for (int l = 0; l < kSynthLanes; ++l) x[N - 1][l] = b[N / 2 - 1][l];
    }
}

}  // namespace

void Synthesis::reset() {
    std::memset(ring_, 0, sizeof ring_);
    pos_ = 0;
}

// Built twice, the wider vectors chosen at load time where the processor has them: the same
// operations in the same order, so both give the same samples.
TONAL_MPEG_CLONES void Synthesis::run(const float* subbands, float* out, int stride) {
    float x[32], tmp[32];
    std::memcpy(x, subbands, sizeof x);
    dct2<32>(x, tmp, dctFactors());
    window(x, 1, out, stride);
}

// The DCTs of eight slots at a time, side by side; the windows one slot after the other, as
// each needs the ring its predecessor left.
TONAL_MPEG_CLONES void Synthesis::runSlots(const float (*subbands)[32], int slots,
                                                                          float* out, int stride) {
    int s = 0;
    for (; s + kSynthLanes <= slots; s += kSynthLanes) {
        alignas(32) SynthLanes x[32], tmp[32];
        for (int n = 0; n < 32; ++n)
            for (int l = 0; l < kSynthLanes; ++l) x[n][l] = subbands[s + l][n];
        dct2Lanes<32>(x, tmp, dctFactors());
        for (int l = 0; l < kSynthLanes; ++l) window(&x[0][l], kSynthLanes, out + (s + l) * 32 * stride, stride);
    }
    for (; s < slots; ++s) run(subbands[s], out + s * 32 * stride, stride);
}

__attribute__((always_inline)) inline void Synthesis::window(const float* x, int step, float* out, int stride) {
    const Tables& t = tables();
    pos_ = (pos_ - 1) & 15;
    float* v = ring_[pos_];
    // V[i] = sum_k cos((16 + i)(2k + 1) pi / 64) S[k], expressed through the DCT-II values.
    for (int i = 0; i < 16; ++i) v[i] = x[(16 + i) * step];
    v[16] = 0.0f;
    for (int i = 17; i < 32; ++i) v[i] = -x[(48 - i) * step];
    for (int i = 32; i < 48; ++i) v[i] = -x[(48 - i) * step];
    for (int i = 48; i < 64; ++i) v[i] = -x[(i - 48) * step];

    alignas(32) float acc[32] = {};
    const float* d = t.synthWindow;
    for (int i = 0; i < 8; ++i) {
        const float* v0 = ring_[(pos_ + 2 * i) & 15];
        const float* v1 = ring_[(pos_ + 2 * i + 1) & 15] + 32;
        const float* d0 = d + 64 * i;
        const float* d1 = d0 + 32;
        for (int j = 0; j < 32; ++j) acc[j] += d0[j] * v0[j] + d1[j] * v1[j];
    }
    for (int j = 0; j < 32; ++j) out[j * stride] = acc[j];
}

}  // namespace tonal::mpeg
