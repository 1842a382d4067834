// Spectrum requests of TONAL_ChannelGetData: every size and flag against a double-precision
// transform of the same frames computed here, the bins a sine lands in, per-channel
// interleaving, a short last read, and the refused requests.
#include "AudioLibrary/fx/FxTestSupport.h"

#include <complex>
#include <memory>

namespace {

using Spectrum = std::vector<std::complex<double>>;

// Marks a request as a spectrum. The low bits carry a size index s for 256 << s points, so kFft |
// 4 asks for 4096.
constexpr uint32_t kFft = 0x80000000u;
constexpr uint32_t kIndividual = 0x10, kNoWindow = 0x20, kRemoveMean = 0x40, kComplex = 0x80, kExtraBin = 0x100;

// A plain recursive radix-2 transform in double precision, checked against the direct sum.
void referenceFft(Spectrum& a) {
    const size_t n = a.size();
    // Ends the recursion. The length must be a power of two: an odd length would lose its last
    // element in the split, and 0 would never reach 1.
    if (n == 1) return;
    Spectrum even(n / 2), odd(n / 2);
    for (size_t i = 0; i < n / 2; ++i) even[i] = a[2 * i], odd[i] = a[2 * i + 1];
    referenceFft(even);
    referenceFft(odd);
    for (size_t k = 0; k < n / 2; ++k) {
        const std::complex<double> t = std::polar(1.0, -2 * M_PI * static_cast<double>(k) / n) * odd[k];
        a[k] = even[k] + t;
        a[k + n / 2] = even[k] - t;
    }
}

// What a request should return for `frames` interleaved frames of `chans` channels.
std::vector<float> expectedSpectrum(const std::vector<float>& data, size_t first, size_t frames, uint32_t chans,
                                    uint32_t n, uint32_t flags) {
    const bool individual = flags & kIndividual, complexOut = flags & kComplex;
    const uint32_t groups = individual ? chans : 1, summed = individual ? 1 : chans;
    // A complex result holds all n bins, with or without kExtraBin. A magnitude result stops
    // before n / 2 unless kExtraBin asks for it: 256 or 257 bins for 512 points.
    const uint32_t bins = complexOut ? n : n / 2 + ((flags & kExtraBin) ? 1 : 0);
    const uint32_t per = complexOut ? 2 : 1;
    std::vector<float> out(static_cast<size_t>(bins) * groups * per);
    for (uint32_t g = 0; g < groups; ++g) {
        Spectrum x(n);
        double mean = 0;
        for (size_t i = 0; i < frames; ++i) {
            double v = 0;
            for (uint32_t c = 0; c < chans; ++c)
                if (!individual || c == g) v += data[(first + i) * chans + c];
            // A real sine splits evenly between bins k and n - k, so magnitudes are doubled to
            // show its full amplitude. The divisor is the frames read, not n; after a short read
            // the rest of x stays zero.
            x[i] = v * (complexOut ? 1.0 : 2.0) / (static_cast<double>(frames) * summed);
            mean += x[i].real();
        }
        for (size_t i = 0; i < frames; ++i) {
            // The mean has to go before the window is applied, since a constant taken off windowed
            // samples would not cancel it.
            if (flags & kRemoveMean) x[i] -= mean / static_cast<double>(frames);
            // This Hann window averages 1 rather than 0.5, so it leaves a sine's level at its peak
            // unchanged. Its period is the frames read, which is what stretches it over a short
            // read.
            if (!(flags & kNoWindow)) x[i] *= 1 - std::cos(2 * M_PI * static_cast<double>(i) / frames);
        }
        referenceFft(x);
        for (uint32_t k = 0; k < bins; ++k) {
            // Channels alternate within a bin: with two separate channels and complex output, bin
            // 3 of the right one starts at (3 * 2 + 1) * 2 = 14.
            float* o = &out[(static_cast<size_t>(k) * groups + g) * per];
            if (complexOut) {
                o[0] = static_cast<float>(x[k].real());
                o[1] = static_cast<float>(x[k].imag());
            } else {
                // Bins 0 and n / 2 have no mirror image, so the doubling above is undone for them.
                o[0] = static_cast<float>(std::abs(x[k]) * (k == 0 || k == n / 2 ? 0.5 : 1.0));
            }
        }
    }
    return out;
}

// Largest absolute error as a share of the reference's peak. Only ref.size() values are compared,
// so ours may be longer but not shorter, and ref needs a value other than zero.
double relativeError(const std::vector<float>& ours, const std::vector<float>& ref) {
    double worst = 0, peak = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        worst = std::max(worst, std::fabs(static_cast<double>(ours[i]) - ref[i]));
        peak = std::max(peak, std::fabs(static_cast<double>(ref[i])));
    }
    return worst / peak;
}

