#pragma once
// AES-256-GCM sealing of one buffer with OpenSSL. A sealed buffer is nonce (12 bytes),
// ciphertext, tag (16 bytes); the associated data is authenticated but not stored.

#include <optional>
#include <string>
#include <string_view>

namespace platform::security_detail {

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;

// Cryptographically random bytes; nothing when the system's generator fails.
std::optional<std::string> randomBytes(std::size_t count);

// Encrypts with a fresh random nonce. Nothing when OpenSSL fails.
std::optional<std::string> sealAesGcm(std::string_view key, std::string_view plain, std::string_view associated);
// Decrypts and checks the tag; nothing when the data was altered or the key is another.
std::optional<std::string> openAesGcm(std::string_view key, std::string_view sealed, std::string_view associated);

// Overwrites a buffer that held secret material before it is released.
void wipe(std::string& buffer);

}  // namespace platform::security_detail
