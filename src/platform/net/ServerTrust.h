#pragma once
// The TLS trust of the server the user selected, for code that opens that server's addresses
// without going through HttpClient (the audio library's streams). Everything else is verified
// against the trusted roots with its host name.

#include "platform/net/HttpRequest.h"

#include <string>

namespace platform::net {

// `baseUrl` names the server's origin (scheme, host and port); its trust applies to addresses
// of exactly that origin.
void setSelectedServerTrust(const std::string& baseUrl, const TlsTrust& trust);
void clearSelectedServerTrust();

// The trust for an address: the selected server's when the origin matches, else the default
// (chain and host name verified against the system's roots).
TlsTrust trustForUrl(const std::string& url);

// "scheme://host:port" with the scheme's default port filled in; "" when it is no URL.
std::string urlOrigin(const std::string& url);

}  // namespace platform::net
