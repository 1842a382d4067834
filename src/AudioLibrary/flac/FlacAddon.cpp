// The FLAC add-on's plug-in entry and its load-time check of the core.
#include "AudioLibrary/flac/FlacStream.h"
#include "AudioLibrary/flac/tonal_flac.h"
#include "AudioLibrary/tonal_addon.h"

#include <cstdio>

namespace {

const TONAL_PluginFormat kFormats[] = {
    {TONAL_CTYPE_STREAM_FLAC, "Free Lossless Audio Codec", "*.flac;*.fla"},
    {TONAL_CTYPE_STREAM_FLAC_OGG, "Free Lossless Audio Codec (Ogg)", "*.oga;*.ogg"},
};
const TONAL_PluginInfo kInfo = {TONAL_FLAC_VERSION_WORD, 2, kFormats};

const TONAL_AddonFunctions* g_services = nullptr;
bool g_disabled = true;

TONAL_Handle openFile(TONAL_File file, uint32_t flags) {
    return tonal::flac::FlacStream::open(*g_services, file, flags);
}

// Runs before main: the add-on works only with the core version it was built for.
struct LoadCheck {
    LoadCheck() {
        const uint32_t version = TONAL_GetVersion();
        g_services = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));
        if ((version >> 16) != 0x0204 || !g_services) {
            std::fputs("TONALFLAC: Incorrect TONAL version (2.4 is required)\n", stderr);
            return;
        }
        g_disabled = false;
        TONAL_PluginRegisterName("TONALFLAC", &TONALFLACplugin);
    }
};
const LoadCheck g_loadCheck;

}  // namespace

extern "C" const void* TONALFLACplugin(uint32_t face) {
    if (g_disabled) return nullptr;
    switch (face) {
        case 0: return &kInfo;
        case 1: return reinterpret_cast<const void*>(&openFile);
        default: return nullptr;
    }
}
