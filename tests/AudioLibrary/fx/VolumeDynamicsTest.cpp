// The volume and dynamics effects on known signals.
#include "AudioLibrary/fx/FxTestSupport.h"

namespace {

using fxtest::drain;

// Runs volume, mix, rotation and dynamics effects over signals simple enough that the expected
// output can be worked out by hand. Each test makes a stream, attaches an effect, sets its record,
// drains the stream and compares samples or peaks. Settings are made before draining because a
// drained stream has nothing left to process, so a second setting gets a new stream. Where an
// effect adapts over time, only the later part of the output is measured. Rejected records are
// followed by a read-back or further use of the effect.
class FxLevels : public fxtest::FxStreams {};

TEST_F(FxLevels, VolumeSetsOverallAndPerChannelLevels) {
    struct Case {
        const char* name;
        std::vector<TONAL_FXVolumeParams> sets;
        float left, right;
    };
    // A sample is multiplied by the overall level (channel 0 in the record) and by its own
    // channel's level. In the last case the left side is 0.5 x 2 x 0.25 = 0.25, and the right,
    // whose own level is still 1, is -0.5 x 0.25 = -0.125. The expected -0.0 compares equal to 0.
    const Case cases[] = {
        {"overall halves every sample", {{0, 0.5f}}, 0.25f, -0.25f},
        {"bit 1 silences only the second channel", {{2, 0.0f}}, 0.5f, -0.0f},
        {"all channels then overall multiply", {{-1, 0.5f}, {0, 0.5f}}, 0.125f, -0.125f},
        {"bit 0 with overall", {{1, 2.0f}, {0, 0.25f}}, 0.25f, -0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> in(2 * 100);
        for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? -0.5f : 0.5f;
        TONAL_Handle h = floatStream(in, 2);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUMEX, 0);
        // The sets go to one effect in order, and each changes only the levels it names, which is
        // why they can multiply.
        for (const auto& p : c.sets) ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
        std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), in.size());
        for (size_t f = 0; f < 100; ++f) {
            ASSERT_EQ(out[2 * f], c.left);
            ASSERT_EQ(out[2 * f + 1], c.right);
        }
    }
}

TEST_F(FxLevels, VolumeRejectsBadRecordsAndKeepsItsLevels) {
    TONAL_Handle h = floatStream(std::vector<float>(200, 1.0f), 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUMEX, 0);
    TONAL_FXVolumeParams set{2, 0.75f};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &set));
    for (TONAL_FXVolumeParams bad : {TONAL_FXVolumeParams{0, -0.1f}, TONAL_FXVolumeParams{-2, 0.5f},
                                     TONAL_FXVolumeParams{2, NAN}}) {
        EXPECT_FALSE(TONAL_FXSetParameters(fx, &bad));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    }
    TONAL_FXVolumeParams got{-1, 0};  // asks for the first selected channel: channel 0
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    // The answer comes back as a mask, so channel 0 is reported as bit 0, value 1. Its level is
    // still the initial 1 because only channel 1 was set.
    EXPECT_EQ(got.lChannel, 1);
    EXPECT_EQ(got.fVolume, 1.0f);
    // Bits 1 and 2 are asked for. The lowest one decides, so channel 1 is reported as mask 2 with
    // its 0.75.
    got = {6, 0};
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    EXPECT_EQ(got.lChannel, 2);
    EXPECT_EQ(got.fVolume, 0.75f);
    got = {4, 0};  // bit 2: no such channel in a stereo stream
    EXPECT_FALSE(TONAL_FXGetParameters(fx, &got));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
}