class FftData : public fxtest::FxStreams {};

TEST_F(FftData, ReferenceTransformMatchesTheDirectSum) {
    Spectrum a(256);
    const std::vector<float> v = fxtest::noise(256, 1.0f);
    for (size_t i = 0; i < 256; ++i) a[i] = v[i];
    Spectrum direct(256);
    for (size_t k = 0; k < 256; ++k)
        for (size_t j = 0; j < 256; ++j) direct[k] += a[j] * std::polar(1.0, -2 * M_PI * static_cast<double>(j * k) / 256);
    referenceFft(a);
    for (size_t k = 0; k < 256; ++k) ASSERT_LT(std::abs(a[k] - direct[k]), 1e-9) << k;
}

TEST_F(FftData, EverySizeAndFlagAgreesWithADoublePrecisionTransform) {
    const uint32_t flagSets[] = {0, kIndividual, kNoWindow, kRemoveMean, kComplex, kExtraBin,
                                 kIndividual | kComplex | kRemoveMean, kIndividual | kExtraBin | kNoWindow};
    size_t total = 0;
    for (uint32_t s = 0; s < 8; ++s) total += (256u << s) * std::size(flagSets);
    std::vector<float> data = fxtest::noise(2 * total, 0.5f);
    for (size_t i = 0; i < data.size(); i += 2) data[i] += 0.25f;  // a mean on the left to remove
    TONAL_Handle h = floatStream(data, 2);
    // Frame at which the channel's next read starts. A request takes n frames whatever its flags,
    // and total is sized so that none comes up short: 65280 frames over the eight sizes, times
    // eight flag sets.
    size_t at = 0;
    std::vector<float> out;
    for (uint32_t s = 0; s < 8; ++s) {
        const uint32_t n = 256u << s;
        for (uint32_t flags : flagSets) {
            SCOPED_TRACE(testing::Message() << "N " << n << " flags 0x" << std::hex << flags);
            const std::vector<float> ref = expectedSpectrum(data, at, n, 2, n, flags);
            out.assign(ref.size() + 16, -1.0f);
            // The return value counts the source bytes used, not the size of the spectrum: n
            // frames of two floats, so 2048 for 256 points.
            ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), kFft | s | flags), n * 8) << TONAL_ErrorGetCode();
            EXPECT_LT(relativeError(out, ref), 1e-5);
            EXPECT_EQ(out[ref.size()], -1.0f);  // nothing written past the result
            at += n;
        }
    }
}

TEST_F(FftData, SinesPeakInTheirBinsAndChannelsInterleave) {
    const uint32_t n = 4096;
    std::vector<float> data(2 * n);
    const std::vector<float> left = fxtest::sine(n, 1, 1000, 44100, 0.5f), right = fxtest::sine(n, 1, 5000, 44100, 0.5f);
    for (uint32_t i = 0; i < n; ++i) data[2 * i] = left[i], data[2 * i + 1] = right[i];
    TONAL_Handle h = floatStream(data, 2);
    std::vector<float> out(n);  // two channels of n/2 bins
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), kFft | 4 | kIndividual), n * 8);
    auto peak = [&](uint32_t channel) {
        uint32_t best = 0;
        for (uint32_t k = 0; k < n / 2; ++k)
            if (out[2 * k + channel] > out[2 * best + channel]) best = k;
        return best;
    };
    EXPECT_EQ(peak(0), 93u);   // 1000 Hz * 4096 / 44100 = 92.9
    EXPECT_EQ(peak(1), 464u);  // 5000 Hz: 464.4
    EXPECT_NEAR(out[2 * 93], 0.5, 0.1);  // the scale keeps a sine's amplitude at its peak
}

// A read at the end takes what is left and stretches the window over it; then the channel has
// ended. Sizes beyond 32768 points and unknown flags are refused.
TEST_F(FftData, ShortLastReadAndRefusedRequests) {
    const std::vector<float> data = fxtest::noise(300, 0.5f);
    TONAL_Handle h = floatStream(data, 1);
    std::vector<float> out(4096);
    // Index 8 would be 65536 points. None of the refused calls may take data, since the read below
    // still expects all 300 frames.
    for (uint32_t bad : {kFft | 8u, kFft | 15u, kFft | 0x200u, kFft | TONAL_DATA_FLOAT}) {
        EXPECT_EQ(TONAL_ChannelGetData(h, out.data(), bad), 0xFFFFFFFFu) << std::hex << bad;
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    }
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), kFft | 1), 300u * 4);
    EXPECT_LT(relativeError(out, expectedSpectrum(data, 0, 300, 1, 512, 0)), 1e-5);
    EXPECT_EQ(TONAL_ChannelGetData(h, out.data(), kFft | 1), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
}

}  // namespace
