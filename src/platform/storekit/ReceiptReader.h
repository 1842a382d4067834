#pragma once
// Reads the app's receipt: a DER PKCS#7 signed-data container whose signature must lead,
// through the certificates it carries, to the one configured root certificate; its content
// an ASN.1 SET of (type INTEGER, version INTEGER, value OCTET STRING) records. Read are the
// bundle identifier (2), the application version (3), an opaque value (4), a SHA-1 hash (5)
// and the original application version (19); the SHA-1 of this installation's identifier,
// the opaque value and the bundle identifier's bytes must equal the hash, and the bundle
// identifier must be the app's. The file is untrusted: it is read with OpenSSL's DER
// decoders only, never beyond 1 MiB, and any failure means there is no receipt.
//
// Threads: any; nothing is shared.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/storekit/PurchaseLayer.h"

namespace platform::storekit {

inline constexpr std::size_t kMaxReceiptBytes = 1024 * 1024;

struct ReceiptCheck {
    std::string rootCertificatePem;                // the one trusted root (PEM or DER)
    std::string bundleIdentifier;                  // the app's own
    std::vector<std::uint8_t> installationIdentifier;
};

// The receipt in `der`, or nothing with *why saying what did not check out.
std::optional<AppReceipt> parseAppReceipt(std::string_view der, const ReceiptCheck& check, std::string* why = nullptr);
// The same for the receipt file and the root certificate file.
std::optional<AppReceipt> readAppReceipt(const std::filesystem::path& receiptFile,
                                         const std::filesystem::path& rootCertificateFile,
                                         const std::string& bundleIdentifier,
                                         const std::vector<std::uint8_t>& installationIdentifier,
                                         std::string* why = nullptr);

// This installation's identifier: 16 random bytes kept as 32 hex digits in `file`, made on
// first use. Nothing (with *error) when the file cannot be read or written or holds something
// else; a damaged file is left for the user to look at, not replaced.
std::optional<std::vector<std::uint8_t>> installationIdentifier(const std::filesystem::path& file,
                                                                Error* error = nullptr);

}  // namespace platform::storekit
