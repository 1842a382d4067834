// Fuzz target over the MPEG audio decoder: open, decode to the end, seek and decode again,
// and the probe's scan, on arbitrary bytes. The first byte picks the creation flags.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioLibrary/mpeg/MpegDecoder.h"
#include "AudioLibrary/mpeg/MpegScan.h"
#include "AudioLibrary/mpeg/MpegSource.h"

using namespace tonal::mpeg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;

    MemorySource scanSource(data, size);
    (void)scanForMpegStream(scanSource, 0, 4000);

    uint32_t flags = 0;
    if (mode & 1) flags |= kCreateMono;
    if (mode & 2) flags |= kCreateFloat;
    if (mode & 4) flags |= kCreateIgnoreDelay;
    if (mode & 8) flags |= kCreatePrescan;
    MpegOpenOptions options;
    options.flags = flags;
    options.mpegFlags = (mode >> 4) & 3;
    MemorySource source(data, size);
    auto decoder = MpegDecoder::open(source, 0, options);
    if (!decoder) return 0;

    std::vector<uint8_t> buffer(4608 * 4);
    // Bounded: a small input cannot legitimately produce more than this.
    uint64_t budget = 64ull * 1024 * 1024;
    for (;;) {
        uint32_t got = decoder->read(buffer.data(), static_cast<uint32_t>(buffer.size())) & ~kMpegEndFlag;
        if (got == 0 || got > budget) break;
        budget -= got;
    }
    const uint64_t length = decoder->info().lengthBytes;
    const uint32_t seekModes[3] = {0, kSeekNoPreroll, kSeekScan};
    for (uint32_t m : seekModes) {
        if (decoder->seek(length / 2, m)) decoder->read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    decoder->seek(length + 1000);
    return 0;
}
