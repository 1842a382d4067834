#pragma once
// The control socket's messages. A request and an answer are both framed as their length in
// decimal digits (at most 12), a newline, then exactly that many bytes. A request holds one
// command line: printable text, no control characters, at most kMaxRequestBytes.
//
// Pure functions over a byte source; any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tonaric::program {

inline constexpr std::size_t kMaxRequestBytes = 64 * 1024;

// The message with its length line in front.
std::string framedMessage(const std::string& payload);

enum class FrameRead { Ok, Closed, TimedOut, TooLong, Malformed, Failed };

// Where a framed message is read from: fills [into, into + most) with what it has (at least one
// byte) and says how many, 0 at the end of the stream, or kFrameSourceTimedOut or
// kFrameSourceFailed.
using FrameSource = std::function<long(char* into, std::size_t most)>;
inline constexpr long kFrameSourceTimedOut = -1;
inline constexpr long kFrameSourceFailed = -2;

// Reads one framed message. `Closed`: the stream ended before the first byte. A length over
// `maxBytes` is `TooLong` (nothing of the message is read), and `size` tells the length
// announced. The payload grows with what arrives, never ahead of it: an announced length the
// source does not deliver costs no more memory than what it sent.
FrameRead readFramed(const FrameSource& source, std::size_t maxBytes, std::string& payload, std::size_t& size);

// The problem with a command line that cannot be sent, or nothing.
std::optional<std::string> commandProblem(const std::string& command);

}  // namespace tonaric::program
