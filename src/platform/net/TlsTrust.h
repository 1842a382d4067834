#pragma once
// Certificate checks of one TLS handshake. libcurl calls back with the OpenSSL context of
// every new connection; we install a chain verifier that records the key the server showed
// and either verifies the chain against the trusted roots or, for a pinned server, accepts
// exactly the pinned key.

#include "platform/net/UrlError.h"

#include <string>

namespace platform::net {

struct TlsHandshakeState {
    std::string pinnedKeySha256;  // empty: verify the chain
    std::string seenKeySha256;    // filled during the handshake
    CertificateVerdict verdict = CertificateVerdict::NotChecked;
};

// Installs the verifier on an SSL_CTX (passed as void* to keep OpenSSL out of this header).
void installCertificateVerifier(void* sslCtx, TlsHandshakeState* state);

// For tests only: roots trusted beside the usual ones, so that a test can serve https from
// 127.0.0.1 under a root it made and the running program (which has no per-request bundle
// for those services) accepts it. Every chain is first verified as always, against the
// request's bundle or the system's; only a chain those cannot place is verified again
// against these roots, with the same checks (dates, purpose; the host name is checked
// after the handshake either way). A pinned server stays pinned. An empty path trusts no
// extra roots again (for connections made from then on). Answers "" or why the file gives no
// root; the roots trusted before stay then.
std::string trustExtraRootsForTesting(const std::string& pemPath);
// The environment variable the program reads it from at start.
inline constexpr const char* kExtraRootsForTestingVariable = "TONARIC_TEST_EXTRA_CA";

// SHA-256 of the SubjectPublicKeyInfo of the first certificate in a PEM text, in lower-case
// hex; "" when the text holds no certificate.
std::string publicKeySha256FromPem(const std::string& pem);

}  // namespace platform::net
