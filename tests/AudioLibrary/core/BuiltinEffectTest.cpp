// The core's built-in effects 0-8: creation per channel count, parameter checks, the sample
// widths they process, and the sound they make (echo and reverb impulse responses, the
// equaliser's gain, the chorus LFO).
#include "AudioLibrary/fx/FxTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

using fxtest::drain;

class BuiltinEffects : public fxtest::FxStreams {};

std::vector<float> impulse(size_t frames, uint32_t chans, uint32_t channel = 0) {
    std::vector<float> v(frames * chans, 0.0f);
    v[channel] = 1.0f;
    return v;
}

double rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST_F(BuiltinEffects, ChannelCountsAndParameterRangesAreChecked) {
    TONAL_Handle six = stream(std::vector<float>(6 * 4096, 0.25f), 6);
    for (uint32_t type : {TONAL_FX_BUILTIN_CHORUS, TONAL_FX_BUILTIN_ECHO, TONAL_FX_BUILTIN_FLANGER, TONAL_FX_BUILTIN_REVERB}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(TONAL_ChannelSetFX(six, type, 0), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FORMAT);
    }
    // the distortion and the equaliser take any number of channels
    TONAL_Handle dist = TONAL_ChannelSetFX(six, TONAL_FX_BUILTIN_DISTORTION, 0);
    ASSERT_NE(dist, 0u);
    ASSERT_NE(TONAL_ChannelSetFX(six, TONAL_FX_BUILTIN_PARAMEQ, 0), 0u);
    std::vector<float> out = drain<float>(six);
    ASSERT_EQ(out.size(), 6u * 4096);
    for (size_t c = 0; c < 6; ++c) EXPECT_NE(out[6 * 2000 + c], 0.25f) << c;  // every channel distorted

    TONAL_Handle h = stream(std::vector<float>(2 * 1024, 0.25f), 2);
    TONAL_Handle chorus = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_CHORUS, 0);
    TONAL_FXBuiltinChorusParams c{50, 10, 99, 1.1f, 1, 16, 3};
    EXPECT_TRUE(TONAL_FXSetParameters(chorus, &c));
    struct Case {
        const char* name;
        TONAL_FXBuiltinChorusParams p;
    };
    const Case bad[] = {
        {"feedback 100", {50, 10, 100, 1.1f, 1, 16, 3}},
        {"mix above 100", {101, 10, 25, 1.1f, 1, 16, 3}},
        {"waveform 2", {50, 10, 25, 1.1f, 2, 16, 3}},
        {"delay 21 ms", {50, 10, 25, 1.1f, 1, 21, 3}},
        {"phase 5", {50, 10, 25, 1.1f, 1, 16, 5}},
        {"NaN depth", {50, NAN, 25, 1.1f, 1, 16, 3}},
    };
    for (const Case& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(TONAL_FXSetParameters(chorus, &b.p));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
        TONAL_FXBuiltinChorusParams got{};
        ASSERT_TRUE(TONAL_FXGetParameters(chorus, &got));
        EXPECT_EQ(std::memcmp(&got, &c, sizeof(c)), 0);  // the last accepted record stays
    }

    TONAL_Handle eq = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_PARAMEQ, 0);
    TONAL_FXBuiltinParamEqParams half{22050, 12, 6};
    EXPECT_FALSE(TONAL_FXSetParameters(eq, &half));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    TONAL_FXBuiltinParamEqParams loud{1000, 12, 15.5f};
    EXPECT_FALSE(TONAL_FXSetParameters(eq, &loud));
    TONAL_FXBuiltinEchoParams shortEcho{50, 50, 0.5f, 500, 0};
    EXPECT_FALSE(TONAL_FXSetParameters(TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_ECHO, 0), &shortEcho));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    TONAL_FXBuiltinReverbParams positive{0, 0.5f, 1000, 0.5f};
    EXPECT_FALSE(TONAL_FXSetParameters(TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_REVERB, 0), &positive));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
}

