// Fuzz target over the FLAC add-on: the input is opened as a FLAC file (native or in Ogg,
// chained Ogg FLAC too) through the add-on's opener as float, 16-bit or 8-bit, or through the
// format probe, and played through; its Vorbis comments, vendor string, cue sheet, pictures and
// application blocks are read as far as each says it reaches. The input's size picks the way
// in, so that whole real files serve as inputs unchanged.
#include "AddonStreamFuzz.h"

#include "AudioLibrary/flac/FlacStream.h"
#include "AudioLibrary/flac/tonal_flac.h"

using namespace tonaric::fuzz;

namespace {

void flacFuzzReadTags(TONAL_Handle h) {
    addonFuzzTouchStringList(TONAL_ChannelGetTags(h, TONAL_TAG_OGG));
    addonFuzzTouchString(TONAL_ChannelGetTags(h, TONAL_TAG_VENDOR));
    if (const auto* cue = reinterpret_cast<const TONAL_FLACCueSheet*>(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_CUE))) {
        addonFuzzTouchString(cue->catalog);
        for (uint32_t t = 0; t < cue->ntracks; ++t) {
            const TONAL_FLACCueTrack& track = cue->tracks[t];
            addonFuzzTouchString(track.isrc);
            addonFuzzTouch(track.indexes, sizeof(TONAL_FLACCueIndex) * track.nindexes);
        }
    }
    for (uint32_t i = 0; i < 1024; ++i) {
        const auto* pic = reinterpret_cast<const TONAL_FLACPicture*>(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_PICTURE + i));
        if (!pic) break;
        addonFuzzTouchString(pic->mime);
        addonFuzzTouchString(pic->desc);
        addonFuzzTouch(pic->data, pic->length);
    }
    for (uint32_t i = 0; i < 1024; ++i) {
        const auto* app =
            reinterpret_cast<const TONAL_FLACApplication*>(TONAL_ChannelGetTags(h, TONAL_TAG_FLAC_APPLICATION + i));
        if (!app) break;
        addonFuzzTouch(app->data, app->length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONALFLACplugin});
    if (!ready || size == 0) return 0;
    const uint32_t mode = static_cast<uint32_t>(size % 4);
    if (mode == 3) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size,
                      flacFuzzReadTags);
        return 0;
    }
    static const uint32_t kModeFlags[] = {TONAL_SAMPLE_FLOAT, 0, TONAL_SAMPLE_8BITS};
    const uint32_t flags = TONAL_STREAM_DECODE | kModeFlags[mode];
    const TONAL_AddonFunctions& svc = addonFuzzServices();
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                [&](TONAL_File f) { return tonal::flac::FlacStream::open(svc, f, flags); }),
                  size, flacFuzzReadTags);
    return 0;
}
