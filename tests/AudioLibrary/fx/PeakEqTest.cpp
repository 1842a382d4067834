// The multi-band peaking equaliser: band management, parameter checks, and its response
// against sox's equalizer on white noise.
#include "AudioLibrary/fx/FxTestSupport.h"

#include <sstream>

namespace {

using fxtest::drain;

// Sets bands of one peaking equaliser on a decoding stream, then either reads the stored records
// back or drains the stream and compares samples. The band number in a record is an input for
// reading as well as for setting, so it must be filled in before each get. Bands live in the
// effect and add up over successive sets, while the channel mask is shared by them all. The
// fixture owns the prepared sources, which keeps them alive while the streams read from them.
class PeakEq : public fxtest::FxStreams {};

TEST_F(PeakEq, SettingABandCreatesTheOnesBeforeItAsPassThrough) {
    const std::vector<float> in = fxtest::noise(2 * 4096, 0.5f);
    TONAL_Handle h = floatStream(in, 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PEAKEQ, 0);
    TONAL_FXPeakEQParams get{0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(TONAL_FXGetParameters(fx, &get));  // no bands yet
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    TONAL_FXPeakEQParams p{9, 1.0f, 0, 1000, 0, -1};  // gain 0: the band passes the signal too
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    // Band 5 was never set itself. It exists because band 9 was, and holds the filler values
    // checked below: centre 1, bandwidth 0.1 and gain 0.
    get.lBand = 5;
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &get));
    EXPECT_EQ(get.fCenter, 1.0f);
    EXPECT_EQ(get.fBandwidth, 0.1f);
    EXPECT_EQ(get.fQ, 0.0f);
    EXPECT_EQ(get.fGain, 0.0f);
    // Bands 0 to 9 exist now, so 10 is the first number that has to fail.
    get.lBand = 10;
    EXPECT_FALSE(TONAL_FXGetParameters(fx, &get));
    EXPECT_EQ(drain<float>(h), in);  // bit-exact
}

TEST_F(PeakEq, OneBadFieldLeavesEveryParameterAsItWas) {
    TONAL_Handle h = floatStream(fxtest::noise(1024, 0.5f), 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PEAKEQ, 0);
    const TONAL_FXPeakEQParams good{0, 1.0f, 0, 1000, 6, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &good));
    struct Case {
        const char* name;
        TONAL_FXPeakEQParams p;
    };
    // The stream runs at 44100 Hz, so 22050 is the first centre that is too high. A width of
    // exactly 0.1 counts as missing here, whereas the biquad accepts it. No record repeats the
    // centre or the gain of the good one, so a partly stored record would show up in the
    // read-back.
    const Case cases[] = {
        {"negative band", {-1, 1.0f, 0, 500, 3, -1}},
        {"channel below -1", {0, 1.0f, 0, 500, 3, -2}},
        {"center below 1 Hz", {0, 1.0f, 0, 0.5f, 3, -1}},
        {"center at half the rate", {0, 1.0f, 0, 22050, 3, -1}},
        {"bandwidth exactly 0.1 and no Q", {0, 0.1f, 0, 500, 3, -1}},
        {"Q exactly 0.1 and no bandwidth", {0, 0, 0.1f, 500, 3, -1}},
        {"NaN center", {0, 1.0f, 0, NAN, 3, -1}},
        {"infinite gain", {0, 1.0f, 0, 500, INFINITY, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(TONAL_FXSetParameters(fx, &c.p));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
        // The zeroed record asks for band 0, the one set above.
        TONAL_FXPeakEQParams got{0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
        EXPECT_EQ(got.fCenter, 1000.0f);
        EXPECT_EQ(got.fGain, 6.0f);
        EXPECT_EQ(got.fBandwidth, 1.0f);
        EXPECT_EQ(got.lChannel, -1);
    }
    TONAL_FXPeakEQParams one{1, 0, 0, 0, 0, 0};
    EXPECT_FALSE(TONAL_FXGetParameters(fx, &one));  // the failed sets made no band 1
}

// Bandwidth wins over Q; the stored record shows the normalised form while the caller's own
// record (passed as const) stays as it was.
TEST_F(PeakEq, BandwidthOrQIsNormalisedWithoutTouchingTheCallersRecord) {
    TONAL_Handle h = floatStream(fxtest::noise(1024, 0.5f), 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PEAKEQ, 0);
    // Both widths are usable here, so the bandwidth of 0.2 is kept and the Q of 3 is stored as 0.
    const TONAL_FXPeakEQParams both{0, 0.2f, 3, 1000, 6, -1};
    TONAL_FXPeakEQParams sent = both;
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &sent));
    EXPECT_EQ(std::memcmp(&sent, &both, sizeof(sent)), 0);
    TONAL_FXPeakEQParams got{0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    EXPECT_EQ(got.fBandwidth, 0.2f);
    EXPECT_EQ(got.fQ, 0.0f);
    // A bandwidth of 0.05 is too small to count, so the Q of 2 is used and the bandwidth is stored
    // as 0.
    TONAL_FXPeakEQParams qOnly{1, 0.05f, 2, 2000, 6, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &qOnly));
    got.lBand = 1;
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    EXPECT_EQ(got.fBandwidth, 0.0f);
    EXPECT_EQ(got.fQ, 2.0f);
}

