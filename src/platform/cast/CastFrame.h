#pragma once
// Frames on the Cast channel: a 4-byte big-endian length, then that many bytes of one encoded
// CastMessage. A frame's body may not exceed 64 KiB; a longer one, or a body that is not a
// valid CastMessage, is a protocol error after which the connection cannot be trusted.
//
// Threads: plain values; one reader per connection, used on one thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/cast/CastMessage.h"

namespace platform::cast {

inline constexpr std::size_t kMaxCastFrameBody = 64 * 1024;

// The framed bytes, or nothing when the encoded message is larger than a frame may be.
std::optional<std::vector<std::uint8_t>> frameCastMessage(const CastMessage& message);

class CastFrameReader {
public:
    // Appends received bytes.
    void feed(const std::uint8_t* data, std::size_t size);

    enum class Result { Message, NeedMore, Error };
    // The next complete message, NeedMore when the buffer holds no complete frame yet, or
    // Error (sticky, with `error()` saying why).
    Result next(CastMessage& out);
    const std::string& error() const { return error_; }
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::string error_;
};

}  // namespace platform::cast
