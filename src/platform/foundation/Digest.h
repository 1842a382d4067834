#pragma once
// Message digests, base64 and UUIDs (OpenSSL underneath).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// 32 / 40 lower-case hexadecimal digits of the MD5 / SHA-1 digest of the bytes.
std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
// The raw 16 / 20 digest bytes.
std::vector<std::uint8_t> md5(std::string_view bytes);
std::vector<std::uint8_t> sha1(std::string_view bytes);

// Two lower-case hexadecimal digits per byte, in order.
std::string hexLower(const std::uint8_t* bytes, std::size_t count);

// RFC 4648 base64 with "=" padding and no line breaks.
std::string base64Encode(const void* bytes, std::size_t count);
inline std::string base64Encode(std::string_view s) { return base64Encode(s.data(), s.size()); }
inline std::string base64Encode(const std::vector<std::uint8_t>& d) { return base64Encode(d.data(), d.size()); }
// Nothing when the text is not valid base64. White space is ignored.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// A random (version 4) UUID in upper-case canonical form, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string uuidString();
// Fills the buffer from the system's cryptographic random source.
void randomBytes(void* buffer, std::size_t count);

}  // namespace platform
