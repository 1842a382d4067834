// Fuzz target over the platform's decoders as the audio library reaches them: the input is
// opened as an MPEG-4, CAF or ADTS file (an ADTS stream behind junk too) through the platform
// stream's opener as float or 16-bit, or through the format probe (where they are the last
// resort), and played through; the codec record is read. The container is recognised and the
// ADTS frames are read by our own code before FFmpeg's demuxer and decoders see any of it. The
// input's size picks the way in, so that whole real files serve as inputs unchanged.
#include "AddonStreamFuzz.h"

#include "AudioLibrary/platform/PlatformStream.h"

using namespace tonaric::fuzz;

namespace {

void platformFuzzReadTags(TONAL_Handle h) {
    if (const auto* codec = reinterpret_cast<const TONAL_TagCaCodec*>(TONAL_ChannelGetTags(h, TONAL_TAG_CA_CODEC)))
        addonFuzzTouchString(codec->name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({});
    if (!ready || size == 0) return 0;
    const uint32_t mode = static_cast<uint32_t>(size % 3);
    if (mode == 2) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size,
                      platformFuzzReadTags);
        return 0;
    }
    const uint32_t flags = TONAL_STREAM_DECODE | (mode == 0 ? TONAL_SAMPLE_FLOAT : 0);
    const TONAL_AddonFunctions& svc = addonFuzzServices();
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                [&](TONAL_File f) { return tonal::platformdec::PlatformStream::open(svc, f, flags); }),
                  size, platformFuzzReadTags);
    return 0;
}
