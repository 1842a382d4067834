/*
 * Turns a signed app receipt into an AppReceipt once its signature, hash and bundle identifier
 * have checked out, and keeps the random identifier of an installation in a small hex file.
 * readAppReceipt loads the receipt and the root certificate and hands their bytes to
 * parseAppReceipt, which works in a fixed order: container, signature, records, hash, texts. The
 * records are read from the bytes the signature check writes out, so nothing is taken from content
 * that was not verified first. Refusals on that path go through receiptFailure, which also empties
 * OpenSSL's error queue; installationIdentifier stands apart and reports through Error.
 */
#include "platform/storekit/ReceiptReader.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>

#include "platform/foundation/Files.h"
#include "platform/foundation/Value.h"

namespace platform::storekit {

namespace {

// Owners of the OpenSSL objects the reader makes.
struct ReceiptBioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct ReceiptPkcs7Free {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
struct ReceiptX509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct ReceiptStoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ReceiptAnyStackFree {
    // pop_free releases the elements together with the stack; freeing the stack alone would leak
    // each decoded value.
    void operator()(STACK_OF(ASN1_TYPE) * s) const { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
};
struct ReceiptTypeFree {
    void operator()(ASN1_TYPE* t) const { ASN1_TYPE_free(t); }
};
using ReceiptBio = std::unique_ptr<BIO, ReceiptBioFree>;
using ReceiptAnyStack = std::unique_ptr<STACK_OF(ASN1_TYPE), ReceiptAnyStackFree>;

// The record types that are kept; receiptRecords skips others. parseAppReceipt insists on the
// first four, while type 19 may be absent.
enum ReceiptField : std::int64_t {
    kReceiptBundleId = 2,
    kReceiptAppVersion = 3,
    kReceiptOpaque = 4,
    kReceiptHash = 5,
    kReceiptOriginalAppVersion = 19,
};

// Returns the empty result itself, so a caller can refuse in one return statement. A null `why`
// drops the reason, but the error queue is emptied all the same.
std::optional<AppReceipt> receiptFailure(std::string* why, std::string reason) {
    // What OpenSSL noted on the way belongs to this failure only.
    if (unsigned long code = ERR_peek_last_error()) {
        // ERR_error_string_n cuts a longer message to the buffer and terminates it.
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reason += " (" + std::string(text) + ")";
    }
    // The queue belongs to the thread and outlives this call. An entry left here could be quoted
    // by a later failure that has nothing to do with OpenSSL, such as a missing receipt file.
    ERR_clear_error();
    if (why) *why = std::move(reason);
    return std::nullopt;
}

// Tries the bytes as PEM, then as DER, and gives null when neither can be decoded.
std::unique_ptr<X509, ReceiptX509Free> receiptRoot(const std::string& certificate) {
    ReceiptBio pem(BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size())));
    if (!pem) return nullptr;
    if (X509* x = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) return std::unique_ptr<X509, ReceiptX509Free>(x);
    // The failed PEM attempt has queued an error. If DER then succeeds, that entry would otherwise
    // turn up in the reason of a later failure, such as a hash mismatch.
    ERR_clear_error();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(certificate.data());
    return std::unique_ptr<X509, ReceiptX509Free>(d2i_X509(nullptr, &p, static_cast<long>(certificate.size())));
}

// The text of a value that holds a DER UTF8String (or IA5String).
std::optional<std::string> receiptText(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ASN1_TYPE, ReceiptTypeFree> t(d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(der.size())));
    // The decoder moves p past what it consumed, so p short of the end means extra bytes. The
    // bytes 0C 01 41 are the text "A"; with one more byte behind them p stops at 3 of 4 and the
    // value is refused.
    if (!t || p != reinterpret_cast<const unsigned char*>(der.data() + der.size())) return std::nullopt;
    if (t->type != V_ASN1_UTF8STRING && t->type != V_ASN1_IA5STRING) return std::nullopt;
    const ASN1_STRING* s = t->value.asn1_string;
    // The length comes from the ASN.1 string, not from a terminator, so a zero byte inside the
    // text is kept and counts when the bundle identifiers are compared.
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<std::size_t>(ASN1_STRING_length(s)));
}

