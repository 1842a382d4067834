#pragma once
// Minimal strict UTF-8 decoding and encoding for the byte-level work of parsers and encoders.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::utf8 {

// Decodes the code point at text[i] and advances i. False (i unchanged) on an invalid,
// overlong or truncated sequence, or an encoded surrogate.
bool next(std::string_view text, std::size_t& i, char32_t& codePoint);
void append(std::string& out, char32_t codePoint);
bool isValid(std::string_view text);
// Invalid sequences replaced by U+FFFD, one per offending byte.
std::string repaired(std::string_view text);
// ISO 8859-1 bytes as UTF-8.
std::string fromLatin1(std::string_view bytes);
// UTF-16 bytes as UTF-8. Without a given byte order a leading byte-order mark decides (and is
// dropped), else little-endian. Unpaired surrogates become U+FFFD; an odd last byte is dropped.
std::string fromUtf16(std::string_view bytes, std::optional<bool> bigEndian = std::nullopt);

}  // namespace platform::utf8
