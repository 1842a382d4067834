/*
 * Checks the library-wide options, numeric and pointer, the hooks that add-ons place on them, and
 * the error code that each thread keeps for itself. None of these tests opens a device. A typical
 * test sets an option, reads it back and then looks at the error code, since a set may succeed and
 * still store another value than the one given. Hooks are registered through the function table
 * that is itself read as a pointer option, and the hook test takes its hooks out again at its end.
 */
#include "AudioLibrary/TonalTest.h"

#include <string>
#include <thread>

namespace {

// One row of a table: the option number, the value to set and the value expected on reading. The
// table of defaults only reads, so its middle column is unused.
struct OptionCase {
    uint32_t option;
    uint32_t set;
    uint32_t expected;
};

TEST(TonalConfig, NumericOptionsAreClampedAsStored) {
    // Values out of range are pulled to the nearest limit. The file buffer is also rounded up to a
    // multiple of 4096: 70000 becomes 18 blocks, 73728, and 8193 becomes 3 blocks, 12288. An
    // update period of 0 is stored as 0, although 1 is raised to 5.
    const OptionCase cases[] = {
        {TONAL_CONFIG_BufferMs, 5, 10},
        {TONAL_CONFIG_BufferMs, 9000, 5000},
        {TONAL_CONFIG_BufferMs, 700, 700},
        {TONAL_CONFIG_NetPrebufferPercent, 2000, 100},
        {TONAL_CONFIG_AsyncFileBufferBytes, 5000, 8192},
        {TONAL_CONFIG_AsyncFileBufferBytes, 70000, 73728},
        {TONAL_CONFIG_AsyncFileBufferBytes, 8193, 12288},
        {TONAL_CONFIG_NetProbeWindowBytes, 0, 1000},
        {TONAL_CONFIG_ProbeWindowBytes, 2000000, 1000000},
        {TONAL_CONFIG_GlobalStreamVolume, 20000, 10000},
        {TONAL_CONFIG_GlobalStreamVolume, 2500, 2500},
        {TONAL_CONFIG_GlobalSampleVolume, 123, 123},
        {TONAL_CONFIG_Stereo3D, 7, 1},
        {19, 10, 1000},
        {22, 0, 1},
        {22, 600, 512},
        {TONAL_CONFIG_UpdatePeriodMs, 1, 5},
        {TONAL_CONFIG_UpdatePeriodMs, 500, 100},
        {TONAL_CONFIG_UpdatePeriodMs, 0, 0},
        {TONAL_CONFIG_NetTimeoutMs, 1234, 1234},
    };
    for (const auto& c : cases) {
        // A changed value is no failure: the call reports success even when it stores a limit, so
        // a caller has to read the option to learn what is in force.
        EXPECT_TRUE(TONAL_SetConfig(c.option, c.set)) << c.option;
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_OK);
        EXPECT_EQ(TONAL_GetConfig(c.option), c.expected) << "option " << c.option << " set " << c.set;
    }
}

TEST(TonalConfig, DefaultsAreThoseDocumented) {
    const OptionCase defaults[] = {
        {TONAL_CONFIG_BufferMs, 0, 500},         {TONAL_CONFIG_UpdatePeriodMs, 0, 100},
        {TONAL_CONFIG_GlobalStreamVolume, 0, 10000}, {TONAL_CONFIG_NetTimeoutMs, 0, 5000},
        {TONAL_CONFIG_NetPrebufferPercent, 0, 75}, {TONAL_CONFIG_ProbeWindowBytes, 0, 16000},
        {TONAL_CONFIG_UpdateThreads, 0, 1},      {TONAL_CONFIG_AudioSessionFlags, 0, 1},
        {TONAL_CONFIG_ResampleQuality, 0, 1},    {TONAL_CONFIG_AsyncFileBufferBytes, 0, 65536},
        {TONAL_CONFIG_IoBufferMs, 0, 10},        {TONAL_CONFIG_Mp4MoovLimitBytes, 0, 1048576},
        {TONAL_CONFIG_PlaylistDepth, 0, 1},      {TONAL_CONFIG_HandleCount, 0, 0},
    };
    for (const auto& c : defaults) EXPECT_EQ(TONAL_GetConfig(c.option), c.expected) << c.option;
}