std::string receiptStringBytes(const ASN1_STRING* s) {
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// The records of the signed content, by type; types read more than once are refused.
bool receiptRecords(const std::string& content, std::map<std::int64_t, std::string>& records, std::string& reason) {
    // Only types listed here reach the map, so a new ReceiptField has to be added here as well
    // before parseAppReceipt can find it.
    static const std::int64_t wanted[] = {kReceiptBundleId, kReceiptAppVersion, kReceiptOpaque, kReceiptHash,
                                          kReceiptOriginalAppVersion};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(content.data());
    const unsigned char* end = p + content.size();
    ReceiptAnyStack set(d2i_ASN1_SET_ANY(nullptr, &p, static_cast<long>(content.size())));
    if (!set || p != end) {
        reason = "its content is not an ASN.1 SET";
        return false;
    }
    for (int i = 0; i < sk_ASN1_TYPE_num(set.get()); ++i) {
        const ASN1_TYPE* item = sk_ASN1_TYPE_value(set.get(), i);
        if (item->type != V_ASN1_SEQUENCE) {
            reason = "record " + std::to_string(i) + " is not a SEQUENCE";
            return false;
        }
        const ASN1_STRING* seq = item->value.sequence;
        // For a SEQUENCE, OpenSSL keeps the whole encoding in the ASN1_TYPE, tag and length
        // included, which is why it can be decoded again as a SEQUENCE here.
        const unsigned char* q = ASN1_STRING_get0_data(seq);
        const unsigned char* qend = q + ASN1_STRING_length(seq);
        ReceiptAnyStack fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &q, ASN1_STRING_length(seq)));
        if (!fields || q != qend || sk_ASN1_TYPE_num(fields.get()) != 3) {
            reason = "record " + std::to_string(i) + " is not a (type, version, value) SEQUENCE";
            return false;
        }
        const ASN1_TYPE* type = sk_ASN1_TYPE_value(fields.get(), 0);
        const ASN1_TYPE* version = sk_ASN1_TYPE_value(fields.get(), 1);
        const ASN1_TYPE* value = sk_ASN1_TYPE_value(fields.get(), 2);
        std::int64_t typeNumber = 0;
        // The types are tested before the union is read: the conversion at the end runs only when
        // the first field is known to be an INTEGER. It fails for a number that does not fit 64
        // bits.
        if (type->type != V_ASN1_INTEGER || version->type != V_ASN1_INTEGER || value->type != V_ASN1_OCTET_STRING ||
            ASN1_INTEGER_get_int64(&typeNumber, type->value.integer) != 1) {
            reason = "record " + std::to_string(i) + " does not hold INTEGER, INTEGER, OCTET STRING";
            return false;
        }
        // This comes after the shape checks, so a malformed record of an unknown type still
        // refuses the receipt, while well-formed unknown types may be present and may repeat.
        if (std::find(std::begin(wanted), std::end(wanted), typeNumber) == std::end(wanted)) continue;
        // emplace leaves an existing entry alone and reports false, so a second bundle identifier,
        // for example, neither replaces the first nor goes unnoticed.
        if (!records.emplace(typeNumber, receiptStringBytes(value->value.octet_string)).second) {
            reason = "record type " + std::to_string(typeNumber) + " appears twice";
            return false;
        }
    }
    // An empty SET also gets here, with no records; parseAppReceipt checks that the needed ones
    // are present.
    return true;
}

}  // namespace

