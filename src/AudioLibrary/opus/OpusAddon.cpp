// The Opus add-on's plug-in entry.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/opus/OpusStream.h"
#include "AudioLibrary/opus/tonal_opus.h"

namespace {

const TONAL_PluginFormat kOpusFormats[] = {{TONAL_CTYPE_STREAM_OPUS, "Opus", "*.opus"}};
const TONAL_PluginInfo kOpusInfo = {TONAL_OPUS_VERSION_WORD, 1, kOpusFormats};

// Declared ahead because g_opusAddon takes its address, while the body needs g_opusAddon for the
// services.
TONAL_Handle openOpusFile(TONAL_File file, uint32_t flags);

// The file opener and the exported entry both go through this one object, so its table and the
// services belong together.
const tonal::addon::FormatAddon g_opusAddon({"TONALOPUS", true, &kOpusInfo, &openOpusFile, nullptr, nullptr},
                                            &TONALOPUSplugin);

TONAL_Handle openOpusFile(TONAL_File file, uint32_t flags) {
    return tonal::opus::OpusStream::open(g_opusAddon.services(), file, flags);
}

}  // namespace

extern "C" const void* TONALOPUSplugin(uint32_t face) { return g_opusAddon.face(face); }
