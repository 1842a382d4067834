// The HLS add-on's plug-in entry.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/hls/HlsStream.h"
#include "AudioLibrary/hls/tonal_hls.h"

namespace {

const TONAL_PluginInfo kHlsInfo = {TONAL_HLS_VERSION_WORD, 0, nullptr};

// Declared ahead because the two depend on each other: the add-on object below takes this
// function's address in its initialiser, and the function's body reads the service table back out
// of that same object.
TONAL_Handle openHlsFile(TONAL_File file, uint32_t flags);

const tonal::addon::FormatAddon g_hlsAddon({"TONALHLS", true, &kHlsInfo, &openHlsFile, nullptr, &tonal::hls::hlsConfigHook},
                                           &TONALHLSplugin);

TONAL_Handle openHlsFile(TONAL_File file, uint32_t flags) {
    return tonal::hls::HlsStream::open(g_hlsAddon.services(), file, flags);
}

}  // namespace

extern "C" const void* TONALHLSplugin(uint32_t face) { return g_hlsAddon.face(face); }
