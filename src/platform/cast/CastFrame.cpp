/*
 * Turns messages into length-prefixed frames and cuts a received byte stream back into messages.
 * The reader collects bytes with feed, in pieces of whatever size, and the caller then repeats
 * next until it stops returning Message. After an Error, feed ignores further bytes and next
 * repeats the error.
 */
#include "platform/cast/CastFrame.h"

namespace platform::cast {

std::optional<std::vector<std::uint8_t>> frameCastMessage(const CastMessage& message) {
    std::vector<std::uint8_t> body = encodeCastMessage(message);
    if (body.size() > kMaxCastFrameBody) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 4);
    const auto n = static_cast<std::uint32_t>(body.size());
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void CastFrameReader::feed(const std::uint8_t* data, std::size_t size) {
    if (!error_.empty()) return;
    if (start_ > 0 && start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

CastFrameReader::Result CastFrameReader::next(CastMessage& out) {
    if (!error_.empty()) return Result::Error;
    const std::size_t avail = buffer_.size() - start_;
    if (avail < 4) return Result::NeedMore;
    const std::uint8_t* p = buffer_.data() + start_;
    // The length is big-endian: bytes 00 00 01 02 give 258.
    const std::uint32_t len = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                              (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
    if (len > kMaxCastFrameBody) {
        error_ = "frame of " + std::to_string(len) + " bytes is over the 64 KiB limit";
        return Result::Error;
    }
    // avail is at least 4 here, so the subtraction cannot wrap.
    if (avail - 4 < len) return Result::NeedMore;
    std::string why;
    auto message = decodeCastMessage({p + 4, len}, &why);
    if (!message) {
        error_ = "malformed frame: " + why;
        return Result::Error;
    }
    start_ += 4 + len;
    // Consumed bytes are dropped only once they pass 64 KiB and outnumber the unread ones, so an
    // erase moves fewer bytes than it frees.
    if (start_ > 64 * 1024 && start_ * 2 > buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    out = std::move(*message);
    return Result::Message;
}

}  // namespace platform::cast