// Each echo is the ring value one delay back: half the impulse at once, then 0.5, 0.25, ...
TEST_F(BuiltinEffects, EchoImpulseResponseFollowsDelayAndFeedback) {
    const size_t d = 4410;  // 100 ms
    TONAL_Handle h = stream(impulse(5 * d, 1), 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_ECHO, 0);
    TONAL_FXBuiltinEchoParams p{50, 50, 100, 100, 1};  // pan delay on mono: a plain echo
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), 5 * d);
    for (size_t i = 0; i < out.size(); ++i) {
        const float want = i % d ? 0.0f : (i == 0 ? 0.5f : 0.5f * std::pow(0.5f, static_cast<float>(i / d - 1)));
        ASSERT_FLOAT_EQ(out[i], want) << i;
    }
}

// With the pan delay at its 2000 ms maximum, a left impulse reaches the right side exactly two
// seconds later; the ring's extra frame keeps that read from wrapping to the next sample.
TEST_F(BuiltinEffects, PanDelayCrossesSidesAtTheLongestDelay) {
    const size_t d = 88200;
    TONAL_Handle h = stream(impulse(d + 100, 2, 0), 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_ECHO, 0);
    TONAL_FXBuiltinEchoParams p{100, 0, 2000, 2000, 1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), 2 * (d + 100));
    for (size_t f = 0; f < d + 100; ++f) {
        ASSERT_EQ(out[2 * f], 0.0f) << f;  // wet only: the left never hears itself
        ASSERT_EQ(out[2 * f + 1], f == d ? 1.0f : 0.0f) << f;
    }
}

// The same echo on 8-bit, 16-bit and float samples, and on 16-bit with floating-point effects:
// results are rounded to nearest and saturated in the sample's own width.
TEST_F(BuiltinEffects, ProcessesEachSampleWidth) {
    const TONAL_FXBuiltinEchoParams p{30, 100, 1, 1, 0};  // 44 frames, full feedback
    auto run = [&](TONAL_Handle h) {
        TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_ECHO, 0);
        EXPECT_TRUE(TONAL_FXSetParameters(fx, &p));
    };
    std::vector<int16_t> in16(200, 0);
    in16[0] = 30001;
    in16[1] = -32768;
    TONAL_Handle h16 = stream(in16, 1);
    run(h16);
    std::vector<int16_t> out16 = drain<int16_t>(h16);
    ASSERT_EQ(out16.size(), 200u);
    EXPECT_EQ(out16[0], 21001);   // 21000.7
    EXPECT_EQ(out16[1], -22938);  // -22937.6
    EXPECT_EQ(out16[44], 9000);   // the echo: 9000.3
    EXPECT_EQ(out16[88], 9000);   // full feedback keeps it
    EXPECT_EQ(out16[2], 0);

    std::vector<uint8_t> in8(200, 128);
    in8[0] = 255;  // +127
    TONAL_Handle h8 = stream(in8, 1);
    run(h8);
    std::vector<uint8_t> out8 = drain<uint8_t>(h8);
    ASSERT_EQ(out8.size(), 200u);
    EXPECT_EQ(out8[0], 128 + 89);  // 88.9
    EXPECT_EQ(out8[44], 128 + 38);  // 38.1
    EXPECT_EQ(out8[45], 128);

    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_FloatDsp, 1));
    TONAL_Handle hf = stream(in16, 1);
    run(hf);
    std::vector<int16_t> outF = drain<int16_t>(hf);
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_FloatDsp, 0));
    ASSERT_EQ(outF.size(), 200u);
    EXPECT_NEAR(outF[0], 21001, 1);
    EXPECT_NEAR(outF[44], 9000, 1);

    // a distortion turned all the way up clips at the 16-bit limits instead of wrapping
    std::vector<int16_t> loud = tonaltest::sine16(4096, 1, 440, 44100, 0.9);
    TONAL_Handle hd = stream(loud, 1);
    TONAL_Handle dist = TONAL_ChannelSetFX(hd, TONAL_FX_BUILTIN_DISTORTION, 0);
    TONAL_FXBuiltinDistortionParams dp{60, 100, 4000, 4000, 8000};
    ASSERT_TRUE(TONAL_FXSetParameters(dist, &dp));
    std::vector<int16_t> clipped = drain<int16_t>(hd);
    ASSERT_EQ(clipped.size(), loud.size());
    EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 32767);
    EXPECT_EQ(*std::min_element(clipped.begin(), clipped.end()), -32768);
}

