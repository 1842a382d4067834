// Fuzz target over the WavPack add-on: the input is opened as a WavPack file, through the
// add-on's own opener in each output format (float, 16-bit, 8-bit, and raw DSD for DSD
// content, which goes on through the DSD add-on), through the format probe, and through the
// direct creation function, and played through. The input's size picks the way in, so that
// whole real files serve as inputs unchanged.
#include "AddonStreamFuzz.h"

#include "AudioLibrary/dsd/tonal_dsd.h"
#include "AudioLibrary/wavpack/tonal_wv.h"

using namespace tonaric::fuzz;

namespace {

void wavPackFuzzReadTags(TONAL_Handle h) {
    float rate = 0;
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_DSD_RATE, &rate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONALDSDplugin, &TONALWVplugin});
    if (!ready || size == 0) return 0;
    const uint32_t mode = static_cast<uint32_t>(size % 6);
    if (mode == 4) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size,
                      wavPackFuzzReadTags);
        return 0;
    }
    if (mode == 5) {
        addonFuzzPlay(TONAL_WV_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE), size, wavPackFuzzReadTags);
        return 0;
    }
    const auto open = reinterpret_cast<TONAL_WV_Opener>(const_cast<void*>(TONAL_GetConfigPtr(TONAL_CONFIG_WV_OPENER)));
    if (!open) __builtin_trap();  // the add-on is loaded: it must offer its opener
    static const uint32_t kModeFlags[] = {TONAL_SAMPLE_FLOAT, 0, TONAL_SAMPLE_8BITS, TONAL_DSD_RAW};
    const uint32_t flags = TONAL_STREAM_DECODE | kModeFlags[mode];
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size), [&](TONAL_File f) { return open(f, flags, 0); }), size,
                  wavPackFuzzReadTags);
    return 0;
}