TEST(TonalConfig, ReadOnlyAndUnknownOptionsReportError20) {
    for (uint32_t opt : {41u, 0x8000u, 0x8001u, 0x8003u}) {
        EXPECT_FALSE(TONAL_SetConfig(opt, 1)) << opt;
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    }
    // All bits set stands for an option that cannot be read. The error code confirms it.
    EXPECT_EQ(TONAL_GetConfig(2), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    EXPECT_FALSE(TONAL_SetConfig(2, 5));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    // The function table can be read but not replaced.
    EXPECT_FALSE(TONAL_SetConfigPtr(TONAL_CONFIG_AddonFunctions, nullptr));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
}

TEST(TonalConfig, SessionBitsFollowOptions39And51) {
    // Gives the word a known start, so that the sums below hold.
    ASSERT_TRUE(TONAL_SetConfig(TONAL_CONFIG_AudioSessionFlags, 1));
    TONAL_SetConfig(TONAL_CONFIG_PlayAndRecordSpeaker, 1);
    TONAL_SetConfig(TONAL_CONFIG_AudioSessionUntouched, 1);
    // The speaker option adds 0x08 and the untouched option 0x10 to the starting 1, which makes
    // 0x19. Clearing the speaker option takes away only its own bit and leaves 0x11.
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_AudioSessionFlags), 0x19u);
    TONAL_SetConfig(TONAL_CONFIG_PlayAndRecordSpeaker, 0);
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_AudioSessionFlags), 0x11u);
}

TEST(TonalConfig, PointerOptionsKeepCopiesAndNullClears) {
    EXPECT_STREQ(static_cast<const char*>(TONAL_GetConfigPtr(TONAL_CONFIG_NetAgent)), "TONAL/2.4");
    std::string agent = "Tonaric/1.0";
    ASSERT_TRUE(TONAL_SetConfigPtr(TONAL_CONFIG_NetAgent, agent.c_str()));
    agent[0] = 'X';  // the library kept its own copy
    EXPECT_STREQ(static_cast<const char*>(TONAL_GetConfigPtr(TONAL_CONFIG_NetAgent)), "Tonaric/1.0");

    // NULL does two things at once: the call reports a parameter error, yet the stored text is
    // emptied. The return value alone does not tell that the old agent is gone.
    EXPECT_FALSE(TONAL_SetConfigPtr(TONAL_CONFIG_NetAgent, nullptr));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    EXPECT_STREQ(static_cast<const char*>(TONAL_GetConfigPtr(TONAL_CONFIG_NetAgent)), "");

    ASSERT_TRUE(TONAL_SetConfigPtr(TONAL_CONFIG_NetProxy, "proxy:3128"));
    EXPECT_FALSE(TONAL_SetConfigPtr(TONAL_CONFIG_NetProxy, nullptr));
    EXPECT_STREQ(static_cast<const char*>(TONAL_GetConfigPtr(TONAL_CONFIG_NetProxy)), "");

    // Only the address matters. Unlike the text options, this one keeps the pointer itself and not
    // a copy of what it points to.
    static int dummy;
    ASSERT_TRUE(TONAL_SetConfigPtr(55, &dummy));
    EXPECT_EQ(TONAL_GetConfigPtr(55), &dummy);
    EXPECT_FALSE(TONAL_SetConfigPtr(55, nullptr));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    EXPECT_EQ(TONAL_GetConfigPtr(55), nullptr);

    // option 46 accepts NULL, and reading it gives where the callback is kept
    EXPECT_TRUE(TONAL_SetConfigPtr(TONAL_CONFIG_SessionNotify, nullptr));
    const void* where = TONAL_GetConfigPtr(TONAL_CONFIG_SessionNotify);
    ASSERT_NE(where, nullptr);
    // The value read is the address of the slot, so it takes one more step to reach the callback,
    // which is NULL here.
    EXPECT_EQ(*static_cast<void* const*>(where), nullptr);

    const void* table = TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions);
    EXPECT_NE(table, nullptr);
    // Reading the table again gives the same address, so an add-on may hold on to it.
    EXPECT_EQ(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions), table);
}

// Calls in the order they came, as option and mode, written by both hooks so that their order can
// be compared.
std::vector<std::pair<uint32_t, uint32_t>> g_hookCalls;
uint32_t g_hookValue = 0;

// Mode 1 is a set and mode 0 a read, with the value passed by pointer both times. Returning 1
// means the option was answered. The hook owns option 200 and returns 0 for the others, which
// leaves them to the library or to the next hook.
TONAL_Bool hookA(uint32_t option, uint32_t mode, void* value) {
    g_hookCalls.push_back({option, mode});
    if (option == 200 && mode == 1) {
        g_hookValue = *static_cast<uint32_t*>(value);
        return 1;
    }
    if (option == 200 && mode == 0) {
        *static_cast<uint32_t*>(value) = g_hookValue;
        return 1;
    }
    return 0;
}

