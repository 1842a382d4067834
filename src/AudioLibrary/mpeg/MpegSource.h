#pragma once
// The byte source an MPEG decoder reads: the audio library's file object seen through a
// narrow interface, so the decoder does not depend on how the bytes arrive.
#include <cstddef>
#include <cstdint>

namespace tonal::mpeg {

class MpegSource {
public:
    virtual ~MpegSource() = default;
    // Reads up to `bytes` at the current position; fewer (or 0) at the end of the data.
    virtual size_t read(void* dst, size_t bytes) = 0;
    // Absolute position; false when the source cannot go there.
    virtual bool seek(uint64_t position) = 0;
    // Total length in bytes, 0 when not known (a stream).
    virtual uint64_t length() = 0;
    virtual bool isNetwork() const { return false; }
    // A network buffer kept as a ring (older data is dropped).
    virtual bool isRing() const { return false; }
    // Whether the last read came back short only because the data has not arrived yet (a
    // download still running): the decoder then waits instead of taking it for the end.
    virtual bool waiting() const { return false; }
    // Whether `position` can be read without waiting (network buffers: already downloaded).
    virtual bool canReach(uint64_t position) {
        uint64_t n = length();
        return n == 0 || position < n;
    }
};

// A source over a memory block; used by tests, the fuzz target and memory streams.
class MemorySource final : public MpegSource {
public:
    MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    size_t read(void* dst, size_t bytes) override;
    bool seek(uint64_t position) override;
    uint64_t length() override { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace tonal::mpeg
