/*
 * Gathers partial reads into one and works out where the audio starts and how long it is, from
 * positions that may be unknown.
 */
#include "AudioLibrary/addon/AddonFile.h"

namespace tonal::addon {

uint32_t AddonFile::readFully(void* buffer, uint32_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < length) {
        uint32_t n = read(out + done, length - done);
        if (n == 0 || n == 0xFFFFFFFFu) break;
        done += n;
    }
    return done;
}

uint64_t AddonFile::startOffset() const {
    uint64_t s = mode(3);
    return s == ~0ull ? 0 : s;
}

uint64_t AddonFile::length() const {
    uint64_t whole = mode(2);
    if (whole == ~0ull || whole == 0) return 0;
    uint64_t start = startOffset();
    // With 1000 from mode 2 and a start of 128, this gives 872.
    return whole > start ? whole - start : 0;
}

}  // namespace tonal::addon
