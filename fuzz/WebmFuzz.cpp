// Fuzz target over the WebM add-on: the input is opened as a WebM or Matroska file through the
// format probe, its first audio track's packets re-wrapped (Ogg pages for Vorbis and Opus, ADTS
// headers for AAC, others as they are) into the inner channel that decodes them, and played
// through in float, 16-bit or 8-bit; the file's and the track's tags and the track attributes
// are read. The input's size picks the flags, so that whole real files serve as inputs
// unchanged.
#include "AddonStreamFuzz.h"

#include "AudioLibrary/webm/tonal_webm.h"

using namespace tonaric::fuzz;

namespace {

void webmFuzzReadTags(TONAL_Handle h) {
    addonFuzzTouchStringList(TONAL_ChannelGetTags(h, TONAL_TAG_WEBM));
    addonFuzzTouchStringList(TONAL_ChannelGetTags(h, TONAL_TAG_WEBM_TRACK));
    float value = 0;
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_WEBM_TRACK, &value);
    TONAL_ChannelGetAttribute(h, TONAL_ATTRIB_WEBM_TRACKS, &value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({&TONALWEBMplugin});
    if (!ready || size == 0) return 0;
    static const uint32_t kModeFlags[] = {TONAL_SAMPLE_FLOAT, 0, TONAL_SAMPLE_8BITS};
    addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | kModeFlags[size % 3]), size, webmFuzzReadTags);
    return 0;
}