TEST_F(BuiltinEffects, ParametricEqualiserGainAtTheCentre) {
    std::vector<int16_t> in = tonaltest::sine16(44100, 2, 1000, 44100, 0.1);
    TONAL_Handle flat = stream(in, 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(flat, TONAL_FX_BUILTIN_PARAMEQ, 0);
    TONAL_FXBuiltinParamEqParams zero{1000, 12, 0};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &zero));
    EXPECT_EQ(drain<int16_t>(flat), in);  // gain 0 is bit-exact

    const std::vector<float> sine = fxtest::sine(44100, 1, 1000, 44100, 0.1f);
    for (float gain : {12.0f, -12.0f}) {
        SCOPED_TRACE(gain);
        TONAL_Handle h = stream(sine, 1);
        TONAL_Handle eq = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_PARAMEQ, 0);
        TONAL_FXBuiltinParamEqParams p{1000, 12, gain};
        ASSERT_TRUE(TONAL_FXSetParameters(eq, &p));
        std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), sine.size());
        const double db = 20 * std::log10(rms(out, 22050, 44100) / rms(sine, 22050, 44100));
        EXPECT_NEAR(db, gain, 0.1);
    }
}

TEST_F(BuiltinEffects, ReverbMixAndTail) {
    // At a mix of 0 dB nothing of the dry signal is left: the first frame, before any line has
    // filled, is silent; at -6 dB the dry part is sqrt(1 - 1/4) of it.
    for (auto [mix, first] : {std::pair{0.0f, 0.0f}, std::pair{-6.0206f, 0.8660254f}}) {
        TONAL_Handle h = stream(impulse(64, 2), 2);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_REVERB, 0);
        TONAL_FXBuiltinReverbParams p{0, mix, 1000, 0.5f};
        ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
        std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), 128u);
        EXPECT_NEAR(out[0], first, 1e-6) << mix;
    }

    // The tail of a burst of noise is 60 dB below its start one reverb time later.
    const size_t burst = 2205, total = 44100 * 3 / 2;
    std::vector<float> in(total, 0.0f);
    const std::vector<float> n = fxtest::noise(burst, 0.5f);
    std::copy(n.begin(), n.end(), in.begin());
    TONAL_Handle h = stream(in, 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_REVERB, 0);
    TONAL_FXBuiltinReverbParams p{0, 0, 1000, 0.999f};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), total);
    const double start = rms(out, burst, burst + 4410);
    const double later = rms(out, burst + 44100, burst + 44100 + 4410);
    EXPECT_NEAR(20 * std::log10(later / start), -60, 6);
}

// Setting the same waveform and phase again leaves the LFO where it is; another phase restarts it.
TEST_F(BuiltinEffects, ChorusLfoRestartsOnlyOnANewWaveformOrPhase) {
    const std::vector<float> in = fxtest::noise(2 * 8192, 0.5f);
    const TONAL_FXBuiltinChorusParams p{50, 80, 0, 5, 1, 10, 1};
    auto run = [&](const TONAL_FXBuiltinChorusParams* midway) {
        TONAL_Handle h = stream(in, 2);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_BUILTIN_CHORUS, 0);
        EXPECT_TRUE(TONAL_FXSetParameters(fx, &p));
        std::vector<float> out = drain<float>(h, 4 * 2 * 4096);
        if (midway) {
            EXPECT_TRUE(TONAL_FXSetParameters(fx, midway));
        }
        std::vector<float> rest = drain<float>(h);
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    const std::vector<float> straight = run(nullptr);
    ASSERT_EQ(straight.size(), in.size());
    EXPECT_EQ(run(&p), straight);
    TONAL_FXBuiltinChorusParams otherPhase = p;
    otherPhase.lPhase = 3;
    const std::vector<float> restarted = run(&otherPhase);
    ASSERT_EQ(restarted.size(), in.size());
    EXPECT_TRUE(std::equal(restarted.begin(), restarted.begin() + 2 * 4096, straight.begin()));
    EXPECT_NE(restarted, straight);
}

}  // namespace
