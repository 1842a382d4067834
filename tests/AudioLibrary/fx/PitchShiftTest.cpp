// The pitch shifter: its parameter checks, an octave up seen in the spectrum, and the delay it
// adds to a channel it shifts by 1 and to one it does not select.
#include "AudioLibrary/fx/FxTestSupport.h"

#include <memory>

namespace {

using fxtest::drain;

class PitchShift : public fxtest::FxStreams {};

TEST_F(PitchShift, ParameterChecks) {
    TONAL_Handle h = floatStream(std::vector<float>(4096, 0.1f), 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PITCHSHIFT, 0);
    ASSERT_NE(fx, 0u);
    struct Case {
        const char* name;
        TONAL_FXPitchShiftParams p;
        bool accepted;
    };
    const Case cases[] = {
        {"N 3000", {1, 0, 3000, 8, -1}, false},
        {"N 16384", {1, 0, 16384, 8, -1}, false},
        {"N 0", {1, 0, 0, 8, -1}, false},
        {"O 3", {1, 0, 2048, 3, -1}, false},
        {"O above N", {1, 0, 4, 8, -1}, false},
        {"negative factor", {-1, 0, 2048, 8, -1}, false},
        {"N 8192, O 4", {1.5f, 0, 8192, 4, -1}, true},
        {"factor 0 takes semitones", {0, -5, 256, 4, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TONAL_FXSetParameters(fx, &c.p) != 0, c.accepted);
        EXPECT_EQ(TONAL_ErrorGetCode(), c.accepted ? TONAL_OK : TONAL_ERROR_ILLPARAM);
    }
}

// Factor 0 with 12 semitones: a 440 Hz sine comes out at 880 Hz.
TEST_F(PitchShift, TwelveSemitonesDoubleTheFrequency) {
    const uint32_t frames = 44100;
    TONAL_Handle h = floatStream(fxtest::sine(frames, 1, 440, 44100, 0.5f), 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PITCHSHIFT, 0);
    const TONAL_FXPitchShiftParams p{0, 12, 2048, 8, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    drain<float>(h, 8192 * 4);  // past the latency
    std::vector<float> bins(4096);
    ASSERT_NE(TONAL_ChannelGetData(h, bins.data(), 0x80000000u | 5), 0xFFFFFFFFu);  // 8192 points
    const auto peak = static_cast<size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
    EXPECT_NEAR(static_cast<double>(peak), 880.0 * 8192 / 44100, 1.5);
    EXPECT_LT(bins[static_cast<size_t>(440.0 * 8192 / 44100 + 0.5)], bins[peak] / 100);  // nothing left at 440
}

// With factor 1 the selected channel comes back as it went in, delayed; the unselected one is
// copied through with the same delay. The delay is N: a hop's output is complete only once the
// last frame that overlaps it has been added, and it is played out over the next hop.
TEST_F(PitchShift, FactorOneAndUnselectedChannelsOnlyDelay) {
    const uint32_t frames = 16384, n = 1024, o = 4;
    std::vector<float> in(2 * frames);
    const std::vector<float> left = fxtest::sine(frames, 1, 1000, 44100, 0.3f),
                             right = fxtest::noise(frames, 0.3f);
    for (uint32_t i = 0; i < frames; ++i) in[2 * i] = left[i] + 0.2f * std::sin(0.05f * i), in[2 * i + 1] = right[i];
    TONAL_Handle h = floatStream(in, 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PITCHSHIFT, 0);
    const TONAL_FXPitchShiftParams p{1, 0, n, o, 1};  // the left channel only
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    const std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), in.size());
    const uint32_t delay = n;
    for (uint32_t i = 0; i < frames; ++i) {
        const float was = i >= delay ? in[2 * (i - delay) + 1] : 0.0f;
        ASSERT_EQ(out[2 * i + 1], was) << i;
    }
    double err = 0, sig = 0;
    for (uint32_t i = delay + n; i < frames; ++i) {
        const double d = out[2 * i] - in[2 * (i - delay)];
        err += d * d;
        sig += static_cast<double>(in[2 * (i - delay)]) * in[2 * (i - delay)];
    }
    EXPECT_LT(10 * std::log10(err / sig), -60);
}

}  // namespace
