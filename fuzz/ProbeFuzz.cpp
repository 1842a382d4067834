// Fuzz target over the file-object tag readers and the format probe: arbitrary bytes are opened
// as a memory file with tag scanning (every block found is read through to its documented
// size, so a block shorter than its layout shows up under the address sanitizer), then handed
// to TONAL_StreamCreateFile, whose channel is read, seeked and read again. The input's size picks
// the stream flags, so that whole real files serve as inputs unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AddonStreamFuzz.h"

namespace {

using tonaric::fuzz::addonFuzzTouch;

uint32_t le32(const char* p) {
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// Reads a tag block as far as its type says it reaches.
void readBlock(uint32_t type, const char* t) {
    if (!t) return;
    switch (type) {
        case 0: addonFuzzTouch(t, 128); break;
        case 1: tonaric::fuzz::addonFuzzTouchId3v2(t); break;
        case 6:
        case 7:
        case 256:
            for (const char* p = t; *p; p += std::strlen(p) + 1) addonFuzzTouch(p, std::strlen(p));
            break;
        case 10:
        case 259: addonFuzzTouch(t, std::strlen(t)); break;
        case 14: addonFuzzTouch(t, 18); break;
        case 257: addonFuzzTouch(t, 603); break;
        case 258: addonFuzzTouch(t, 2049); break;
        case 260: addonFuzzTouch(t, 4 + 24ull * le32(t)); break;
        case 261: addonFuzzTouch(t, 36 + 24ull * le32(t + 28) + le32(t + 32)); break;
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
        addonFuzzTouch(item->key, std::strlen(item->key));
        addonFuzzTouch(item->data, item->length);
    }
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = tonaric::fuzz::addonFuzzStart({});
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
    tonaric::fuzz::addonFuzzPlay(TONAL_StreamCreateFile(1, data, 0, size, flags), size, [](TONAL_Handle h) {
        readAllBlocks([&](uint32_t type) { return TONAL_ChannelGetTags(h, type); });
    });
    return 0;
}
