// The WebM add-on's plug-in entry.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/webm/WebmStream.h"
#include "AudioLibrary/webm/tonal_webm.h"

namespace {

const TONAL_PluginFormat kWebmFormats[] = {{TONAL_CTYPE_WEBM_ROW, "WebM / Matroska", "*.webm;*.mkv;*.mka"}};
// The 1 counts the rows of kWebmFormats, so it has to change together with that array.
const TONAL_PluginInfo kWebmInfo = {TONAL_WEBM_VERSION_WORD, 1, kWebmFormats};

// Declared ahead because the two need each other: the add-on object stores this function's
// address, and the function's body takes its services from that object.
TONAL_Handle openWebmFile(TONAL_File file, uint32_t flags);

const tonal::addon::FormatAddon g_webmAddon({"TONALWEBM", true, &kWebmInfo, &openWebmFile, nullptr, nullptr},
                                            &TONALWEBMplugin);

TONAL_Handle openWebmFile(TONAL_File file, uint32_t flags) {
    return tonal::webm::WebmStream::open(g_webmAddon.services(), file, flags);
}

}  // namespace

extern "C" const void* TONALWEBMplugin(uint32_t face) { return g_webmAddon.face(face); }
