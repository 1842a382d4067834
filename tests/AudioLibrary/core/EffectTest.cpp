/*
 * Checks the processing attached to a channel: the built-in volume effect, user DSP procedures and
 * effect types supplied by an add-on hook. The tests use decoding streams, so each GetData call
 * pulls samples from a source procedure, runs them through the attached effects on the test's own
 * thread and hands back the result. The sources give constant or simple alternating values, which
 * lets the expected output be worked out by hand.
 */
#include "AudioLibrary/TonalTest.h"

#include <mutex>
#include <string>

namespace {

using tonaltest::ManualDevice;

// A steady 1.0, so every output sample equals the gain applied to it. The length is in bytes, four
// for each float.
uint32_t onesFloat(TONAL_Handle, void* buffer, uint32_t length, void*) {
    auto* f = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i) f[i] = 1.0f;
    return length;
}

class TonalEffects : public ManualDevice {};

TEST_F(TonalEffects, VolumeFadeEndsExactlyAtItsTarget) {
    TONAL_Handle h = TONAL_StreamCreate(44100, 1, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, onesFloat, nullptr);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUME, 0);
    ASSERT_NE(fx, 0u);
    // The fields are the target, the current level, the time in seconds and the curve. 0.1 s at
    // 44100 Hz makes 4410 steps, and the buffer holds twice that, to show the fade and the level
    // after it.
    TONAL_FXVolumeParams9 p{0.5f, 1.0f, 0.1f, 0};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> out(8820);
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 8820 * 4), 8820u * 4);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    for (int i = 1; i < 4410; ++i) ASSERT_LT(out[i], out[i - 1]) << i;  // 4410 steps down
    // Halfway through a straight fade from 1.0 to 0.5: 1 - 0.5 * 2205 / 4410 = 0.75.
    EXPECT_NEAR(out[2205], 0.75f, 1e-3);
    for (int i = 4410; i < 8820; ++i) ASSERT_EQ(out[i], 0.5f) << i;  // exactly the target after
    TONAL_FXVolumeParams9 got{};
    ASSERT_TRUE(TONAL_FXGetParameters(fx, &got));
    // Compared exactly and not nearly: a fade that only added up its steps could stop a rounding
    // error away from the target.
    EXPECT_EQ(got.current, 0.5f);
    EXPECT_EQ(got.target, 0.5f);

    // A negative target is refused. A negative current level is allowed, as the next test uses it
    // to start from the level in force.
    TONAL_FXVolumeParams9 bad{-1.0f, -1.0f, 0, 0};
    EXPECT_FALSE(TONAL_FXSetParameters(fx, &bad));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    EXPECT_FALSE(TONAL_FXSetParameters(0x80004444, &p));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
}

TEST_F(TonalEffects, VolumeOnSixteenBitSaturatesAndLogCurveReachesTarget) {
    struct Loud {
        static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void*) {
            auto* s = static_cast<int16_t*>(buffer);
            for (uint32_t i = 0; i < length / 2; ++i) s[i] = 30000;
            return length;
        }
    };
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &Loud::proc, nullptr);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, TONAL_FX_VOLUME, 0);
    TONAL_FXVolumeParams9 p{2.0f, -1.0f, 0, 0};  // jump to 2x
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<int16_t> out(200);
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 400), 400u);
    // 30000 * 2 is 60000, which does not fit in 16 bits. It has to stop at 32767, where a plain
    // cast would wrap to a negative sample.
    EXPECT_EQ(out[0], 32767);
    // The current level is given as 1.0, so the fade starts there and not at the 2.0 in force,
    // hence a first sample of 30000. It lasts 441 frames, or 882 samples, so the last of the 2000
    // samples is well past it, at 30000 * 0.25 = 7500.
    TONAL_FXVolumeParams9 lg{0.25f, 1.0f, 0.01f, 1};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &lg));
    std::vector<int16_t> fade(2000);
    ASSERT_EQ(TONAL_ChannelGetData(h, fade.data(), 4000), 4000u);
    EXPECT_EQ(fade[0], 30000);
    EXPECT_EQ(fade[1999], 7500);
}

std::mutex g_orderMutex;
std::string g_order;

// These three leave the data alone and add one letter for each call, so the text shows both the
// order and the number of calls.
void dspA(TONAL_Handle, TONAL_Handle, void*, uint32_t, void*) { g_order += 'A'; }
void dspB(TONAL_Handle, TONAL_Handle, void*, uint32_t, void*) { g_order += 'B'; }
void dspC(TONAL_Handle, TONAL_Handle, void*, uint32_t, void*) { g_order += 'C'; }