TEST_F(PeakEq, TheLastChannelMaskHoldsForEveryBand) {
    const std::vector<float> in = fxtest::noise(2 * 4096, 0.5f);
    TONAL_Handle h = floatStream(in, 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PEAKEQ, 0);
    // This is the only band with a gain. It starts on both channels, and the later set of band 2
    // narrows it to the right one, so the left channel must come out bit-exact.
    TONAL_FXPeakEQParams b0{0, 1.0f, 0, 1000, 9, -1};
    TONAL_FXPeakEQParams b2{2, 1.0f, 0, 4000, 0, 2};  // bit 1: the second channel only
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &b0));
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &b2));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), in.size());
    bool rightChanged = false;
    for (size_t f = 0; f < 4096; ++f) {
        ASSERT_EQ(out[2 * f], in[2 * f]) << f;
        rightChanged |= out[2 * f + 1] != in[2 * f + 1];
    }
    EXPECT_TRUE(rightChanged);
}

// The engine's ten one-octave bands against sox's equalizer effect with the same settings, on
// the same white noise: the two chains agree to within 5e-4 of full scale per sample and the
// difference is 70 dB below the signal (float against double arithmetic).
TEST_F(PeakEq, TenBandsMatchSoxEqualizerOnWhiteNoise) {
    if (!fxtest::haveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const uint32_t frames = 44100;
    const std::vector<float> in = fxtest::noise(2 * frames, 0.2f);
    const float centers[10] = {32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    const float gains[10] = {6, -4, 3, -6, 9, -9, 5, 12, -12, 4};

    TONAL_Handle h = floatStream(in, 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_PEAKEQ, 0);
    std::ostringstream chain;
    for (int b = 0; b < 10; ++b) {
        TONAL_FXPeakEQParams p{b, 1.0f, 0, centers[b], gains[b], -1};
        ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
        // Each band becomes one sox stage in the same order, for example "equalizer 32 1o 6" for
        // band 0, where 1o is a width of one octave.
        chain << " equalizer " << centers[b] << " 1o " << gains[b];
    }
    std::vector<float> ours = drain<float>(h);
    ASSERT_EQ(ours.size(), in.size());

    const std::string dir = fxtest::home();
    fxtest::writeRaw(dir + "/noise.f32", in);
    const std::string raw = " -t raw -r 44100 -e floating-point -b 32 -c 2 ";
    // Raw files carry no header, so the sample format is spelled out for the input and again for
    // the output. The -D switch turns off dither, which would add noise of its own to the
    // reference.
    const std::string cmd = "sox -D -V1" + raw + "'" + dir + "/noise.f32'" + raw + "'" + dir + "/sox.f32'" + chain.str();
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<float> ref = fxtest::readRaw<float>(dir + "/sox.f32");
    ASSERT_EQ(ref.size(), in.size());

    double maxDiff = 0, changed = 0, diffPow = 0, refPow = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        maxDiff = std::max(maxDiff, static_cast<double>(std::fabs(ours[i] - ref[i])));
        changed = std::max(changed, static_cast<double>(std::fabs(ref[i] - in[i])));
        diffPow += (ours[i] - ref[i]) * (ours[i] - ref[i]);
        refPow += ref[i] * ref[i];
    }
    EXPECT_GT(changed, 0.05);  // the bands do shape the noise
    EXPECT_LT(maxDiff, 5e-4);
    // -70 dB is a power ratio of one in ten million, taken over the whole signal, whereas the
    // check before it bounds the worst single sample.
    EXPECT_LT(10 * std::log10(diffPow / refPow), -70.0);  // measured: -74 dB
}

}  // namespace
