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

// SHA-256 of the SubjectPublicKeyInfo of the first certificate in a PEM text, in lower-case
// hex; "" when the text holds no certificate.
std::string publicKeySha256FromPem(const std::string& pem);

}  // namespace platform::net
