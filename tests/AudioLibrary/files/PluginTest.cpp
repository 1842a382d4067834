/*
 * Checks how add-ons are loaded and how the format probe consults them, using fakes compiled into
 * the test. An entry function hands out the add-on's info and its opener; the probe calls the
 * openers, and each appends its letter to a shared string, so that string shows who was asked and
 * in which order. As it is global, it has to be cleared before each probe whose order is checked.
 */
#include "AudioLibrary/TonalTest.h"

#include <string>

namespace {

using tonaltest::ManualDevice;

// Fake format add-ons: each records that the probe asked it and answers as told.
std::string g_asked;
const TONAL_PluginFormat kFormat = {0x20000, "Fake", "*.fake"};
// Holds a pointer to kFormat, so both have static storage and stay valid however long the add-on
// is loaded.
const TONAL_PluginInfo kInfo = {TONAL_VERSION_WORD, 1, &kFormat};

// Fills every request completely and so never signals an end.
uint32_t silent(TONAL_Handle, void* buffer, uint32_t length, void*) {
    std::memset(buffer, 0, length);
    return length;
}

// Behaviour sits in template arguments because the opener receives no user pointer. Each
// combination is a function with its own address, which lets several fakes be loaded side by side.
template <char Tag, int32_t Error, bool Accept>
TONAL_Handle opener(TONAL_File file, uint32_t flags) {
    g_asked += Tag;
    auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
    // Starts as zeros, so a file too short to fill it cannot match.
    char magic[4] = {};
    svc->fileRead(file, magic, 4);
    if (!Accept || std::memcmp(magic, "FAKE", 4) != 0) {
        svc->setError(Error);
        return 0;
    }
    // Static because the stream it is passed to lives on after this call returns.
    static const TONAL_ChannelFunctions funcs = {};
    return svc->createStream(8000, 1, flags, silent, nullptr, &funcs);
}

template <char Tag, int32_t Error, bool Accept>
const void* entry(uint32_t face) {
    if (face == 0) return &kInfo;
    if (face == 1) return reinterpret_cast<const void*>(&opener<Tag, Error, Accept>);
    return nullptr;
}

// Gives no info either, which the loader has to report as a version error.
const void* refusingEntry(uint32_t) { return nullptr; }

class TonalPlugins : public ManualDevice {};

TEST_F(TonalPlugins, LoadingRulesAndInfo) {
    auto e = reinterpret_cast<const char*>(&entry<'a', TONAL_ERROR_FILEFORM, true>);
    uint32_t h = TONAL_PluginLoad(e, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h & 0x80000000u, 0u);
    // Loading the same entry address again is refused and gives no second handle.
    EXPECT_EQ(TONAL_PluginLoad(e, 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    const TONAL_PluginInfo* info = TONAL_PluginGetInfo(h);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->formatCount, 1u);
    EXPECT_STREQ(info->formats[0].name, "Fake");
    EXPECT_EQ(TONAL_PluginGetInfo(h + 1000), nullptr);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);

    EXPECT_EQ(TONAL_PluginLoad(reinterpret_cast<const char*>(&refusingEntry), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_VERSION);
    EXPECT_EQ(TONAL_PluginLoad("TONALnothing", 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEOPEN);
    // A registered name resolves to this function, where the unregistered name above was looked
    // for as a file.
    TONAL_PluginRegisterName("TONALfake", &entry<'n', TONAL_ERROR_FILEFORM, false>);
    EXPECT_NE(TONAL_PluginLoad("TONALfake", 0), 0u);
}

TEST_F(TonalPlugins, ProbeAsksAddonsInLoadOrderAndKeepsTheirErrors) {
    ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&entry<'1', TONAL_ERROR_FILEFORM, false>), 0), 0u);
    ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&entry<'2', TONAL_ERROR_CODEC, false>), 0), 0u);
    ASSERT_NE(TONAL_PluginLoad(reinterpret_cast<const char*>(&entry<'3', TONAL_ERROR_FILEFORM, false>), 0), 0u);
    const char junk[] = "not audio at all, twelve+ bytes";
    g_asked.clear();
    // The second add-on sets the codec error and the third sets FILEFORM after it; the more
    // telling earlier one has to survive.
    EXPECT_EQ(TONAL_StreamCreateFile(1, junk, 0, sizeof(junk), 0), 0u);
    EXPECT_EQ(g_asked, "123");
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_CODEC);  // 41 moves on, other errors are remembered

    // Loaded last, so the three refusing add-ons are still asked before it.
    uint32_t acceptor = TONAL_PluginLoad(reinterpret_cast<const char*>(&entry<'4', TONAL_ERROR_FILEFORM, true>), 0);
    const char fake[] = "FAKE and some more bytes";
    g_asked.clear();
    TONAL_Handle h = TONAL_StreamCreateFile(1, fake, 0, sizeof(fake), TONAL_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(g_asked, "1234");
    TONAL_ChannelInfo info;
    ASSERT_TRUE(TONAL_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.plugin, acceptor);
    EXPECT_EQ(info.freq, 8000u);

    // "MO3" fails before any add-on is asked
    const char mo3[] = "MO3 and then anything";
    g_asked.clear();
    EXPECT_EQ(TONAL_StreamCreateFile(1, mo3, 0, sizeof(mo3), 0), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FILEFORM);
    EXPECT_EQ(g_asked, "");
}

}  // namespace