// Answers nothing and only records. The added 0x10000 tells its entries from those of the first
// hook.
TONAL_Bool hookB(uint32_t option, uint32_t mode, void*) {
    g_hookCalls.push_back({option | 0x10000, mode});
    return 0;
}

TEST(TonalConfig, HooksSeeEverySetInOrderAndAnswerUnknownOptions) {
    auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    // The second argument 0 adds an option hook, and 1 takes it out again further down.
    svc->registerHook(reinterpret_cast<void*>(&hookA), 0);
    svc->registerHook(reinterpret_cast<void*>(&hookB), 0);
    svc->registerHook(reinterpret_cast<void*>(&hookA), 0);  // already listed: nothing changes

    EXPECT_TRUE(TONAL_SetConfig(200, 77));
    EXPECT_EQ(TONAL_GetConfig(200), 77u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_OK);
    // known options are answered at once on read, but hooks still see the set
    g_hookCalls.clear();
    EXPECT_TRUE(TONAL_SetConfig(TONAL_CONFIG_NetTimeoutMs, 900));
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_NetTimeoutMs), 900u);
    // Two entries prove three things: each hook saw the set once, the second registration of the
    // first hook did not count, and reading a known option called no hook.
    ASSERT_EQ(g_hookCalls.size(), 2u);
    EXPECT_EQ(g_hookCalls[0], std::make_pair(uint32_t{TONAL_CONFIG_NetTimeoutMs}, 1u));
    EXPECT_EQ(g_hookCalls[1], std::make_pair(uint32_t{TONAL_CONFIG_NetTimeoutMs} | 0x10000, 1u));

    svc->registerHook(reinterpret_cast<void*>(&hookA), 1);
    // With the first hook gone the other one still sees the set but does not answer it, so 200 is
    // an unknown option again.
    EXPECT_FALSE(TONAL_SetConfig(200, 5));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
    // Hooks are held by the library and not by the test, so the last one has to be taken out here
    // or it would go on being called.
    svc->registerHook(reinterpret_cast<void*>(&hookB), 1);
}

TEST(TonalConfig, VersionWord) { EXPECT_EQ(TONAL_GetVersion(), 0x02040F01u); }

TEST(TonalErrors, EachThreadKeepsItsOwnCode) {
    int32_t fresh = -99;
    // A new thread starts with no error, whatever other threads did before. The start value -99
    // shows that the thread really wrote its result.
    std::thread([&] { fresh = TONAL_ErrorGetCode(); }).join();
    EXPECT_EQ(fresh, TONAL_OK);

    EXPECT_FALSE(TONAL_ChannelStop(0x80001234));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    int32_t other = -99;
    std::thread([&] {
        // A successful call sets the code to OK, but only for the thread that made it. The handle
        // error of the main thread has to survive this.
        TONAL_SetConfig(TONAL_CONFIG_NetTimeoutMs, 100);
        other = TONAL_ErrorGetCode();
    }).join();
    EXPECT_EQ(other, TONAL_OK);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);  // reading it changed nothing
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);

    // IsActive with a bad handle leaves the code as it was
    TONAL_SetConfig(TONAL_CONFIG_NetTimeoutMs, 100);
    // A bad handle gives 0 here without an error. It is tried with the code at OK and again with a
    // parameter error left by the failed read of option 2, to show that the call neither sets nor
    // clears the code.
    EXPECT_EQ(TONAL_ChannelIsActive(0x80004321), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_OK);
    TONAL_GetConfig(2);
    EXPECT_EQ(TONAL_ChannelIsActive(0x80004321), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
}

TEST(TonalErrors, HandlesWithoutTheTopBitAreNeverChannels) {
    EXPECT_FALSE(TONAL_StreamFree(0x1234));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    // Every bit but the top one is set, the largest number that still cannot be a channel. The
    // value returned on failure depends on the type: 0 for a yes or no, all bits set for a
    // position, -1 for seconds.
    EXPECT_EQ(TONAL_ChannelGetPosition(0x7FFFFFFF, 0), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    EXPECT_EQ(TONAL_ChannelBytes2Seconds(5, 10), -1.0);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
}

}  // namespace