std::optional<AppReceipt> parseAppReceipt(std::string_view der, const ReceiptCheck& check, std::string* why) {
    // Errors left on this thread by earlier OpenSSL calls would otherwise be appended to the first
    // reason given here.
    ERR_clear_error();
    if (der.size() > kMaxReceiptBytes) return receiptFailure(why, "the receipt is larger than 1 MiB");
    // With an empty identifier the hash would cover only values the receipt itself carries and
    // would tie it to no installation.
    if (check.installationIdentifier.empty()) return receiptFailure(why, "there is no installation identifier");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = p + der.size();
    std::unique_ptr<PKCS7, ReceiptPkcs7Free> container(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    if (!container || p != end) return receiptFailure(why, "the receipt is not a DER PKCS#7 container");
    if (!PKCS7_type_is_signed(container.get())) return receiptFailure(why, "the receipt container is not signed data");
    // The type test looks only at the container's type, so the pointers are checked too. A
    // detached signature, which has no content, ends here because no outside data is passed to
    // PKCS7_verify.
    const PKCS7* inner = container->d.sign ? container->d.sign->contents : nullptr;
    if (!inner || !PKCS7_type_is_data(inner) || !inner->d.data)
        return receiptFailure(why, "the receipt container carries no content");

    auto root = receiptRoot(check.rootCertificatePem);
    if (!root) return receiptFailure(why, "the root certificate cannot be read");
    // The store holds this one certificate and no system roots are loaded, so a chain can end
    // nowhere else. Adding takes a reference of its own; `root` still frees its own.
    std::unique_ptr<X509_STORE, ReceiptStoreFree> trusted(X509_STORE_new());
    if (!trusted || X509_STORE_add_cert(trusted.get(), root.get()) != 1)
        return receiptFailure(why, "the root certificate cannot be trusted");
    // The receipt's signer is no e-mail signer: what counts is the chain to the one root.
    X509_STORE_set_purpose(trusted.get(), X509_PURPOSE_ANY);
    ReceiptBio content(BIO_new(BIO_s_mem()));
    // No extra certificates are passed, so the signer and any intermediates come from the
    // container. Flags of 0 leave both the chain check and the signature check on, and the content
    // is written to the memory BIO.
    if (!content || PKCS7_verify(container.get(), nullptr, trusted.get(), nullptr, content.get(), 0) != 1)
        return receiptFailure(why, "the receipt's signature does not lead to the configured root");
    char* data = nullptr;
    const long length = BIO_get_mem_data(content.get(), &data);
    // The pointer leads into the BIO's own buffer, hence the copy; a null pointer gives an empty
    // payload.
    const std::string payload(data ? data : "", data ? static_cast<std::size_t>(length) : 0);

    std::map<std::int64_t, std::string> records;
    std::string reason;
    if (!receiptRecords(payload, records, reason)) return receiptFailure(why, "the receipt's " + reason);
    // This must come before the lookups below, since operator[] would quietly insert an empty
    // value for a missing type.
    for (std::int64_t needed : {kReceiptBundleId, kReceiptAppVersion, kReceiptOpaque, kReceiptHash})
        if (!records.count(needed)) return receiptFailure(why, "the receipt has no record of type " + std::to_string(needed));

    const std::string& bundleBytes = records[kReceiptBundleId];
    std::string input(check.installationIdentifier.begin(), check.installationIdentifier.end());
    input += records[kReceiptOpaque];
    // The record's raw value is hashed, not its decoded text: for the text "A" the three bytes 0C
    // 01 41 go in. The order identifier, opaque value, bundle bytes matters, as another order
    // gives another digest.
    input += bundleBytes;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1)
        return receiptFailure(why, "SHA-1 is not available");
    const std::string& hash = records[kReceiptHash];
    // The length is compared first because CRYPTO_memcmp reads digestLength bytes, 20 for SHA-1,
    // from both sides and would run past a shorter hash.
    if (hash.size() != digestLength || CRYPTO_memcmp(hash.data(), digest, digestLength) != 0)
        return receiptFailure(why, "the receipt's hash does not match this installation");

    AppReceipt receipt;
    auto bundle = receiptText(bundleBytes);
    auto version = receiptText(records[kReceiptAppVersion]);
    if (!bundle || !version) return receiptFailure(why, "the receipt's bundle identifier or version is not a text");
    if (*bundle != check.bundleIdentifier)
        return receiptFailure(why, "the receipt is for \"" + *bundle + "\", not for this app");
    receipt.bundleIdentifier = *bundle;
    receipt.applicationVersion = *version;
    // A missing record is accepted, but one that is present and not a text refuses the whole
    // receipt.
    if (auto original = records.find(kReceiptOriginalAppVersion); original != records.end()) {
        receipt.originalApplicationVersion = receiptText(original->second);
        if (!receipt.originalApplicationVersion)
            return receiptFailure(why, "the receipt's original application version is not a text");
    }
    return receipt;
}

