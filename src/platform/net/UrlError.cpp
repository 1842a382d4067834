/*
 * Turns a libcurl result into one code of the URL error domain. The socket errno separates a
 * missing network from a host that does not answer, and the verdict left by the certificate
 * verifier tells why a certificate was refused. serverKeySha256OfError goes the other way and
 * reads the server key's digest back out of an error's details. Nothing is stored between calls.
 */
#include "platform/net/UrlError.h"

#include "platform/foundation/Value.h"

#include <curl/curl.h>

#include <cerrno>

namespace platform::net {

namespace {

long long certificateCode(CertificateVerdict verdict) {
    switch (verdict) {
        case CertificateVerdict::UnknownRoot: return urlerror::kServerCertificateHasUnknownRoot;
        case CertificateVerdict::BadDate: return urlerror::kServerCertificateHasBadDate;
        // The server's key is not the one the user accepted: refused by our own trust policy,
        // which the URL system reports as a cancelled authentication challenge.
        case CertificateVerdict::PinMismatch: return urlerror::kUserCancelledAuthentication;
        // NotChecked gets here when the chain passed but libcurl refused the peer itself, as for a
        // host name that does not match. It ends as -1202, like any other untrusted certificate.
        case CertificateVerdict::Untrusted:
        case CertificateVerdict::NotChecked: break;
    }
    return urlerror::kServerCertificateUntrusted;
}

}  // namespace

Error urlErrorFromCurl(int curlCode, long osErrno, CertificateVerdict verdict) {
    using namespace urlerror;
    long long code = kUnknown;
    switch (static_cast<CURLcode>(curlCode)) {
        // Success gives a default Error, not a code of the URL domain.
        case CURLE_OK: return Error();
        case CURLE_UNSUPPORTED_PROTOCOL: code = kUnsupportedURL; break;
        case CURLE_URL_MALFORMAT: code = kBadURL; break;
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST: code = kCannotFindHost; break;
        case CURLE_COULDNT_CONNECT:
            // Only these two errnos are read as having no network. Any other, such as
            // ECONNREFUSED, leaves the blame with the host.
            code = (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? kNotConnectedToInternet
                                                                  : kCannotConnectToHost;
            break;
        case CURLE_OPERATION_TIMEDOUT: code = kTimedOut; break;
        // These come up once a connection was in use, so they count as a lost connection rather
        // than an unreachable host.
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: code = kNetworkConnectionLost; break;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_RANGE_ERROR: code = kBadServerResponse; break;
        case CURLE_TOO_MANY_REDIRECTS: code = kHTTPTooManyRedirects; break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: code = certificateCode(verdict); break;
        case CURLE_SSL_CONNECT_ERROR:
            // A verify callback that refused the chain makes the handshake fail before
            // libcurl reaches its own check.
            code = verdict == CertificateVerdict::NotChecked ? kSecureConnectionFailed
                                                             : certificateCode(verdict);
            break;
        // The verdict plays no part in this group; each ends as the general secure connection
        // failure.
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_USE_SSL_FAILED: code = kSecureConnectionFailed; break;
        case CURLE_SSL_CLIENTCERT: code = kClientCertificateRequired; break;
        case CURLE_LOGIN_DENIED:
        case CURLE_AUTH_ERROR: code = kUserCancelledAuthentication; break;
        // This is the code that isCancelled tests for.
        case CURLE_ABORTED_BY_CALLBACK: code = kCancelled; break;
        case CURLE_WRITE_ERROR: code = kCannotWriteToFile; break;
        case CURLE_BAD_CONTENT_ENCODING: code = kCannotDecodeRawData; break;
        default: code = kUnknown; break;
    }
    return urlError(code);
}

std::string serverKeySha256OfError(const Error& error) {
    // Errors of another domain or without details have no key to offer, and a null from getString
    // below also ends as "".
    if (error.domain != kUrlErrorDomain || !error.userInfo) return {};
    const std::string* key = (*error.userInfo)[kServerKeySha256ErrorKey].getString();
    return key ? *key : std::string();
}

}  // namespace platform::net
