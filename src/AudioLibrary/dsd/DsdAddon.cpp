// The DSD add-on's plug-in entry, its options and its raw-source stream creator.
#include "AudioLibrary/addon/FormatAddon.h"
#include "AudioLibrary/dsd/DsdStream.h"
#include "AudioLibrary/dsd/tonal_dsd.h"

namespace {

const TONAL_PluginFormat kDsdFormats[] = {{TONAL_CTYPE_STREAM_DSD, "Direct Stream Digital", "*.dff;*.dsf"}};
const TONAL_PluginInfo kDsdInfo = {TONAL_DSD_VERSION_WORD, 1, kDsdFormats};

// Declared ahead because g_dsdAddon's initializer takes the addresses of both functions, while
// their bodies in turn use g_dsdAddon.
TONAL_Handle openDsdFile(TONAL_File file, uint32_t flags);
TONAL_Bool dsdConfigHook(uint32_t option, uint32_t mode, void* value);

const tonal::addon::FormatAddon g_dsdAddon({"TONALDSD", true, &kDsdInfo, &openDsdFile, nullptr, &dsdConfigHook},
                                           &TONALDSDplugin);

// The probe never asks for raw output.
TONAL_Handle openDsdFile(TONAL_File file, uint32_t flags) {
    // With the raw bit cleared, setUp can only take its DoP or PCM branch. The target rate of 0
    // makes it fall back on g_dsdLeastRate.
    return tonal::dsd::DsdStream::openFile(g_dsdAddon.services(), file, flags & ~static_cast<uint32_t>(TONAL_DSD_RAW), 0);
}

TONAL_Handle createDsdRawStream(TONAL_File file, uint32_t dsdRate, uint32_t chans, uint32_t flags, uint32_t targetRate) {
    // Flags pass unchanged here, so a caller of the raw creator may ask for raw output and may
    // name its own target rate.
    return tonal::dsd::DsdStream::openRaw(g_dsdAddon.services(), file, dsdRate, chans, flags, targetRate);
}

// mode: bit 1 = a pointer option, bit 0 = set (else get)
TONAL_Bool dsdConfigHook(uint32_t option, uint32_t mode, void* value) {
    if (!value) return 0;
    const bool pointer = mode & 2, set = mode & 1;
    if (option == TONAL_CONFIG_DSD_RAWCREATOR) {
        // The creator's address can be read but not replaced, so only a pointer get is answered.
        if (!pointer || set) return 0;
        *static_cast<void**>(value) = reinterpret_cast<void*>(static_cast<TONAL_DSD_RawCreator>(&createDsdRawStream));
        return 1;
    }
    if (pointer) return 0;
    if (option == TONAL_CONFIG_DSD_FREQ) {
        // Streams read this once, in setUp, so a change reaches only those opened later. The 44100
        // floor is applied there, and a smaller value still reads back as stored.
        if (set) tonal::dsd::g_dsdLeastRate.store(*static_cast<uint32_t*>(value));
        else *static_cast<uint32_t*>(value) = tonal::dsd::g_dsdLeastRate.load();
        return 1;
    }
    if (option == TONAL_CONFIG_DSD_GAIN) {
        // The signed gain travels in an unsigned slot: -6 dB arrives as 0xFFFFFFFA and the cast
        // restores it.
        if (set) tonal::dsd::g_dsdGainDb.store(static_cast<int32_t>(*static_cast<uint32_t*>(value)));
        else *static_cast<uint32_t*>(value) = static_cast<uint32_t>(tonal::dsd::g_dsdGainDb.load());
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" const void* TONALDSDplugin(uint32_t face) { return g_dsdAddon.face(face); }
