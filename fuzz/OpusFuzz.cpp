// Fuzz target over the Opus add-on: the input is opened as an Ogg Opus file (chained streams
// too) through the add-on's opener as float, 16-bit or 8-bit, or through the format probe, and
// played through; its comments and vendor string are read, its original rate asked and its
// output gain set. The input's size picks the way in, so that whole real files serve as
// inputs unchanged.
#include "AddonStreamFuzz.h"

#include "AudioLibrary/opus/OpusStream.h"
#include "AudioLibrary/opus/tonal_opus.h"

using namespace tonaric::fuzz;

namespace {

void opusFuzzReadTags(TONAL_Handle h) {
    addonFuzzTouchStringList(TONAL_ChannelGetTags(h, 2));
    addonFuzzTouchString(TONAL_ChannelGetTags(h, 9));
    float value = 0;
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_OPUS_ORIGFREQ, &value);
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_OPUS_GAIN, &value);
    TONAL_ChannelSetAttribute(h, TONAL_ATTRIB_OPUS_GAIN, value + 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONALOPUSplugin});
    if (!ready || size == 0) return 0;
    const uint32_t mode = static_cast<uint32_t>(size % 4);
    if (mode == 3) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size,
                      opusFuzzReadTags);
        return 0;
    }
    static const uint32_t kModeFlags[] = {TONAL_SAMPLE_FLOAT, 0, TONAL_SAMPLE_8BITS};
    const uint32_t flags = TONAL_STREAM_DECODE | kModeFlags[mode];
    const TONAL_AddonFunctions& svc = addonFuzzServices();
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                [&](TONAL_File f) { return tonal::opus::OpusStream::open(svc, f, flags); }),
                  size, opusFuzzReadTags);
    return 0;
}
