// Radix-2 decimation-in-time FFT with tables computed in double precision, and the real
// transform of n points as one complex transform of n/2 points plus a split step.
#include "platform/audio/Fft.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>

namespace platform::audio {

namespace {

int log2Exact(uint32_t n) {
    if (n < 2 || (n & (n - 1)) != 0) return -1;
    int bits = 0;
    while ((1u << bits) < n) ++bits;
    return bits;
}

struct FftCache {
    std::mutex mutex;
    std::array<std::atomic<const Fft*>, 16> sizes{};
};

FftCache& fftCache() {
    static auto* cache = new FftCache();  // kept to the end of the process, like its set-ups
    return *cache;
}

}  // namespace

const Fft* Fft::forSize(uint32_t n) {
    const int bits = log2Exact(n);
    if (bits < 1 || n > kMaxSize) return nullptr;
    FftCache& cache = fftCache();
    auto& slot = cache.sizes[static_cast<size_t>(bits)];
    if (const Fft* f = slot.load(std::memory_order_acquire)) return f;
    // the half size first: the real transform of n points runs on it
    const Fft* half = n >= 4 ? forSize(n / 2) : nullptr;
    std::lock_guard lock(cache.mutex);
    if (const Fft* f = slot.load(std::memory_order_relaxed)) return f;
    auto* made = new Fft(n);
    made->half_ = half;
    slot.store(made, std::memory_order_release);
    return made;
}

Fft::Fft(uint32_t n) : n_(n), rev_(n), twiddle_(n) {
    const int bits = log2Exact(n);
    for (uint32_t j = 0; j < n; ++j) {
        uint32_t r = 0;
        for (int b = 0; b < bits; ++b) r |= ((j >> b) & 1u) << (bits - 1 - b);
        rev_[j] = r;
    }
    for (uint32_t k = 0; k < n / 2; ++k) {
        const double a = 2 * std::numbers::pi * k / n;
        twiddle_[2 * k] = static_cast<float>(std::cos(a));
        twiddle_[2 * k + 1] = static_cast<float>(std::sin(a));
    }
}

void Fft::butterflies(float* d, bool inverse) const {
    const uint32_t n = n_;
    const float sign = inverse ? 1.0f : -1.0f;
    for (uint32_t len = 2; len <= n; len <<= 1) {
        const uint32_t halfLen = len / 2;
        const uint32_t stride = n / len;  // twiddle step for this stage
        for (uint32_t start = 0; start < n; start += len) {
            float* a = d + 2 * start;
            float* b = a + 2 * halfLen;
            for (uint32_t k = 0; k < halfLen; ++k) {
                const float wr = twiddle_[2 * k * stride];
                const float wi = sign * twiddle_[2 * k * stride + 1];
                const float br = b[2 * k], bi = b[2 * k + 1];
                const float tr = br * wr - bi * wi;
                const float ti = br * wi + bi * wr;
                b[2 * k] = a[2 * k] - tr;
                b[2 * k + 1] = a[2 * k + 1] - ti;
                a[2 * k] += tr;
                a[2 * k + 1] += ti;
            }
        }
    }
}

void Fft::complex(float* d, bool inverse) const {
    for (uint32_t j = 0; j < n_; ++j) {
        const uint32_t r = rev_[j];
        if (r > j) {
            std::swap(d[2 * j], d[2 * r]);
            std::swap(d[2 * j + 1], d[2 * r + 1]);
        }
    }
    butterflies(d, inverse);
}

void Fft::real(const float* in, float* out) const {
    // The n real samples, read as n/2 complex pairs z[j] = x[2j] + i x[2j+1], transform to Z;
    // then X[k] = (Z[k] + conj Z[n/2-k]) / 2 - i e^(-2 pi i k / n) (Z[k] - conj Z[n/2-k]) / 2.
    const uint32_t h = n_ / 2;
    if (in != out) std::memmove(out, in, sizeof(float) * n_);
    half_->complex(out, false);
    const float z0r = out[0], z0i = out[1];
    out[0] = z0r + z0i;
    out[1] = 0;
    out[2 * h] = z0r - z0i;
    out[2 * h + 1] = 0;
    for (uint32_t k = 1; k <= h / 2; ++k) {
        const uint32_t m = h - k;
        const float ar = out[2 * k], ai = out[2 * k + 1];
        const float br = out[2 * m], bi = out[2 * m + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);  // (Z[k] + conj Z[m]) / 2
        const float or_ = 0.5f * (ai + bi), oi = -0.5f * (ar - br);  // -i (Z[k] - conj Z[m]) / 2
        const float wr = twiddle_[2 * k], wi = -twiddle_[2 * k + 1];
        const float tr = or_ * wr - oi * wi, ti = or_ * wi + oi * wr;
        out[2 * k] = er + tr;
        out[2 * k + 1] = ei + ti;
        // X[m] = conj(E[k]) - conj(e^{..k} O[k]) rotated: the same split read from the other end
        out[2 * m] = er - tr;
        out[2 * m + 1] = -(ei - ti);
    }
}

}  // namespace platform::audio