TEST_F(FxLevels, VolumeEnvelopeRampsAndHolds) {
    const uint32_t rate = 44100;
    TONAL_Handle h = floatStream(std::vector<float>(rate, 1.0f), 1);  // one second of 1.0
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUME_ENV, 0);
    // An envelope has to start at position 0, so a first node at 0.1 s is refused.
    TONAL_FXVolumeNode bad[] = {{0.1, 1.0f}};
    TONAL_FXVolumeEnvParams badParams{-1, 1, bad, 0};
    EXPECT_FALSE(TONAL_FXSetParameters(fx, &badParams));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    // Positions may not run backwards, as they do here from 0.5 to 0.25.
    TONAL_FXVolumeNode backwards[] = {{0, 1.0f}, {0.5, 0.5f}, {0.25, 0.5f}};
    TONAL_FXVolumeEnvParams backParams{-1, 3, backwards, 0};
    EXPECT_FALSE(TONAL_FXSetParameters(fx, &backParams));
    TONAL_FXVolumeEnvParams none{-1, 0, backwards, 0};
    EXPECT_FALSE(TONAL_FXSetParameters(fx, &none));

    // 0 -> 1 over the first 0.5 s, then 1 held for ever
    TONAL_FXVolumeNode nodes[] = {{0, 0.0f}, {0.5, 1.0f}};
    TONAL_FXVolumeEnvParams p{-1, 2, nodes, 0};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), rate);
    EXPECT_EQ(out[0], 0.0f);
    // The input is 1.0 throughout, so the output is the envelope itself. Sample 11025 lies at 0.25
    // s, halfway up the ramp.
    EXPECT_NEAR(out[rate / 4], 0.5f, 1e-4);
    // One sample before the end of the ramp the level is 22049/22050, or about 0.99995, which is
    // inside the tolerance.
    EXPECT_NEAR(out[rate / 2 - 1], 1.0f, 1e-4);
    for (uint32_t i = rate / 2; i < rate; ++i) ASSERT_EQ(out[i], 1.0f) << i;
    TONAL_FXVolumeEnvParams got{};
    // The record goes in with a null node pointer, and the call itself points it at the nodes.
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    ASSERT_EQ(got.lNodeCount, 2);
    const double pos = got.pNodes[1].pos;  // copied: the packed nodes may sit unaligned
    const float val = got.pNodes[1].val;
    EXPECT_EQ(pos, 0.5);
    EXPECT_EQ(val, 1.0f);
}

TEST_F(FxLevels, ChannelMixAveragesTheSelectedInputs) {
    std::vector<float> in;
    for (int f = 0; f < 50; ++f) in.insert(in.end(), {0.2f, 0.4f, 0.8f});
    TONAL_Handle h = floatStream(in, 3);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_MIX, 0);
    // There is one mask per output channel, and its bits name the inputs. Output 0 takes input 1
    // alone (0.4), output 1 averages inputs 0 and 2, (0.2 + 0.8) / 2 = 0.5, and output 2 takes
    // none.
    const int32_t masks[] = {2, 1 | 4, 0};  // swap-ish, average, silence
    TONAL_FXMixParams p{masks};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), in.size());
    for (int f = 0; f < 50; ++f) {
        EXPECT_EQ(out[3 * f], 0.4f);
        EXPECT_FLOAT_EQ(out[3 * f + 1], 0.5f);
        EXPECT_EQ(out[3 * f + 2], 0.0f);
    }
}

TEST_F(FxLevels, RotationMovesLevelBetweenTheSides) {
    TONAL_Handle h = floatStream(std::vector<float>(2 * 44100, 1.0f), 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_ROTATE, 0);
    TONAL_FXRotateParams got{};
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    EXPECT_NEAR(got.fRate, 0.2f, 1e-6);
    TONAL_FXRotateParams p{1.0f, -1};  // one turn a second
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), 2u * 44100);
    // The rotation starts in the middle, where both sides have the factor 1/sqrt(2), about 0.7071.
    EXPECT_NEAR(out[0], 0.7071f, 1e-4);
    EXPECT_NEAR(out[1], 0.7071f, 1e-4);
    // an eighth of a turn later all the level is on one side
    const size_t f = 44100 / 8;
    // 44100 / 8 is truncated to frame 5512, a hair short of 45 degrees, where the left factor is
    // nearly 1 and the right nearly 0.
    EXPECT_NEAR(out[2 * f], 1.0f, 1e-2);
    EXPECT_NEAR(out[2 * f + 1], 0.0f, 1e-2);
}

TEST_F(FxLevels, CompressorAtRatioOneAppliesOnlyItsGain) {
    std::vector<float> in = fxtest::noise(2 * 20000, 0.9f);
    TONAL_Handle h = floatStream(in, 2);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_COMPRESSOR, 0);
    // The threshold of -40 dB lies far below the noise, so the compressor is at work, but a ratio
    // of 1 takes nothing away. What remains is the 6 dB gain, a factor of 10^0.3, about 1.995.
    TONAL_FXCompressorParams p{6, -40, 1, 1, 100, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), in.size());
    const float g = std::pow(10.0f, 6 * 0.05f);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * g, 1e-5) << i;

    // with a real ratio a loud signal comes out quieter than the gain alone would make it
    TONAL_Handle h2 = floatStream(in, 2);
    TONAL_Handle fx2 = TONAL_ChannelSetFX(h2, TONAL_FX_COMPRESSOR, 0);
    TONAL_FXCompressorParams q{0, -20, 4, 1, 100, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx2, &q));
    std::vector<float> out2 = drain<float>(h2);
    double inPow = 0, outPow = 0;
    // Only the second half is summed, which leaves out the start, where the compressor is still
    // reacting.
    for (size_t i = in.size() / 2; i < in.size(); ++i) inPow += in[i] * in[i], outPow += out2[i] * out2[i];
    // The gain is 0 dB here, so the ratio alone must bring the power down to about a quarter or
    // less.
    EXPECT_LT(10 * std::log10(outPow / inPow), -6.0);
}

