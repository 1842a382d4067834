#pragma once
// What the server forms and the `server` link hand the application state to store a server
// and make it the selected one.

#include <string>

namespace tonaric {

struct ServerSwitchRequest {
    std::string url, username, password, name;
    bool allowSelfSignedCerts = false;
    bool allowTokenBasedAuth = true;
    std::string httpBasicUsername, httpBasicPassword;
    // The SHA-256 of the certificate key the user accepted for this server ("" for none); the
    // server is trusted by this key alone, never by switching the checks off. Kept as it is
    // on a found record when empty and the self-signed choice stays on.
    std::string pinnedCertificateKeySha256;
    // The API level a check of the server learned ("" for none): stored with the record, so
    // that its client starts with the authentication the server offers.
    std::string serverApiLevel;
};

}  // namespace tonaric
