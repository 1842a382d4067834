/*
 * Builds and parses length-prefixed messages without touching a socket: the reader pulls bytes
 * from a caller's source, first the length digit by digit, then the payload in pieces. A stream
 * that ends before the first digit is Closed; one that ends later is Malformed.
 */
#include "ControlFraming.h"

#include <algorithm>

namespace tonaric::program {

std::string framedMessage(const std::string& payload) { return std::to_string(payload.size()) + "\n" + payload; }

FrameRead readFramed(const FrameSource& source, std::size_t maxBytes, std::string& payload, std::size_t& size) {
    payload.clear();
    size = 0;
    std::size_t digits = 0;
    while (true) {
        char c;
        const long n = source(&c, 1);
        if (n == kFrameSourceTimedOut) return FrameRead::TimedOut;
        if (n < 0) return FrameRead::Failed;
        if (n == 0) return digits == 0 ? FrameRead::Closed : FrameRead::Malformed;
        if (c == '\n' && digits > 0) break;
        // A thirteenth digit is refused, which keeps size below 10^12, well within a 64-bit
        // size_t.
        if (c < '0' || c > '9' || digits == 12) return FrameRead::Malformed;
        // For "42" size goes 0, 4, 42.
        size = size * 10 + static_cast<std::size_t>(c - '0');
        ++digits;
    }
    if (size > maxBytes) return FrameRead::TooLong;
    // Read in pieces: the length is the peer's word, the bytes are what it really sent.
    constexpr std::size_t kPiece = 64 * 1024;
    while (payload.size() < size) {
        const std::size_t at = payload.size();
        // A message of 150000 bytes grows by at most 65536, 65536 and 18928; short reads only add
        // more rounds.
        payload.resize(at + std::min(kPiece, size - at));
        const long n = source(payload.data() + at, payload.size() - at);
        payload.resize(at + static_cast<std::size_t>(std::max(n, 0L)));  // what did arrive
        if (n == kFrameSourceTimedOut) return FrameRead::TimedOut;
        if (n < 0) return FrameRead::Failed;
        if (n == 0) return FrameRead::Malformed;
    }
    return FrameRead::Ok;
}

std::optional<std::string> commandProblem(const std::string& command) {
    if (command.size() > kMaxRequestBytes)
        return "the command is longer than " + std::to_string(kMaxRequestBytes) + " bytes";
    // Unsigned, so that UTF-8 bytes from 0x80 up pass instead of comparing as negative numbers
    // below 0x20.
    for (const unsigned char c : command)
        if (c < 0x20 || c == 0x7f) return "a command cannot hold control characters (line breaks, carriage returns, tabs, ...)";
    return std::nullopt;
}

}  // namespace tonaric::program