TEST_F(FxLevels, DynamicsRejectOutOfRangeFieldsAndKeepTheirState) {
    TONAL_Handle h = floatStream(std::vector<float>(200, 0.5f), 1);
    struct Case {
        uint32_t type;
        std::vector<uint8_t> record;
    };
    // Copies a record into plain bytes, so that one table and one loop can serve parameter structs
    // of different types.
    auto rec = [](const auto& r) {
        std::vector<uint8_t> v(sizeof(r));
        std::memcpy(v.data(), &r, sizeof(r));
        return v;
    };
    // The three records of a type share the same base values, and each departs from them in a
    // single field, so a refusal points at that field.
    const Case cases[] = {
        {TONAL_FX_LIMITER, rec(TONAL_FXLimiterParams{1.5f, 10, 500, -1})},
        {TONAL_FX_LIMITER, rec(TONAL_FXLimiterParams{0.5f, 0, 500, -1})},
        {TONAL_FX_LIMITER, rec(TONAL_FXLimiterParams{0.5f, 10, 5001, -1})},
        {TONAL_FX_COMPRESSOR, rec(TONAL_FXCompressorParams{0, 1, 3, 10, 200, -1})},
        {TONAL_FX_COMPRESSOR, rec(TONAL_FXCompressorParams{0, -15, 0.5f, 10, 200, -1})},
        {TONAL_FX_COMPRESSOR, rec(TONAL_FXCompressorParams{61, -15, 3, 10, 200, -1})},
        {TONAL_FX_DISTORTION, rec(TONAL_FXDistortionParams{6, 0, 0, 0, 1, -1})},
        {TONAL_FX_DISTORTION, rec(TONAL_FXDistortionParams{1, 0, 0, 0, 2.5f, -1})},
        {TONAL_FX_DISTORTION, rec(TONAL_FXDistortionParams{1, 0, 0, 0, 1, -2})},
        {TONAL_FX_DAMP, rec(TONAL_FXDAmpParams{0, 0.025f, 0.02f, 1, 0.5f, -1})},
        {TONAL_FX_DAMP, rec(TONAL_FXDAmpParams{0.9f, 0.025f, 1.5f, 1, 0.5f, -1})},
        {TONAL_FX_DAMP, rec(TONAL_FXDAmpParams{0.9f, 0.025f, 0.02f, 1, -1, -1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, c.type, 0);
        ASSERT_NE(fx, 0u);
        // Both buffers take their size from the record under test, because a get writes a whole
        // struct of that effect's type.
        std::vector<uint8_t> before(c.record.size()), after(c.record.size());
        ASSERT_TRUE(TONAL_FXGetParameters(fx, before.data()));
        EXPECT_FALSE(TONAL_FXSetParameters(fx, c.record.data()));
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
        ASSERT_TRUE(TONAL_FXGetParameters(fx, after.data()));
        // The effect is fresh, so this compares its default record byte for byte around the failed
        // set.
        EXPECT_EQ(before, after);
        TONAL_ChannelRemoveFX(h, fx);
    }
}

TEST_F(FxLevels, LimiterPullsALoudSignalUnderItsThreshold) {
    TONAL_Handle h = floatStream(fxtest::sine(44100, 1, 440, 44100, 0.9f), 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_LIMITER, 0);
    TONAL_FXLimiterParams p{0.3f, 1, 500, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), 44100u);
    float peak = 0;
    // Measuring starts at half a second, after the limiter has had time to pull the level down.
    for (size_t i = 22050; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_LT(peak, 0.35f);
    // The lower bound catches a limiter that mutes the signal instead of holding it near 0.3.
    EXPECT_GT(peak, 0.2f);
}

TEST_F(FxLevels, DynamicAmplificationLowersALoudSignal) {
    TONAL_Handle h = floatStream(fxtest::sine(44100, 1, 440, 44100, 0.99f), 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_DAMP, 0);
    TONAL_FXDAmpParams p{0.5f, 0.025f, 0.02f, 1.0f, 0.5f, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    float peak = 0;
    for (size_t i = 22050; i < out.size(); ++i) peak = std::max(peak, std::fabs(out[i]));
    EXPECT_LE(peak, 0.5f);
    TONAL_FXDAmpParams got{};
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    // Bringing a peak of 0.99 down to 0.5 takes a gain of about 0.505. It is read after the drain
    // because it moves while the signal runs.
    EXPECT_LT(got.fGain, 0.6f);  // the gain it settled on
}

// Inputs far outside -1..1 and infinities use the table's last entry instead of reading past it.
TEST_F(FxLevels, DistortionStaysInsideItsTableForAnyInput) {
    // The order matters, since the sign of the added part depends on whether a sample rises or
    // falls from the one before it. For instance, 129 counts as rising because it follows 128.
    std::vector<float> in = {0.5f, -0.5f, 128.0f, 129.0f, 1e9f, -1e9f, 0.0005f, NAN, INFINITY, -INFINITY};
    TONAL_Handle h = floatStream(in, 1);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_DISTORTION, 0);
    TONAL_FXDistortionParams p{0.5f, 0.5f, 0.5f, 0.0f, 1.0f, -1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), in.size());
    auto entry = [](int k) { return static_cast<float>(std::exp(k * 0.5) * 0.5); };
    // rising from 0 and falling from 0.5: dry part plus or minus table[(int)|x| + 1]; the
    // feedback of 0 clears the accumulator after every sample
    EXPECT_FLOAT_EQ(out[0], 0.25f + entry(1));
    EXPECT_FLOAT_EQ(out[1], -0.25f - entry(1));
    // 128 gives index 129, the last entry. The next input, 129, would give 130 and is held at 129.
    // That entry is about 5e27, so the dry part vanishes in float rounding, and these checks
    // really cover the index and the sign.
    EXPECT_FLOAT_EQ(out[2], 64.0f + entry(129));
    EXPECT_FLOAT_EQ(out[3], 64.5f + entry(129));
    EXPECT_FLOAT_EQ(out[4], 5e8f + entry(129));
    EXPECT_FLOAT_EQ(out[5], -5e8f - entry(129));
    EXPECT_EQ(out[6], 0.0005f);  // below the floor: unchanged
    EXPECT_TRUE(std::isnan(out[7]));  // NaN passes through untouched
    EXPECT_EQ(out[8], INFINITY);
}

}  // namespace

