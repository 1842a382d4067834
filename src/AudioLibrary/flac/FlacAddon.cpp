// The FLAC add-on's plug-in entry.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/flac/FlacStream.h"
#include "AudioLibrary/flac/tonal_flac.h"

namespace {

// The core gets this table through kFlacInfo, whose count of 2 has to change with the number of
// entries here.
const TONAL_PluginFormat kFlacFormats[] = {
    {TONAL_CTYPE_STREAM_FLAC, "Free Lossless Audio Codec", "*.flac;*.fla"},
    {TONAL_CTYPE_STREAM_FLAC_OGG, "Free Lossless Audio Codec (Ogg)", "*.oga;*.ogg"},
};
const TONAL_PluginInfo kFlacInfo = {TONAL_FLAC_VERSION_WORD, 2, kFlacFormats};

// Declared ahead because the two need each other: g_flacAddon is built with this function's
// address, and the function's body asks g_flacAddon for its services.
TONAL_Handle openFlacFile(TONAL_File file, uint32_t flags);

const tonal::addon::FormatAddon g_flacAddon({"TONALFLAC", true, &kFlacInfo, &openFlacFile, nullptr, nullptr},
                                            &TONALFLACplugin);

TONAL_Handle openFlacFile(TONAL_File file, uint32_t flags) {
    return tonal::flac::FlacStream::open(g_flacAddon.services(), file, flags);
}

}  // namespace

extern "C" const void* TONALFLACplugin(uint32_t face) { return g_flacAddon.face(face); }
