/*
 * Finds frames in a sliding window over the source. next() tests the four bytes at readPos_, and
 * either returns a whole frame or moves on one byte; ensure() refills the window and skipBytes()
 * jumps over tags. windowStart_ + readPos_ is the absolute offset throughout, so reset() must put
 * window and source at the same place before reading starts.
 */
#include "AudioLibrary/mpeg/MpegFrameReader.h"
#include "AudioLibrary/core/ByteOrder.h"

#include <cstring>

namespace tonal::mpeg {
namespace {

constexpr size_t kWindowBytes = 32768;
// Zeros after the last data, so that a bit reader looking ahead past the final frame sees no
// leftovers.
constexpr size_t kGuardBytes = 16;

}  // namespace

FrameReader::FrameReader(MpegSource& source) : source_(source), window_(kWindowBytes + kGuardBytes, 0) {}

// The lock, junk limit and counting mode survive a reset; a pending confirmation does not.
bool FrameReader::reset(uint64_t position) {
    readPos_ = filled_ = 0;
    windowStart_ = position;
    eof_ = false;
    junk_ = 0;
    junkLimitHit_ = false;
    confirmNext_ = false;
    return source_.seek(position);
}

// Moving the unread bytes to the front invalidates pointers into the window, so callers take
// theirs afterwards. `bytes` must not exceed kWindowBytes, as a full window leaves no room to
// read.
bool FrameReader::ensure(size_t bytes) {
    if (filled_ - readPos_ >= bytes) return true;
    if (eof_) return false;
    if (readPos_ > 0) {
        std::memmove(window_.data(), window_.data() + readPos_, filled_ - readPos_);
        windowStart_ += readPos_;
        filled_ -= readPos_;
        readPos_ = 0;
    }
    while (filled_ < bytes) {
        size_t got = source_.read(window_.data() + filled_, kWindowBytes - filled_);
        if (got == 0) {
            if (source_.waiting()) stalled_ = true;  // more is coming: try again later
            else eof_ = true;
            break;
        }
        filled_ += got;
    }
    std::memset(window_.data() + filled_, 0, kGuardBytes);
    return filled_ - readPos_ >= bytes;
}

void FrameReader::skipBytes(uint64_t bytes) {
    uint64_t inWindow = filled_ - readPos_;
    if (bytes <= inWindow) {
        readPos_ += static_cast<size_t>(bytes);
        return;
    }
    // Must be computed before the window is emptied, because position() depends on readPos_.
    uint64_t target = position() + bytes;
    readPos_ = filled_ = 0;
    windowStart_ = target;
    if (!source_.seek(target)) eof_ = true;
}

const uint8_t* FrameReader::next(FrameHeader& header, uint64_t& position) {
    stalled_ = false;
    for (;;) {
        if (!ensure(4)) return nullptr;
        uint32_t w = be32(window_.data() + readPos_);
        if ((w >> 8) == 0x494433u) {  // "ID3": a tag inside the stream, not junk
            if (!ensure(10)) return nullptr;
            const uint8_t* p = window_.data() + readPos_;
            // The size has seven bits per byte and leaves out the 10-byte tag header: 00 00 02 01
            // means 257, so 267 bytes are skipped.
            uint64_t size = (uint64_t{p[6] & 0x7Fu} << 21) | (uint64_t{p[7] & 0x7Fu} << 14) |
                            (uint64_t{p[8] & 0x7Fu} << 7) | (p[9] & 0x7Fu);
            skipBytes(size + 10);
            continue;
        }
        FrameHeader h;
        bool candidate = locked_ ? matchesLocked(w, locked_) : w >= 0xFFE00000u;
        if (candidate && parseHeader(w, h)) {
            bool accept = true;
            // Frames that follow each other directly skip this check.
            if (locked_ && !probe_ && (junk_ > 0 || confirmNext_)) {
                // After junk a header must be followed by another one of the stream,
                // unless the data ends before that can be checked.
                if (ensure(static_cast<size_t>(h.frameBytes) + 4)) {
                    uint32_t following = be32(window_.data() + readPos_ + h.frameBytes);
                    FrameHeader f;
                    accept = matchesLocked(following, locked_) && parseHeader(following, f);
                } else if (stalled_) {
                    return nullptr;
                }
            }
            if (accept) {
                if (!ensure(static_cast<size_t>(h.frameBytes))) return nullptr;  // cut-off last frame
                junk_ = 0;
                confirmNext_ = false;
                header = h;
                position = windowStart_ + readPos_;
                const uint8_t* frame = window_.data() + readPos_;
                readPos_ += static_cast<size_t>(h.frameBytes);
                return frame;
            }
        }
        // Words of zero are not counted, so long zero padding between frames does not reach the
        // limit.
        if (w != 0 && countJunk_) {
            if (++junk_ >= junkLimit_) {
                junkLimitHit_ = true;
                return nullptr;
            }
        }
        ++readPos_;
    }
}

}  // namespace tonal::mpeg
