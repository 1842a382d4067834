#pragma once
// The platform's fast Fourier transform: radix-2, single precision, power-of-two sizes up to
// 32768 points. The set-up of a size (twiddle factors, bit-reversal order) is made the first
// time that size is asked for and kept for the life of the process.
//
// Threads: forSize() may be called from any thread; a set-up is immutable once made, so any
// number of threads may transform with it at once. Transforms never allocate.

#include <cstdint>
#include <vector>

namespace platform::audio {

class Fft {
public:
    static constexpr uint32_t kMaxSize = 32768;

    // The set-up for n points; null unless n is a power of two from 2 to kMaxSize.
    static const Fft* forSize(uint32_t n);

    uint32_t size() const { return n_; }

    // In place on n interleaved (re, im) pairs. Forward: X[k] = sum x[j] e^(-2 pi i jk / n);
    // inverse uses e^(+...) and is not scaled.
    void complex(float* data, bool inverse) const;

    // Forward transform of n real samples (n >= 4). `out` receives bins 0 .. n/2 as (re, im)
    // pairs (n + 2 floats); `in` and `out` may be the same buffer when it holds n + 2 floats.
    void real(const float* in, float* out) const;

    // The permutation a radix-2 transform applies to its input: rev[j] is j with its log2(n)
    // bits reversed.
    const std::vector<uint32_t>& bitReversal() const { return rev_; }

    explicit Fft(uint32_t n);

private:
    void butterflies(float* data, bool inverse) const;

    uint32_t n_;
    std::vector<uint32_t> rev_;    // bit reversal of n
    std::vector<float> twiddle_;   // cos, sin of 2 pi k / n for k < n/2, interleaved
    const Fft* half_ = nullptr;    // the n/2 set-up the real transform runs on (set by forSize)
};

}  // namespace platform::audio
