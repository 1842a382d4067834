#pragma once
// What the fuzz targets over audio channels share: the library started once without a device,
// the add-ons loaded, and a channel made from the input played through: read to its end
// (bounded), its tags read as far as each says it reaches, its length asked, a seek to the
// middle and another read, then freed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_addon.h"
#include "AudioLibrary/tonal_testing.h"

namespace tonaric::fuzz {

using AddonPluginEntry = const void* (*)(uint32_t);

inline volatile uint32_t g_addonFuzzSink;

// Reads every byte of [p, p + n), so that a block shorter than it claims shows up under ASan.
inline void addonFuzzTouch(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += b[i];
    g_addonFuzzSink = g_addonFuzzSink + sum;
}

// Starts the library without a device and loads the add-ons; false when any fails.
inline bool addonFuzzStart(std::initializer_list<AddonPluginEntry> addons) {
    TONALX_SetManualRender(1);
    TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    if (!TONAL_Init(0, 44100, 0)) return false;
    for (AddonPluginEntry entry : addons)
        if (!TONAL_PluginLoad(reinterpret_cast<const char*>(entry), 0)) return false;
    return true;
}

inline const TONAL_AddonFunctions& addonFuzzServices() {
    return *static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
}

// A file object over the input, for an add-on's own opener.
inline TONAL_File addonFuzzFile(const uint8_t* data, size_t size) {
    return addonFuzzServices().fileOpen(1, data, 0, size, 0, 0);
}

// Runs an add-on's opener over a file object; the file object it refuses is closed here.
template <typename Open>
TONAL_Handle addonFuzzOpen(TONAL_File file, Open open) {
    if (!file) return 0;
    const TONAL_Handle h = open(file);
    if (!h) addonFuzzServices().fileClose(file);
    return h;
}

// Plays the channel made from `inputBytes` bytes through as described above and frees it;
// `readTags` reads its tags.
template <typename ReadTags>
void addonFuzzPlay(TONAL_Handle h, size_t inputBytes, ReadTags readTags) {
    if (!h) return;
    TONAL_ChannelInfo info{};
    TONAL_ChannelGetInfo(h, &info);
    readTags(h);
    float bitrate = 0;
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_BITRATE, &bitrate);
    std::vector<uint8_t> buf(16384);
    // Bounded by what the input could legitimately decode to (the most compact codecs stay
    // under about 1000 output bytes per input byte): past that, reading on finds nothing new.
    uint64_t budget = (4ull << 20) + 1024ull * inputBytes;
    for (;;) {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        if (n == 0 || n == 0xFFFFFFFFu || n > budget) break;
        budget -= n;
    }
    const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    if (length != ~0ull && TONAL_ChannelSetPosition(h, length / 2, TONAL_POS_BYTE))
        TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
    TONAL_StreamFree(h);
}

// Tags that are one NUL-ended string, or a list of them ended by an empty one.
inline void addonFuzzTouchString(const char* t) {
    if (t) addonFuzzTouch(t, std::strlen(t) + 1);
}
inline void addonFuzzTouchStringList(const char* t) {
    if (!t) return;
    for (; *t; t += std::strlen(t) + 1) addonFuzzTouch(t, std::strlen(t) + 1);
}

// An ID3v2 tag's header and as much of it as its size says.
inline void addonFuzzTouchId3v2(const char* t) {
    if (!t) return;
    const auto* h = reinterpret_cast<const uint8_t*>(t);
    addonFuzzTouch(t, 10);
    addonFuzzTouch(t, ((h[6] & 0x7Fu) << 21 | (h[7] & 0x7Fu) << 14 | (h[8] & 0x7Fu) << 7 | (h[9] & 0x7Fu)) + 10);
}

}  // namespace tonaric::fuzz
