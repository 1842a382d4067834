// The spectrum analysis of TONAL_ChannelGetData: the next N frames of a channel (read as a plain
// read would), summed over the channels or one channel at a time, scaled, windowed, zero-padded
// and transformed; magnitudes of the first half of the spectrum or the whole complex result.
#include "AudioLibrary/core/Internal.h"
#include "platform/audio/Fft.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

namespace tonal {

namespace {

constexpr uint32_t kFftIndividual = 0x10;  // one transform per channel, results interleaved
constexpr uint32_t kFftNoWindow = 0x20;
constexpr uint32_t kFftRemoveMean = 0x40;
constexpr uint32_t kFftComplex = 0x80;
constexpr uint32_t kFftExtraBin = 0x100;  // the bin at half the rate too
constexpr uint32_t kFftKnownBits = 0x80000000u | 0x1FFu;

// The Hann window 1 - cos(2 pi i / N) of each size, made once and kept.
const std::vector<float>& fftWindow(uint32_t sizeIndex) {
    static std::array<std::atomic<const std::vector<float>*>, 8> windows{};
    static std::mutex made;
    if (const auto* w = windows[sizeIndex].load(std::memory_order_acquire)) return *w;
    std::lock_guard lk(made);
    if (const auto* w = windows[sizeIndex].load(std::memory_order_relaxed)) return *w;
    const uint32_t n = 256u << sizeIndex;
    auto* w = new std::vector<float>(n);
    for (uint32_t i = 0; i < n; ++i) (*w)[i] = static_cast<float>(1 - std::cos(2 * std::numbers::pi * i / n));
    windows[sizeIndex].store(w, std::memory_order_release);
    return *w;
}

// Per-thread work space: the frames read and one transform's input/output.
struct FftScratch {
    std::vector<float> frames;
    std::vector<float> work;
};

FftScratch& fftScratch() {
    thread_local FftScratch s;
    return s;
}

}  // namespace

uint32_t fftRequest(Channel& ch, float* out, uint32_t length) {
    const uint32_t sizeIndex = length & 0xF;
    // Sizes above 32768 points (indexes 8-15) and flags this build does not know are refused.
    if (sizeIndex > 7 || (length & ~kFftKnownBits) != 0) return fail(TONAL_ERROR_ILLPARAM, 0xFFFFFFFFu);
    const uint32_t n = 256u << sizeIndex;
    const platform::audio::Fft* fft = platform::audio::Fft::forSize(n);
    if (!fft) return fail(TONAL_ERROR_MEM, 0xFFFFFFFFu);
    const uint32_t chans = ch.chans;
    FftScratch& s = fftScratch();
    try {
        s.frames.resize(static_cast<size_t>(n) * chans);
        s.work.resize(n + 2);
    } catch (const std::bad_alloc&) {
        return fail(TONAL_ERROR_MEM, 0xFFFFFFFFu);
    }
    auto* raw = reinterpret_cast<uint8_t*>(s.frames.data());
    const uint32_t got = readChannelData(ch, raw, n * ch.frameBytes());
    if (got == 0xFFFFFFFFu) return got;
    const uint32_t frames = got / ch.frameBytes();
    if (ch.bps != 4) intToFloat(raw, s.frames.data(), frames * chans, ch.bps);

    const bool individual = (length & kFftIndividual) != 0;
    const bool complexOut = (length & kFftComplex) != 0;
    const uint32_t groups = individual ? chans : 1;
    const uint32_t summed = individual ? 1 : chans;
    const uint32_t bins = complexOut ? n : n / 2 + ((length & kFftExtraBin) ? 1 : 0);
    const uint32_t perBin = complexOut ? 2 : 1;
    const std::vector<float>& window = fftWindow(sizeIndex);
    const double scale = frames ? (complexOut ? 1.0 : 2.0) / (static_cast<double>(frames) * summed) : 0.0;
    float* x = s.work.data();

    for (uint32_t g = 0; g < groups; ++g) {
        double mean = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            const float* f = &s.frames[static_cast<size_t>(i) * chans];
            double v = 0;
            if (individual) v = f[g];
            else
                for (uint32_t c = 0; c < chans; ++c) v += f[c];
            x[i] = static_cast<float>(v * scale);
            mean += x[i];
        }
        if ((length & kFftRemoveMean) && frames) {
            const auto m = static_cast<float>(mean / frames);
            for (uint32_t i = 0; i < frames; ++i) x[i] -= m;
        }
        if (!(length & kFftNoWindow)) {
            if (frames == n) {
                for (uint32_t i = 0; i < n; ++i) x[i] *= window[i];
            } else {
                // fewer frames than points: the window is stretched over what was read
                for (uint32_t i = 0; i < frames; ++i)
                    x[i] *= static_cast<float>(1 - std::cos(2 * std::numbers::pi * i / frames));
            }
        }
        for (uint32_t i = frames; i < n; ++i) x[i] = 0;
        fft->real(x, x);

        const size_t stride = static_cast<size_t>(groups) * perBin;
        float* o = out + static_cast<size_t>(g) * perBin;
        if (complexOut) {
            for (uint32_t k = 0; k < n; ++k, o += stride) {
                const uint32_t src = k <= n / 2 ? k : n - k;  // the upper half mirrors the lower
                o[0] = x[2 * src];
                o[1] = k <= n / 2 ? x[2 * src + 1] : -x[2 * src + 1];
            }
        } else {
            for (uint32_t k = 0; k < bins; ++k, o += stride) {
                float m = std::sqrt(x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]);
                if (k == 0 || k == n / 2) m *= 0.5f;
                o[0] = m;
            }
        }
    }
    return ok(got);
}

}  // namespace tonal
