/*
 * Serves reads and seeks from a memory block, keeping pos_ at or below size_ so the remaining
 * count in read cannot wrap.
 */
#include "AudioLibrary/mpeg/MpegSource.h"

#include <algorithm>
#include <cstring>

namespace tonal::mpeg {

size_t MemorySource::read(void* dst, size_t bytes) {
    size_t n = std::min(bytes, size_ - pos_);
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return n;
}

bool MemorySource::seek(uint64_t position) {
    if (position > size_) return false;
    pos_ = static_cast<size_t>(position);
    return true;
}

}  // namespace tonal::mpeg
