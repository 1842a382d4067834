// The Monkey's Audio add-on's plug-in entry.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/ape/ApeStream.h"
#include "AudioLibrary/ape/tonal_ape.h"

namespace {

const TONAL_PluginFormat kApeFormats[] = {{TONAL_CTYPE_STREAM_APE, "Monkey's Audio", "*.ape;*.mac"}};
const TONAL_PluginInfo kApeInfo = {TONAL_APE_VERSION_WORD, 1, kApeFormats};

// Declared ahead of its body because the add-on object below takes its address, while the body
// needs that same object for its services.
TONAL_Handle openApeFile(TONAL_File file, uint32_t flags);

const tonal::addon::FormatAddon g_apeAddon({"TONAL_APE", false, &kApeInfo, &openApeFile, nullptr, nullptr},
                                           &TONAL_APEplugin);

// Gives back the new channel's handle, or 0 when ApeStream::open refuses the file.
TONAL_Handle openApeFile(TONAL_File file, uint32_t flags) {
    return tonal::ape::ApeStream::open(g_apeAddon.services(), file, flags);
}

}  // namespace

extern "C" const void* TONAL_APEplugin(uint32_t face) { return g_apeAddon.face(face); }
