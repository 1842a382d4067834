// Fuzz target over the platform's decoders as the audio library reaches them: the input is
// opened as an MPEG-4, CAF or ADTS file (an ADTS stream behind junk too) through the platform
// stream's opener as float or 16-bit, or through the format probe (where they are the last
// resort), and played through; the codec record is read. The container is recognised and the
// ADTS frames are read by our own code before FFmpeg's demuxer and decoders see any of it. The
// input's size picks the way in, so that whole real files serve as inputs unchanged; one way
// in is a stream whose length is not known (as an HLS stream's segments reach the decoders),
// where no demuxer can hold a box's size against the file's. A first box that has a demuxer
// reserve far more than the input could hold fails the input's heap budget.
#include "AddonStreamFuzz.h"
#include "InputBudget.h"

#include "AudioLibrary/platform/PlatformStream.h"

#include <algorithm>
#include <cstring>

using namespace tonaric::fuzz;

namespace {

void platformFuzzReadTags(TONAL_Handle h) {
    if (const auto* codec = reinterpret_cast<const TONAL_TagCaCodec*>(TONAL_ChannelGetTags(h, TONAL_TAG_CA_CODEC)))
        addonFuzzTouchString(codec->name);
}

}  // namespace

namespace {

// What FFmpeg may take at once, then as much again as the input's bytes. FFmpeg reads some
// boxes whole on the size they state (a 1.5 KB file of a box claiming 150 MB took that much);
// the program bounds it by capping FFmpeg's single allocation at 256 MB when it loads it
// (kFfmpegMaxAllocation, near the largest index a real audiobook of a day and more needs), so
// the budget flags what goes past that cap.
constexpr InputBudget kPlatformBudget{288ll << 20, 64, 0, 0};

// The input as a stream of unknown length, read front to back.
struct UnsizedInput {
    const uint8_t* data;
    size_t size, at = 0;
    static void close(void*) {}
    static uint64_t length(void*) { return 0; }
    static uint32_t read(void* buffer, uint32_t length, void* user) {
        auto* in = static_cast<UnsizedInput*>(user);
        const auto n = static_cast<uint32_t>(std::min<size_t>(length, in->size - in->at));
        std::memcpy(buffer, in->data + in->at, n);
        in->at += n;
        return n;
    }
};

void platformFuzzRead(const uint8_t* data, size_t size) {
    const uint32_t mode = static_cast<uint32_t>(size % 4);
    if (mode == 2) {
        addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT), size,
                      platformFuzzReadTags);
        return;
    }
    if (mode == 3) {
        static const TONAL_FileProcs procs = {&UnsizedInput::close, &UnsizedInput::length, &UnsizedInput::read, nullptr};
        UnsizedInput input{data, size};
        addonFuzzPlay(TONAL_StreamCreateFileUser(1, TONAL_STREAM_DECODE, &procs, &input), size, platformFuzzReadTags);
        return;
    }
    const uint32_t flags = TONAL_STREAM_DECODE | (mode == 0 ? TONAL_SAMPLE_FLOAT : 0);
    const TONAL_AddonFunctions& svc = addonFuzzServices();
    addonFuzzPlay(addonFuzzOpen(addonFuzzFile(data, size),
                                [&](TONAL_File f) { return tonal::platformdec::PlatformStream::open(svc, f, flags); }),
                  size, platformFuzzReadTags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = addonFuzzStart({});
    if (!ready || size == 0) return 0;
    withinInputBudget("a file for the platform's decoders", size, kPlatformBudget, [&] { platformFuzzRead(data, size); });
    return 0;
}
