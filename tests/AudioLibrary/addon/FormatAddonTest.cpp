// What every format add-on shares: the check of the core's version (a wrong one disables the
// add-on, says so on standard error and makes its load fail with 43), the entry's faces, one
// load per add-on, its configuration hook while it lives, and the rows of the loaded add-ons.
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/flac/tonal_flac.h"

#include <memory>
#include <string>

namespace {

using tonal::addon::AddonDescription;
using tonal::addon::FormatAddon;

const TONAL_PluginFormat kTestFormat = {0x21000, "Test Format", "*.tst"};
const TONAL_PluginInfo kTestInfo = {0x02040001, 1, &kTestFormat};

TONAL_Handle refuseEverything(TONAL_File, uint32_t) { return 0; }

// The option the test add-on answers: 0x7A00 reads 42.
TONAL_Bool testHook(uint32_t option, uint32_t mode, void* value) {
    if (option != 0x7A00 || (mode & 2)) return 0;
    if (!(mode & 1)) *static_cast<uint32_t*>(value) = 42;
    return 1;
}

// The name an add-on registers stays for the rest of the process, after the add-on of the case
// that registered it is gone: without one the entry offers no face, so a load by that name is
// refused.
FormatAddon* g_addon = nullptr;
const void* testEntry(uint32_t face) { return g_addon != nullptr ? g_addon->face(face) : nullptr; }

class TonalFormatAddon : public tonaltest::ManualDevice {
protected:
    void TearDown() override {
        g_addon = nullptr;
        ManualDevice::TearDown();
    }
};

TEST_F(TonalFormatAddon, AnAddonBuiltForAnotherCoreIsDisabledAndSaysSo) {
    struct Case {
        const char* name;
        bool lineFeed;
        const char* message;
    };
    const Case cases[] = {
        {"TONALOPUS", true, "TONALOPUS: Incorrect TONAL version (2.4 is required)\n"},
        {"TONAL_MPC", false, "TONAL_MPC: Incorrect TONAL version (2.4 is required)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        auto addon = std::make_unique<FormatAddon>(
            AddonDescription{c.name, c.lineFeed, &kTestInfo, &refuseEverything, nullptr, &testHook}, &testEntry, 0x02030F00);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        g_addon = addon.get();
        EXPECT_TRUE(addon->disabled());
        for (uint32_t face : {0u, 1u, 2u}) EXPECT_EQ(addon->face(face), nullptr);
        EXPECT_EQ(TONAL_PluginLoad(reinterpret_cast<const char*>(&testEntry), 0), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_VERSION);
        // a disabled add-on registers no hook
        EXPECT_EQ(TONAL_GetConfig(0x7A00), 0xFFFFFFFFu);
    }
}

TEST_F(TonalFormatAddon, AnEnabledAddonLoadsOnceAndAnswersItsOptionsWhileItLives) {
    testing::internal::CaptureStderr();
    auto addon = std::make_unique<FormatAddon>(
        AddonDescription{"TONALTEST", true, &kTestInfo, &refuseEverything, nullptr, &testHook}, &testEntry, 0x02040F01);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    g_addon = addon.get();
    EXPECT_FALSE(addon->disabled());
    EXPECT_EQ(addon->face(0), &kTestInfo);
    EXPECT_EQ(addon->face(1), reinterpret_cast<const void*>(&refuseEverything));
    EXPECT_EQ(addon->face(2), nullptr);
    EXPECT_EQ(TONAL_GetConfig(0x7A00), 42u);

    const uint32_t h = TONAL_PluginLoad(reinterpret_cast<const char*>(&testEntry), 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TONAL_PluginLoad(reinterpret_cast<const char*>(&testEntry), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    // the same add-on by its name
    EXPECT_EQ(TONAL_PluginLoad("TONALTEST", 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    EXPECT_EQ(TONAL_PluginGetInfo(h), &kTestInfo);

    addon.reset();  // what happens at exit: the hook goes
    EXPECT_EQ(TONAL_GetConfig(0x7A00), 0xFFFFFFFFu);
}

TEST_F(TonalFormatAddon, PluginInfoGivesTheRowsOfALoadedAddon) {
    const uint32_t h = TONAL_PluginLoad(reinterpret_cast<const char*>(&TONALFLACplugin), 0);
    ASSERT_NE(h, 0u);
    const TONAL_PluginInfo* info = TONAL_PluginGetInfo(h);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->version, 0x02040400u);
    ASSERT_EQ(info->formatCount, 2u);
    EXPECT_EQ(info->formats[0].ctype, 0x10900u);
    EXPECT_STREQ(info->formats[0].name, "Free Lossless Audio Codec");
    EXPECT_STREQ(info->formats[0].extensions, "*.flac;*.fla");
    EXPECT_EQ(info->formats[1].ctype, 0x10901u);
    EXPECT_STREQ(info->formats[1].name, "Free Lossless Audio Codec (Ogg)");
    EXPECT_STREQ(info->formats[1].extensions, "*.oga;*.ogg");
}

}  // namespace
