/*
 * Reads a source ahead of its consumer through a ring shared by two threads under one mutex. run()
 * fills the ring on its own thread; read() copies out of it, or restarts it at another offset. The
 * byte at file offset p sits at index p % size_, so both sides find their place from the offset
 * alone. Two events carry the hand-over: consumed_ tells the thread to look for work, available_
 * tells the decoder that a source read has finished. start() must succeed before read() is used,
 * since only run() fills the ring.
 */
#include "AudioLibrary/core/AsyncReader.h"

#include <algorithm>
#include <cstring>

namespace tonal {

namespace {
// The decoder wakes the reader once it has used this much of the ring's head.
constexpr uint64_t kWakeAfter = 4096;
}  // namespace

AsyncReader::AsyncReader(SourceFile::Source& source, uint32_t ringBytes, std::atomic<uint64_t>& knownLength)
    : source_(source), length_(knownLength), ring_(ringBytes), size_(ringBytes) {}

AsyncReader::~AsyncReader() {
    // Set before the events are destroyed, so a loop woken by that finds it true. The join then
    // lets a source read still in progress finish before the members it uses go away.
    closing_ = true;
    consumed_.destroy();  // wakes the thread
    available_.destroy();
    if (thread_.joinable()) thread_.join();
}

bool AsyncReader::start() {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        return false;
    }
    return true;
}

void AsyncReader::markClosing() {
    closing_ = true;
    available_.signal();
}

uint64_t AsyncReader::ahead(uint64_t abs) const {
    std::lock_guard lk(m_);
    const uint64_t end = ringStart_ + bytes_;
    return end > abs ? end - abs : 0;
}

void AsyncReader::run() {
    std::vector<uint8_t> chunkBuffer(std::min<uint32_t>(16384, size_));
    uint64_t rawPos = 0;
    bool rawKnown = false;
    std::unique_lock lk(m_);
    while (!closing_) {
        bool readOn = false;
        if (!ended_) {
            const uint64_t consumed = readPos_ - ringStart_;
            const uint64_t ahead = bytes_ - consumed;
            // The chunk grows with the lead: 4096 bytes while less than 32768 are ahead, 8192
            // below 65536, then 16384, so a decoder that has run dry gets its first bytes soon.
            uint32_t chunk = ahead < 65536 ? 4096u << (ahead / 32768) : 16384u;
            chunk = std::min(chunk, size_);
            bool room = size_ - bytes_ >= chunk;
            // Only bytes the decoder has already passed are given up, so making room cannot
            // overwrite unread data.
            if (!room && consumed >= chunk) {
                ringStart_ += chunk;
                bytes_ -= chunk;
                room = true;
            }
            if (room) {
                const uint64_t at = ringStart_ + bytes_;
                const uint32_t phys = static_cast<uint32_t>(at % size_);
                // Stops at the ring's physical end: with size_ 65536 and at 131000, phys is 65464
                // and at most 72 bytes are read; the next pass starts at index 0.
                const uint32_t want = std::min(chunk, size_ - phys);
                const uint64_t generation = generation_;
                lk.unlock();
                // the source is read without the lock: the decoder copies what is there meanwhile
                uint32_t got = 0;
                if (!rawKnown || rawPos != at) {
                    rawKnown = source_.seek(at);
                    rawPos = at;
                }
                if (rawKnown) {
                    got = source_.read(chunkBuffer.data(), want);
                    if (got != 0xFFFFFFFFu) rawPos += got;
                    else rawKnown = false;
                }
                uint64_t grown = 0;
                if ((got == 0 || !rawKnown) && !closing_) grown = source_.length();  // the file may be growing
                lk.lock();
                if (generation != generation_) continue;  // the decoder moved elsewhere: read there
                if (got == 0xFFFFFFFFu) {
                    ended_ = true;
                    length_ = at;  // the file ends where the ring's data ends
                    lastResult_ = 0;
                } else if (got == 0) {
                    if (grown > length_) length_ = grown;
                    lastResult_ = 0;
                } else {
                    std::memcpy(ring_.data() + phys, chunkBuffer.data(), got);
                    bytes_ += got;
                    if (at + got > length_) length_ = at + got;
                    lastResult_ = got;
                    readOn = got == want;
                }
                available_.signal();
            }
        }
        if (readOn) continue;
        lk.unlock();
        if (consumed_.wait(-1) != 0) return;
        lk.lock();
    }
}

uint32_t AsyncReader::read(uint64_t abs, void* buffer, uint32_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t copied = 0;
    std::unique_lock lk(m_);
    // An offset exactly at the end of the data still counts as inside, because the thread's next
    // read lands there.
    if (abs < ringStart_ || abs > ringStart_ + bytes_) {
        // a jump outside the ring: start it over at the new place
        ringStart_ = abs;
        bytes_ = 0;
        ended_ = false;
        ++generation_;
    }
    readPos_ = abs;
    // Back to pending, or a 0 left by an earlier read would end this one before the thread has
    // tried again.
    lastResult_ = -1;
    while (!closing_) {
        const uint64_t available = ringStart_ + bytes_ - readPos_;
        if (available) {
            const uint32_t phys = static_cast<uint32_t>(readPos_ % size_);
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({length - copied, available, size_ - phys}));
            std::memcpy(out + copied, ring_.data() + phys, n);
            copied += n;
            readPos_ += n;
            if (readPos_ - ringStart_ >= kWakeAfter) consumed_.signal();
            if (copied < length && ringStart_ + bytes_ > readPos_) continue;  // wrapped: copy the rest
        }
        // A known length of 0 means not known and does not stop the read.
        const uint64_t known = length_;
        if (copied == length || (known && readPos_ >= known)) break;
        if (lastResult_ == 0 || ended_) break;  // nothing more has come
        consumed_.signal();
        lk.unlock();
        const int w = available_.wait(-1);
        lk.lock();
        if (w < 0) break;
    }
    return copied;
}

}  // namespace tonal