TEST_F(TonalEffects, DspsRunByPriorityThenInOrderAdded) {
    TONAL_Handle h = TONAL_StreamCreate(44100, 1, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, onesFloat, nullptr);
    TONAL_Handle a = TONAL_ChannelSetDSP(h, dspA, nullptr, 0);
    TONAL_Handle b = TONAL_ChannelSetDSP(h, dspB, nullptr, 1);
    TONAL_Handle c = TONAL_ChannelSetDSP(h, dspC, nullptr, 1);
    ASSERT_TRUE(a && b && c);
    std::vector<float> out(64);
    g_order.clear();
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 256), 256u);
    // The higher priority runs first, and equal priorities keep the order in which they were
    // added: B and C with 1, then A with 0. One read calls each of them once.
    EXPECT_EQ(g_order, "BCA");
    ASSERT_TRUE(TONAL_ChannelRemoveDSP(h, b));
    // The handle is dead after the first removal, so a second one is an error and not a silent
    // success.
    EXPECT_FALSE(TONAL_ChannelRemoveDSP(h, b));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    g_order.clear();
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 256), 256u);
    EXPECT_EQ(g_order, "CA");
}

TEST_F(TonalEffects, BuiltInTypesWithoutARowAndUnknownTypesRefused) {
    // No data is read in this test, so a float procedure on a 16-bit stream does no harm.
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, onesFloat, nullptr);
    // These types are known but cannot be made, which gives another error than a number that no
    // one knows.
    for (uint32_t type : {TONAL_FX_BUILTIN_COMPRESSOR, TONAL_FX_BUILTIN_GARGLE, TONAL_FX_BUILTIN_I3DL2REVERB}) {
        EXPECT_EQ(TONAL_ChannelSetFX(h, type, 0), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOFX);
    }
    EXPECT_EQ(TONAL_ChannelSetFX(h, 0x20003, 0), 0u);  // no add-on makes it
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
    EXPECT_EQ(TONAL_ChannelSetFX(0x80005555, TONAL_FX_VOLUME, 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
}

// Treats the buffer as floats without asking for the channel's format, so it fits float streams,
// or integer ones while the float DSP option is on.
void halveFloats(TONAL_Handle, TONAL_Handle, void* buffer, uint32_t length, void*) {
    auto* f = static_cast<float*>(buffer);
    for (uint32_t i = 0; i < length / 4; ++i) f[i] *= 0.5f;
}

TEST_F(TonalEffects, FloatDspOptionConvertsIntegerData) {
    // With this option on, DSP procedures get floats even on a 16-bit stream, and the result is
    // turned back to 16 bits afterwards.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_FloatDsp, 1));
    struct Src {
        static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void*) {
            auto* s = static_cast<int16_t*>(buffer);
            for (uint32_t i = 0; i < length / 2; ++i) s[i] = static_cast<int16_t>(i % 2 ? -3001 : 3001);
            return length;
        }
    };
    TONAL_Handle h = TONAL_StreamCreate(44100, 2, TONAL_STREAM_DECODE, &Src::proc, nullptr);
    ASSERT_NE(TONAL_ChannelSetDSP(h, halveFloats, nullptr, 0), 0u);
    std::vector<int16_t> out(8);
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 16), 16u);
    EXPECT_EQ(out[0], 1501);  // 1500.5 rounds to nearest
    // The negative half also goes away from zero. Cutting off the fraction would give 1500 and
    // -1500, so the two signs together pin the rounding down.
    EXPECT_EQ(out[1], -1501);
}

// An effect type offered by an add-on's creation hook (a number outside the effects add-on's).
constexpr uint32_t kHookType = 0x20003;
uint32_t g_hookCreated = 0;
// Called with each type the library cannot make itself. Returning 0 declines, and a handle means
// the effect was made. Here the effect is an ordinary DSP added through the function table with
// the priority the caller asked for.
uint32_t effectHook(TONAL_Handle channel, uint32_t type, int32_t priority) {
    if (type != kHookType) return 0;
    auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    g_hookCreated = svc->addDsp(channel, halveFloats, nullptr, priority, nullptr);
    return g_hookCreated;
}

TEST_F(TonalEffects, AddonEffectHookCreatesItsType) {
    auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    // Mode 2 adds an effect creation hook and mode 3 removes it, apart from modes 0 and 1, which
    // serve the option hooks.
    svc->registerHook(reinterpret_cast<void*>(&effectHook), 2);
    TONAL_Handle h = TONAL_StreamCreate(44100, 1, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT, onesFloat, nullptr);
    TONAL_Handle fx = TONAL_ChannelSetFX(h, kHookType, 0);
    // The caller gets the very handle the hook made. The halved output below shows that the DSP
    // behind it really runs.
    EXPECT_EQ(fx, g_hookCreated);
    EXPECT_NE(fx, 0u);
    std::vector<float> out(4);
    ASSERT_EQ(TONAL_ChannelGetData(h, out.data(), 16), 16u);
    EXPECT_EQ(out[0], 0.5f);
    svc->registerHook(reinterpret_cast<void*>(&effectHook), 3);
    // With the hook gone nobody makes this type any more, so the same call that worked above fails
    // as for an unknown type.
    EXPECT_EQ(TONAL_ChannelSetFX(h, kHookType, 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
}

}  // namespace
