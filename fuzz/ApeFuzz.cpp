// Fuzz target over the Monkey's Audio add-on: the input is opened as a Monkey's Audio file
// through the add-on's own opener as float, 16-bit or 8-bit, or through the format probe, and
// played through (decoded to its end, a seek to the middle and another read). The input's size
// picks the way in, so that whole real files serve as inputs unchanged. A header that has the
// decoder reserve far more than the file could hold fails the input's heap budget.
#include "AddonStreamFuzz.h"
#include "InputBudget.h"

#include "AudioLibrary/ape/ApeStream.h"
#include "AudioLibrary/ape/tonal_ape.h"

using namespace tonaric::fuzz;

namespace {

// The decoder's frame and seek tables and buffers of a real file, then as much again as the
// input's bytes: far below what a header's counts could claim.
constexpr InputBudget kApeBudget{128ll << 20, 64, 0, 0};

void apeFuzzRead(const uint8_t* data, size_t size) {
    const auto noTags = [](TONAL_Handle) {};
    const uint32_t mode = static_cast<uint32_t>(size % 4);
    if (mode == 3) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size, noTags);
        return;
    }
    static const uint32_t kApeModeFlags[] = {TONAL_SAMPLE_FLOAT, 0, TONAL_SAMPLE_8BITS};
    const uint32_t flags = TONAL_STREAM_DECODE | kApeModeFlags[mode];
    const TONAL_AddonFunctions& svc = addonFuzzServices();
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                [&](TONAL_File f) { return tonal::ape::ApeStream::open(svc, f, flags); }),
                  size, noTags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONAL_APEplugin});
    if (!ready || size == 0) return 0;
    withinInputBudget("a Monkey's Audio file", size, kApeBudget, [&] { apeFuzzRead(data, size); });
    return 0;
}
