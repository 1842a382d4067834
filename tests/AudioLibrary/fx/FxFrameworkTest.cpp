// The add-on's effect creation, parameter checks, sample conversion and channel masks, seen
// through the core's effect interface.
#include "AudioLibrary/fx/FxTestSupport.h"

namespace {

using fxtest::BufferSource;
using fxtest::drain;

// Builds decoding streams over prepared buffers, attaches one effect at a time and checks either
// the handle and error code or the samples that come out. A test makes its own BufferSource,
// passes its address as the callback's user pointer, sets the effect's record and then pulls the
// result with drain. The source holds the read position, so it has to outlive every read of its
// stream. Error codes are read straight after the call they belong to, since a later call may
// replace them.
class FxFramework : public tonaltest::ManualDevice {};

TEST_F(FxFramework, CreatesItsTypesAndDeclinesTheRest) {
    EXPECT_EQ(TONAL_FX_GetVersion(), 0x02040C01u);
    BufferSource src = BufferSource::of(std::vector<float>(4096, 0.5f));
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, BufferSource::proc, &src);
    ASSERT_NE(h, 0u);
    for (uint32_t type = TONAL_FX_ROTATE; type <= TONAL_FX_REVERB; ++type) {
        SCOPED_TRACE(type);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, type, 0);
        EXPECT_NE(fx, 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_OK);
        // The loop reuses one stream, so each effect is taken off before the next type is tried.
        EXPECT_TRUE(TONAL_ChannelRemoveFX(h, fx));
    }
    // beyond the add-on's range
    for (uint32_t type : {0x10017u, 0x7FFFFu}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(TONAL_ChannelSetFX(h, type, 0), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
    }
}

TEST_F(FxFramework, RotationNeedsChannelPairs) {
    BufferSource src = BufferSource::of(std::vector<float>(4096, 0.5f));
    TONAL_Handle mono = TONAL_StreamCreate(44100, 1, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, BufferSource::proc, &src);
    // The type itself is known, so the refusal is about the channel count: the error is the format
    // one, not the illegal type.
    EXPECT_EQ(TONAL_ChannelSetFX(mono, TONAL_FX_ROTATE, 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FORMAT);
}

TEST_F(FxFramework, BeatAndBpmReleaseKnowOnlyTheAllValue) {
    EXPECT_TRUE(TONAL_FX_BPM_Free(TONAL_FX_BPM_ALL));
    EXPECT_TRUE(TONAL_FX_BPM_BeatFree(TONAL_FX_BPM_ALL));
    BufferSource src = BufferSource::of(std::vector<float>(64, 0.5f));
    TONAL_Handle h = TONAL_StreamCreate(44100, 1, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, BufferSource::proc, &src);
    // A valid stream handle still fails here, because nothing for BPM or beats was ever set up on
    // it.
    EXPECT_FALSE(TONAL_FX_BPM_Free(h));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    EXPECT_FALSE(TONAL_FX_BPM_BeatFree(h));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
}

// On 16-bit data the effect works on floats in -1..1 and the result saturates on the way back;
// with the core's float option the same effect gets the floats directly.
TEST_F(FxFramework, IntegerChannelsAreConvertedAndSaturated) {
    for (bool floatDsp : {false, true}) {
        SCOPED_TRACE(floatDsp);
        ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_FloatDsp, floatDsp));
        std::vector<int16_t> in = {1000, -1000, 20000, -20000, 32767, -32768, 0, 1};
        BufferSource src = BufferSource::of(in);
        TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, BufferSource::proc, &src);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUMEX, 0);
        TONAL_FXVolumeParams p{0, 2.0f};
        ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
        std::vector<int16_t> out = drain<int16_t>(h);
        // With a factor of 2, 1000 becomes 2000, while 20000 would become 40000 and is held at
        // 32767, and -20000 at -32768. Both settings of the option must give this same result.
        EXPECT_EQ(out, (std::vector<int16_t>{2000, -2000, 32767, -32768, 32767, -32768, 0, 2}));
        // The source is local to the loop body, so the stream goes before it does.
        TONAL_StreamFree(h);
    }
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_FloatDsp, 0));
    std::vector<uint8_t> in8 = {128, 192, 64, 255};
    BufferSource src8 = BufferSource::of(in8);
    TONAL_Handle h8 = TONAL_StreamCreate(44100, 1, TONAL_STREAM_DECODE | TONAL_SAMPLE_8BITS, BufferSource::proc, &src8);
    TONAL_Handle fx8 = TONAL_ChannelSetFX(h8, TONAL_FX_VOLUMEX, 0);
    TONAL_FXVolumeParams half{0, 0.5f};
    ASSERT_TRUE(TONAL_FXSetParameters(fx8, &half));
    // Unsigned 8-bit silence is 128. 192 lies 64 above it and halves to 32, giving 160; 64 gives
    // 96. 255 lies 127 above, halves to 63.5, and the expected 192 shows that 191.5 is rounded,
    // not truncated.
    EXPECT_EQ(drain<uint8_t>(h8), (std::vector<uint8_t>{128, 160, 96, 192}));
}

// Masks select channels by bit, modulo 32: bit 0 reaches channels 0 and 32 of 33.
TEST_F(FxFramework, ChannelMasksSelectByBitModulo32) {
    struct Case {
        int32_t mask;
        std::vector<uint32_t> changed;
    };
    // Mask 2 reaches only channel 1, as its next match would be channel 33. The list for -1 stays
    // empty because the check below treats that mask as all channels.
    const Case cases[] = {{0, {}}, {1, {0, 32}}, {2, {1}}, {-1, {}}, {static_cast<int32_t>(0x80000001u), {0, 31, 32}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        BufferSource src = BufferSource::of(std::vector<float>(33 * 16, 0.5f));
        TONAL_Handle h = TONAL_StreamCreate(44100, 33, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, BufferSource::proc, &src);
        // a one-node envelope holds 0.25 on the selected channels
        TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUME_ENV, 0);
        TONAL_FXVolumeNode node{0.0, 0.25f};
        TONAL_FXVolumeEnvParams p{c.mask, 1, &node, 0};
        ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
        std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), 33u * 16);
        for (uint32_t ch = 0; ch < 33; ++ch) {
            const bool sel = c.mask == -1 || std::find(c.changed.begin(), c.changed.end(), ch) != c.changed.end();
            // Samples are interleaved by 33. 0.5 times 0.25 is 0.125, exact in binary, so equality
            // can be asked for.
            for (uint32_t f = 0; f < 16; ++f) ASSERT_EQ(out[f * 33 + ch], sel ? 0.125f : 0.5f) << "channel " << ch;
        }
        TONAL_StreamFree(h);
    }
}

}  // namespace
