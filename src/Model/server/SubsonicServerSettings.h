#pragma once
// What the Subsonic client reads of a server record, as one immutable snapshot. The main
// thread makes a new snapshot whenever the record or one of its passwords changes and hands
// it to the client; requests built on any thread read only the snapshot, so an edited
// password takes effect with the next request and no thread reads the record itself.

#include <string>

namespace tonaric {

struct SubsonicServerSettings {
    std::string address;  // the active address, ending in "/"
    std::string username;
    std::string password;
    std::string googleCastUsername;
    std::string googleCastPassword;
    // 0: token authentication when the server offers it; 1: password authentication.
    int authScheme = 0;
    bool httpBasicAuthEnabled = false;
    std::string httpBasicAuthUsername;
    std::string httpBasicAuthPassword;
    // The API level last learned from this server; "" when none is known yet.
    std::string serverApiLevel;
    // The public key (SHA-256 of its SubjectPublicKeyInfo, hex) of the self-signed
    // certificate the user accepted for this server; "" when none was accepted.
    std::string pinnedCertificateKeySha256;
    // Trusted roots instead of the system's ("" for the system's); tests point it at theirs.
    std::string caBundlePath;
    // How long a view request waits for an answer; 0: the usual limit. A connection test
    // the user waits for is kept short.
    double requestTimeoutSeconds = 0;
    // When above 0, each view request ends this long after it started, however steadily its
    // answer trickles in: the bound of a test the user waits for (0: none).
    double requestDeadlineSeconds = 0;
};

}  // namespace tonaric
