// Fuzz target over the file-object tag readers and the format probe: arbitrary bytes are opened
// as a memory file with tag scanning (every block found is read through to its documented
// size, so a block shorter than its layout shows up under the address sanitizer), then handed
// to TONAL_StreamCreateFile, whose channel is read, seeked and read again. The input's size picks
// the stream flags, so that whole real files serve as inputs unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AudioLibrary/tonal.h"
#include "AudioLibrary/tonal_addon.h"
#include "AudioLibrary/tonal_testing.h"

namespace {

volatile uint32_t g_sink;

void touch(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += b[i];
    g_sink = g_sink + sum;
}

uint32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Reads a tag block as far as its type says it reaches.
void readBlock(uint32_t type, const char* t) {
    if (!t) return;
    switch (type) {
        case 0: touch(t, 128); break;
        case 1: {
            const auto* h = reinterpret_cast<const uint8_t*>(t);
            touch(t, 10);
            touch(t, ((h[6] & 0x7Fu) << 21 | (h[7] & 0x7Fu) << 14 | (h[8] & 0x7Fu) << 7 | (h[9] & 0x7Fu)) + 10);
            break;
        }
        case 6:
        case 7:
        case 256:
            for (const char* p = t; *p; p += std::strlen(p) + 1) touch(p, std::strlen(p));
            break;
        case 10:
        case 259: touch(t, std::strlen(t)); break;
        case 14: touch(t, 18); break;
        case 257: touch(t, 603); break;
        case 258: touch(t, 2049); break;
        case 260: touch(t, 4 + 24ull * le32(t)); break;
        case 261: touch(t, 36 + 24ull * le32(t + 28) + le32(t + 32)); break;
        default: break;
    }
}

const uint32_t kTypes[] = {0, 1, 6, 7, 10, 14, 256, 257, 258, 259, 260, 261};

template <typename Get>
void readAllBlocks(Get get) {
    for (uint32_t type : kTypes) readBlock(type, get(type));
    for (uint32_t n = 0; n < 4096; ++n) {
        const auto* item = reinterpret_cast<const TONAL_TagBinary*>(get(0x1000 + n));
        if (!item) break;
        touch(item->key, std::strlen(item->key));
        touch(item->data, item->length);
    }
}

bool initialise() {
    TONALX_SetManualRender(1);
    TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    return TONAL_Init(0, 44100, 0) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = initialise();
    if (!ready || size == 0) return 0;
    const size_t mode = size % 8;
    const auto* svc = static_cast<const TONAL_AddonFunctions*>(TONAL_GetConfigPtr(TONAL_CONFIG_AddonFunctions));

    if (TONAL_File f = svc->fileOpen(1, data, 0, size, 0, 1)) {
        readAllBlocks([&](uint32_t type) { return svc->fileGetTags(f, type); });
        std::vector<uint8_t> buf(4096);
        while (svc->fileRead(f, buf.data(), 4096) != 0) {
        }
        svc->fileClose(f);
    }

    uint32_t flags = TONAL_STREAM_DECODE;
    if (mode & 1) flags |= TONAL_SAMPLE_FLOAT;
    if (mode & 2) flags |= TONAL_SAMPLE_MONO;
    if (mode & 4) flags |= TONAL_STREAM_PRESCAN;
    TONAL_Handle h = TONAL_StreamCreateFile(1, data, 0, size, flags);
    if (!h) return 0;
    readAllBlocks([&](uint32_t type) { return TONAL_ChannelGetTags(h, type); });
    std::vector<uint8_t> buf(16384);
    // bounded: a small input cannot legitimately decode to more than this
    uint64_t budget = 64ull << 20;
    for (;;) {
        const uint32_t n = TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
        if (n == 0 || n == 0xFFFFFFFFu || n > budget) break;
        budget -= n;
    }
    const uint64_t length = TONAL_ChannelGetLength(h, TONAL_POS_BYTE);
    if (length != ~0ull && TONAL_ChannelSetPosition(h, length / 2, TONAL_POS_BYTE))
        TONAL_ChannelGetData(h, buf.data(), static_cast<uint32_t>(buf.size()));
    TONAL_StreamFree(h);
    return 0;
}
