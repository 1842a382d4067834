// Fuzz target over the Musepack add-on: the input is opened as a Musepack file (SV7 or SV8)
// through the add-on's opener as float, 16-bit or 8-bit, with or without a pre-scan, or
// through the format probe, and played through. The input's size picks the way in, so that
// whole real files serve as inputs unchanged.
#include "AddonStreamFuzz.h"

#include "AudioLibrary/mpc/MpcStream.h"
#include "AudioLibrary/mpc/tonal_mpc.h"

using namespace tonaric::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONAL_MPCplugin});
    if (!ready || size == 0) return 0;
    const auto noTags = [](TONAL_Handle) {};
    const uint32_t mode = static_cast<uint32_t>(size % 6);
    if (mode == 5) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size, noTags);
        return 0;
    }
    static const uint32_t kModeFlags[] = {TONAL_SAMPLE_FLOAT, 0, TONAL_SAMPLE_8BITS,
                                          TONAL_SAMPLE_FLOAT | TONAL_STREAM_PRESCAN, TONAL_STREAM_PRESCAN};
    const uint32_t flags = TONAL_STREAM_DECODE | kModeFlags[mode];
    const TONAL_AddonFunctions& svc = addonFuzzServices();
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                [&](TONAL_File f) { return tonal::mpc::MpcStream::open(svc, f, flags); }),
                  size, noTags);
    return 0;
}
