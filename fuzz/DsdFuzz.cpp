// Fuzz target over the DSD add-on: the input is read as a DSF or DSDIFF file (its chunks, its
// ID3v2 tag, its DSDIFF texts and comments) and played through in every output mode: PCM as
// float and 16-bit, raw DSD, DSD over PCM with either marker; once as the format probe finds
// it; and once as a raw DSD source of a rate and channel count taken from its first bytes.
// The input's size picks the mode, so that whole real files serve as inputs unchanged.
#include "AddonStreamFuzz.h"

#include "AudioLibrary/dsd/DsdStream.h"
#include "AudioLibrary/dsd/tonal_dsd.h"

using namespace tonaric::fuzz;

namespace {

void dsdFuzzReadTags(TONAL_Handle h) {
    addonFuzzTouchString(TONAL_ChannelGetTags(h, TONAL_TAG_DSD_ARTIST));
    addonFuzzTouchString(TONAL_ChannelGetTags(h, TONAL_TAG_DSD_TITLE));
    addonFuzzTouchId3v2(TONAL_ChannelGetTags(h, 1));
    for (uint32_t i = 0; i < 4096; ++i) {
        const char* comment = TONAL_ChannelGetTags(h, TONAL_TAG_DSD_COMMENT + i);
        if (!comment) break;
        addonFuzzTouch(comment, 14);
        addonFuzzTouchString(comment + 14);
    }
    float rate = 0;
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_DSD_RATE, &rate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONALDSDplugin});
    if (!ready || size == 0) return 0;
    const TONAL_AddonFunctions& svc = addonFuzzServices();
    const uint32_t mode = static_cast<uint32_t>(size % 7);
    if (mode == 5) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size, dsdFuzzReadTags);
        return 0;
    }
    if (mode == 6) {
        if (size < 2) return 0;
        const auto create = reinterpret_cast<TONAL_DSD_RawCreator>(const_cast<void*>(TONAL_GetConfigPtr(TONAL_CONFIG_DSD_RAWCREATOR)));
        if (!create) __builtin_trap();  // the add-on is loaded: it must offer its raw creator
        const uint32_t rate = 2822400u << (data[0] % 4);
        const uint32_t chans = 1 + data[1] % 8;
        addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                    [&](TONAL_File f) { return create(f, rate, chans, TONAL_STREAM_DECODE, 0); }), size,
                      dsdFuzzReadTags);
        return 0;
    }
    constexpr uint32_t kFloat = TONAL_SAMPLE_FLOAT;
    static const uint32_t kModeFlags[] = {kFloat, 0, TONAL_DSD_RAW, TONAL_DSD_DOP | kFloat, TONAL_DSD_DOP_AA | kFloat};
    const uint32_t flags = TONAL_STREAM_DECODE | kModeFlags[mode];
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                [&](TONAL_File f) { return tonal::dsd::DsdStream::openFile(svc, f, flags, 0); }), size,
                  dsdFuzzReadTags);
    return 0;
}