std::optional<AppReceipt> readAppReceipt(const std::filesystem::path& receiptFile,
                                         const std::filesystem::path& rootCertificateFile,
                                         const std::string& bundleIdentifier,
                                         const std::vector<std::uint8_t>& installationIdentifier, std::string* why) {
    std::ifstream in(receiptFile, std::ios::binary);
    if (!in) return receiptFailure(why, "there is no receipt at " + receiptFile.string());
    // One byte more than allowed tells a file that is too large without reading all of it.
    std::string der(kMaxReceiptBytes + 1, '\0');
    in.read(der.data(), static_cast<std::streamsize>(der.size()));
    // A file shorter than the buffer sets the stream's fail bit in the normal case, so gcount and
    // bad() are used instead. A 5000-byte file leaves 5000 bytes; one over the limit leaves
    // 1048577, which parseAppReceipt refuses.
    der.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return receiptFailure(why, "the receipt at " + receiptFile.string() + " cannot be read");
    auto root = files::readFile(rootCertificateFile);
    if (!root) return receiptFailure(why, "the root certificate " + rootCertificateFile.string() + " cannot be read");
    return parseAppReceipt(der, {*root, bundleIdentifier, installationIdentifier}, why);
}

std::optional<std::vector<std::uint8_t>> installationIdentifier(const std::filesystem::path& file, Error* error) {
    // Codes are 1 for unreadable, 2 for malformed, 3 for no random bytes and 4 for not written.
    auto fail = [&](long long code, const std::string& message) -> std::optional<std::vector<std::uint8_t>> {
        if (error)
            *error = Error("InstallationIdentifier", code,
                           std::make_shared<const Value>(Value::dictionary(
                               {{"NSLocalizedDescription", Value(message)}, {"path", Value(file.string())}})));
        return std::nullopt;
    };
    // Only lower-case digits count, matching what is written below; anything else gives -1.
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        Error readError;
        auto text = files::readFile(file, &readError);
        if (!text) return fail(1, "the installation identifier cannot be read");
        while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
        std::vector<std::uint8_t> bytes;
        // Any length but 32 skips the loop, and a bad digit ends it early, so both leave fewer
        // than 16 bytes for the check below. The pair "3c" gives 3 * 16 + 12 = 60.
        for (std::size_t i = 0; text->size() == 32 && i < 32; i += 2) {
            const int hi = hexValue((*text)[i]), lo = hexValue((*text)[i + 1]);
            if (hi < 0 || lo < 0) break;
            bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        if (bytes.size() != 16) return fail(2, "the installation identifier file holds something else");
        return bytes;
    }
    std::vector<std::uint8_t> bytes(16);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return fail(3, "no random bytes for the identifier");
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        // The high half goes first, as the reader expects: 60 becomes "3c".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    text += '\n';
    std::filesystem::create_directories(file.parent_path(), ec);
    // The bytes are handed out only once they are stored; otherwise the next call would make a
    // different identifier.
    if (!files::writeFileAtomically(file, text)) return fail(4, "the installation identifier cannot be written");
    return bytes;
}

}  // namespace platform::storekit