namespace {

// This test needs a stream it can seek in, so it plays a WAV file that it writes itself, not a
// prepared buffer.
class FxFollow : public tonaltest::ManualDevice {};

// With the follow flag the envelope reads the channel's position, so a seek moves along it.
TEST_F(FxFollow, VolumeEnvelopeFollowsTheChannelPosition) {
    const std::string path = fxtest::home() + "/ones.wav";
    {
        std::vector<uint8_t> wav;
        const uint32_t frames = 44100 * 2, bytes = frames * 2;
        // Appends the low n bytes of v, lowest first, as WAV requires: 16384 in two bytes becomes
        // 0x00, 0x40.
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
        // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and
        // 8 for the data header make 36, plus the samples.
        put(36 + bytes, 4);
        wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        // A 16-byte format chunk: PCM, one channel, 44100 Hz, 88200 bytes a second, 2 bytes a
        // frame, 16 bits a sample.
        put(16, 4), put(1, 2), put(1, 2), put(44100, 4), put(88200, 4), put(2, 2), put(16, 2);
        wav.insert(wav.end(), {'d', 'a', 't', 'a'});
        put(bytes, 4);
        for (uint32_t i = 0; i < frames; ++i) put(16384, 2);  // 0.5 everywhere
        // writeRaw closes the file before it returns, so the stream below opens a complete one.
        fxtest::writeRaw(path, wav);
    }
    TONAL_Handle h = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << TONAL_ErrorGetCode();
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUME_ENV, 0);
    TONAL_FXVolumeNode nodes[] = {{0, 0.0f}, {1.0, 1.0f}, {2.0, 0.0f}};
    // The last field is the follow flag. The envelope rises over the first second and falls over
    // the next.
    TONAL_FXVolumeEnvParams p{-1, 3, nodes, 1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out(1024);
    // 4096 bytes are 1024 mono floats, far less than the two seconds in the file.
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 4096), 4096u);
    EXPECT_EQ(out[0], 0.0f);
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, TONAL_ChannelSeconds2Bytes(h, 1.5), TONAL_POS_BYTE));
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 4096), 4096u);
    EXPECT_NEAR(out[0], 0.25f, 1e-3);  // 0.5 x the envelope's 0.5 at 1.5 s
    // and back: the segment is searched again from the start
    ASSERT_TRUE(TONAL_ChannelSetPosition(h, TONAL_ChannelSeconds2Bytes(h, 0.25), TONAL_POS_BYTE));
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 4096), 4096u);
    // At 0.25 s the rising segment stands at 0.25, and 0.5 x 0.25 is 0.125.
    EXPECT_NEAR(out[0], 0.125f, 1e-3);
}

}  // namespace
