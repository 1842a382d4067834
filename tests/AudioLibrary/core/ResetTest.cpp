// TONALX_Reset: what the test program relies on to run many cases in one process.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/flac/tonal_flac.h"

#include <string>

namespace {

const char* flacEntry() { return reinterpret_cast<const char*>(&TONALFLACplugin); }

TEST(TonalReset, RefusesWhileADeviceLivesAndChangesNothing) {
    TONALX_SetManualRender(1);
    ASSERT_TRUE(TONAL_Init(0, 44100, 0)) << TONAL_ErrorGetCode();
    ASSERT_NE(TONAL_PluginLoad(flacEntry(), 0), 0u);
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_BufferMs, 700));

    EXPECT_FALSE(TONALX_Reset());
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_BufferMs), 700u);
    EXPECT_EQ(TONAL_PluginLoad(flacEntry(), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);

    EXPECT_TRUE(TONAL_Free());
    EXPECT_TRUE(TONALX_Reset()) << TONAL_ErrorGetCode();
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_BufferMs), 500u);
}

TEST(TonalReset, PutsBackOptionsPluginsCounterAndClock) {
    struct OptionCase {
        uint32_t option;
        uint32_t set;
        uint32_t fresh;
    };
    // NetProbeWindowBytes's default, 0, is one that no set can give back (a set clamps to 1000).
    const OptionCase options[] = {
        {TONAL_CONFIG_BufferMs, 20, 500},
        {TONAL_CONFIG_UpdatePeriodMs, 0, 100},
        {TONAL_CONFIG_GlobalStreamVolume, 2500, 10000},
        {TONAL_CONFIG_NetProbeWindowBytes, 5000, 0},
        {TONAL_CONFIG_AudioSessionFlags, 0x14, 1},
        {TONAL_CONFIG_IoBufferMs, 40, 10},
        {TONAL_CONFIG_PlaylistDepth, 3, 1},
        {TONAL_CONFIG_ThreadNetTimeoutMs, 1234, 0},
    };
    for (const auto& c : options) ASSERT_TRUE(TONAL_SetConfig(c.option, c.set)) << c.option;
    ASSERT_TRUE(TONAL_SetConfigPtr(TONAL_CONFIG_NetAgent, "Someone/1.0"));
    ASSERT_TRUE(TONAL_SetConfigPtr(TONAL_CONFIG_NetProxy, "proxy.invalid:3128"));
    TONALX_SetHandleCounter(5000);
    TONALX_SetManualClock(1);
    TONALX_AdvanceClock(3);
    ASSERT_NE(TONAL_PluginLoad(flacEntry(), 0), 0u);

    ASSERT_TRUE(TONALX_Reset()) << TONAL_ErrorGetCode();

    for (const auto& c : options) EXPECT_EQ(TONAL_GetConfig(c.option), c.fresh) << "option " << c.option;
    EXPECT_STREQ(static_cast<const char*>(TONAL_GetConfigPtr(TONAL_CONFIG_NetAgent)), "TONAL/2.4");
    EXPECT_STREQ(static_cast<const char*>(TONAL_GetConfigPtr(TONAL_CONFIG_NetProxy)), "");
    // the clock is real again: far past the virtual clock's 4 s
    EXPECT_GT(TONALX_Now(), 10.0);
    // the add-on loads anew, with the first handle a fresh process gives
    EXPECT_EQ(TONAL_PluginLoad(flacEntry(), 0), 1u);
    EXPECT_EQ(TONAL_PluginGetInfo(1), TONALFLACplugin(0));
}

}  // namespace
