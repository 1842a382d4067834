#pragma once
// The error codes of the URL loading system, and the two error domains the HTTP client uses:
// transport failures ("NSURLErrorDomain" codes) and answers that arrived but were not
// acceptable (HTTP status, content type, undecodable body).

#include "platform/foundation/Error.h"

#include <string>

namespace platform::net {

inline constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kResponseDecodingErrorDomain = "ResponseDecodingErrorDomain";

namespace urlerror {
inline constexpr long long kUnknown = -1;
inline constexpr long long kCancelled = -999;
inline constexpr long long kBadURL = -1000;
inline constexpr long long kTimedOut = -1001;
inline constexpr long long kUnsupportedURL = -1002;
inline constexpr long long kCannotFindHost = -1003;
inline constexpr long long kCannotConnectToHost = -1004;
inline constexpr long long kNetworkConnectionLost = -1005;
inline constexpr long long kHTTPTooManyRedirects = -1007;
inline constexpr long long kNotConnectedToInternet = -1009;
inline constexpr long long kRedirectToNonExistentLocation = -1010;
inline constexpr long long kBadServerResponse = -1011;
inline constexpr long long kUserCancelledAuthentication = -1012;
inline constexpr long long kCannotDecodeRawData = -1015;
inline constexpr long long kCannotDecodeContentData = -1016;
inline constexpr long long kSecureConnectionFailed = -1200;
inline constexpr long long kServerCertificateHasBadDate = -1201;
inline constexpr long long kServerCertificateUntrusted = -1202;
inline constexpr long long kServerCertificateHasUnknownRoot = -1203;
inline constexpr long long kClientCertificateRequired = -1206;
inline constexpr long long kAppTransportSecurityRequiresSecureConnection = -1022;
inline constexpr long long kCannotCreateFile = -3000;
inline constexpr long long kCannotWriteToFile = -3003;
// The answer is larger than the request allows (`HttpRequest::maxBodyBytes`).
inline constexpr long long kDataLengthExceedsMaximum = -1103;
// A redirect to another origin for a request that keeps to its own
// (`HttpRequest::keepsToItsOrigin`); the error's details name the target under "redirectedTo".
inline constexpr long long kRedirectToAnotherOrigin = -1110;
}  // namespace urlerror

// How a TLS handshake's certificate check ended, as far as the error code cares.
enum class CertificateVerdict {
    NotChecked,      // no handshake, or the chain was fine
    UnknownRoot,     // self-signed, or no path to a trusted root
    BadDate,         // expired or not yet valid
    Untrusted,       // any other chain failure, or the host name does not match
    PinMismatch,     // a pinned server showed another key: our policy refused it
};

// The one table from a libcurl result (CURLcode as int), the socket errno libcurl saw and
// the certificate verdict to a URL-system error.
Error urlErrorFromCurl(int curlCode, long osErrno, CertificateVerdict verdict);

inline Error urlError(long long code) { return Error(kUrlErrorDomain, code); }

// In the details of a refused certificate: the SHA-256 of the public key the server showed
// (lower-case hex), so that the user can be asked about exactly that certificate.
inline constexpr const char* kServerKeySha256ErrorKey = "serverKeySha256";
// That key of an error, or "" when the error carries none.
std::string serverKeySha256OfError(const Error& error);
inline bool isCancelled(const Error& e) { return e.is(kUrlErrorDomain, urlerror::kCancelled); }

}  // namespace platform::net
