// The biquad filter, the resonant low-pass and the all-pass: their parameter checks, and their
// responses against sox's filters or the recurrences that define them.
#include "AudioLibrary/fx/FxTestSupport.h"

#include <memory>

namespace {

using fxtest::drain;

class Filters : public fxtest::FxStreams {
protected:
    // The output of one effect set with one record over `in`.
    template <typename P>
    std::vector<float> render(const std::vector<float>& in, uint32_t chans, uint32_t type, const P& params) {
        TONAL_Handle h = floatStream(in, chans);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, type, 0);
        EXPECT_NE(fx, 0u);
        EXPECT_TRUE(TONAL_FXSetParameters(fx, &params)) << TONAL_ErrorGetCode();
        return drain<float>(h);
    }
};

double rmsOf(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Every kind against sox's filter of the same shape on the same white noise. Our coefficients
// and history are single precision, sox's double: the difference stays 70 dB below the signal.
TEST_F(Filters, BiquadKindsMatchSoxOnWhiteNoise) {
    if (!fxtest::haveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const std::vector<float> in = fxtest::noise(2 * 44100, 0.25f);
    struct Case {
        const char* sox;
        TONAL_FXBiquadParams p;
    };
    const Case cases[] = {
        {"lowpass -2 1000 0.707q", {TONAL_BIQUAD_LOWPASS, 1000, 0, 0, 0.707f, 0, -1}},
        {"highpass -2 3000 2o", {TONAL_BIQUAD_HIGHPASS, 3000, 0, 2, 0, 0, -1}},
        {"bandpass 2000 1o", {TONAL_BIQUAD_BANDPASS, 2000, 0, 1, 0, 0, -1}},
        {"bandpass -c 2000 2q", {TONAL_BIQUAD_BANDPASS_Q, 2000, 0, 0, 2, 0, -1}},
        {"bandreject 5000 0.5o", {TONAL_BIQUAD_NOTCH, 5000, 0, 0.5f, 0, 0, -1}},
        {"allpass 700 1q", {TONAL_BIQUAD_ALLPASS, 700, 0, 0, 1, 0, -1}},
        {"equalizer 1500 1o -9", {TONAL_BIQUAD_PEAKINGEQ, 1500, -9, 1, 0, 0, -1}},
        {"bass 8 200 0.7s", {TONAL_BIQUAD_LOWSHELF, 200, 8, 0, 0, 0.7f, -1}},
        {"treble -10 6000 1s", {TONAL_BIQUAD_HIGHSHELF, 6000, -10, 0, 0, 1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sox);
        const std::vector<float> ours = render(in, 2, TONAL_FX_BIQUAD, c.p);
        const std::vector<float> ref = fxtest::soxProcess(in, 2, c.sox);
        ASSERT_EQ(ours.size(), in.size());
        ASSERT_EQ(ref.size(), in.size());
        EXPECT_GT(fxtest::difference(ref, in).db, -20);  // the filter does change the noise
        const fxtest::Difference d = fxtest::difference(ours, ref);
        EXPECT_LT(d.db, -70);
        EXPECT_LT(d.maxAbs, 5e-4);
    }
}

TEST_F(Filters, BiquadParameterChecks) {
    const std::vector<float> in = fxtest::noise(2048, 0.5f);
    TONAL_Handle h = floatStream(in, 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_BIQUAD, 0);
    struct Case {
        const char* name;
        TONAL_FXBiquadParams p;
        bool accepted;
    };
    const Case cases[] = {
        {"shelf with a bandwidth", {TONAL_BIQUAD_LOWSHELF, 200, 6, 1, 0, 0.5f, -1}, false},
        {"shelf with a Q", {TONAL_BIQUAD_HIGHSHELF, 200, 6, 0, 1, 0.5f, -1}, false},
        {"shelf slope above 1", {TONAL_BIQUAD_HIGHSHELF, 200, 6, 0, 0, 1.5f, -1}, false},
        {"low-pass with a shelf slope", {TONAL_BIQUAD_LOWPASS, 1000, 0, 1, 0, 0.5f, -1}, false},
        {"centre at half the rate", {TONAL_BIQUAD_LOWPASS, 22050, 0, 1, 0, 0, -1}, false},
        {"centre below 1 Hz", {TONAL_BIQUAD_LOWPASS, 0.5f, 0, 1, 0, 0, -1}, false},
        {"kind 9", {9, 1000, 0, 1, 0, 0, -1}, false},
        {"neither bandwidth nor Q", {TONAL_BIQUAD_NOTCH, 1000, 0, 0.05f, 0.05f, 0, -1}, false},
        {"channel below -1", {TONAL_BIQUAD_NOTCH, 1000, 0, 1, 0, 0, -2}, false},
        {"bandwidth of exactly 0.1", {TONAL_BIQUAD_NOTCH, 1000, 0, 0.1f, 0, 0, -1}, true},
        {"Q of exactly 0.1", {TONAL_BIQUAD_NOTCH, 1000, 0, 0, 0.1f, 0, -1}, true},
        {"centre just below half the rate", {TONAL_BIQUAD_LOWPASS, 22049, 0, 0, 0.7f, 0, -1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TONAL_FXSetParameters(fx, &c.p) != 0, c.accepted);
        EXPECT_EQ(TONAL_ErrorGetCode(), c.accepted ? TONAL_OK : TONAL_ERROR_ILLPARAM);
    }
    // Bandwidth wins over Q in the stored record; the caller's record is left as it was.
    const TONAL_FXBiquadParams both{TONAL_BIQUAD_BANDPASS, 1000, 0, 0.5f, 3, 0, -1};
    TONAL_FXBiquadParams sent = both, got{};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &sent));
    EXPECT_EQ(std::memcmp(&sent, &both, sizeof(sent)), 0);
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    EXPECT_EQ(got.fBandwidth, 0.5f);
    EXPECT_EQ(got.fQ, 0.0f);
}

// A fresh biquad passes the signal untouched until it is first set; so does a peaking filter
// or shelf with gain 0.
TEST_F(Filters, BiquadPassesUntilSetAndAtZeroGain) {
    const std::vector<float> in = fxtest::noise(4096, 0.5f);
    TONAL_Handle h = floatStream(in, 1);
    ASSERT_NE(TONAL_ChannelSetFX(h, TONAL_FX_BIQUAD, 0), 0u);
    EXPECT_EQ(drain<float>(h), in);
    EXPECT_EQ(render(in, 1, TONAL_FX_BIQUAD, TONAL_FXBiquadParams{TONAL_BIQUAD_LOWSHELF, 300, 0, 0, 0, 1, -1}), in);
}

// The four-pole low-pass at resonance 1: flat well below the cutoff, 3 dB down at it and
// about 52 dB down two octaves above it (the bilinear transform steepens the fall).
TEST_F(Filters, ResonantLowPassResponse) {
    const float cutoff = 2000;
    struct Point {
        double freq, db, tolerance;
    };
    for (const Point& pt : {Point{250, 0, 0.1}, Point{2000, -3.01, 0.2}, Point{8000, -52, 1.5}}) {
        SCOPED_TRACE(pt.freq);
        const std::vector<float> in = fxtest::sine(22050, 1, pt.freq, 44100, 0.5f);
        const std::vector<float> out = render(in, 1, TONAL_FX_LOWPASS, TONAL_FXLowPassParams{1, cutoff, -1});
        ASSERT_EQ(out.size(), in.size());
        EXPECT_NEAR(20 * std::log10(rmsOf(out, 11025, 22050) / rmsOf(in, 11025, 22050)), pt.db, pt.tolerance);
    }
    // a resonance above 1 lifts the response at the cutoff
    const std::vector<float> at = fxtest::sine(22050, 1, cutoff, 44100, 0.5f);
    const std::vector<float> peaked = render(at, 1, TONAL_FX_LOWPASS, TONAL_FXLowPassParams{4, cutoff, -1});
    EXPECT_GT(rmsOf(peaked, 11025, 22050), 2 * rmsOf(at, 11025, 22050));

    TONAL_Handle h = floatStream(at, 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_LOWPASS, 0);
    const TONAL_FXLowPassParams half{1, 22050, -1};
    EXPECT_TRUE(TONAL_FXSetParameters(fx, &half));
    for (const TONAL_FXLowPassParams& bad :
         {TONAL_FXLowPassParams{1, 22050.5f, -1}, TONAL_FXLowPassParams{0.005f, 1000, -1},
          TONAL_FXLowPassParams{11, 1000, -1}, TONAL_FXLowPassParams{1, 0.5f, -1}, TONAL_FXLowPassParams{1, 1000, -2}}) {
        EXPECT_FALSE(TONAL_FXSetParameters(fx, &bad));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    }
}

// y = (1 - g^2)(x_d + g y_d) - g x, with one ring of whole frames per channel: an impulse on the
// left stays on the left even when the delay is not a whole number of frames.
TEST_F(Filters, AllPassImpulseResponse) {
    const float g = 0.5f;
    const size_t d = 10;  // 10.5 frames, truncated
    std::vector<float> in(2 * 40, 0.0f);
    in[0] = 1;
    const std::vector<float> out =
        render(in, 2, TONAL_FX_ALLPASS, TONAL_FXAllPassParams{g, 10.5f / 44100, -1});
    ASSERT_EQ(out.size(), in.size());
    const float k = 1 - g * g;
    for (size_t f = 0; f < 40; ++f) {
        float want = 0;
        if (f == 0) want = -g;
        else if (f == d) want = k * (1 + g * -g);
        else if (f == 2 * d) want = k * g * (k * (1 - g * g));
        else if (f == 3 * d) want = k * g * (k * g * (k * (1 - g * g)));
        EXPECT_FLOAT_EQ(out[2 * f], want) << f;
        EXPECT_EQ(out[2 * f + 1], 0.0f) << f;
    }
}

}  // namespace
