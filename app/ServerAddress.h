#pragma once
// What the onboarding screens check of a server address before they try it: an http or https
// address with a host and no user or password in it. The answer is the problem, or nothing
// when the address will do.

#include <cctype>
#include <optional>
#include <string>

#include "platform/foundation/Url.h"

namespace tonaric::program {

// The address with its scheme in lower case ("HTTP://host/" is "http://host/"): a scheme's
// case does not matter, and the server is stored and shown one way.
inline std::string normalizedServerAddress(const std::string& address) {
    const auto colon = address.find("://");
    if (colon == std::string::npos) return address;
    std::string out = address;
    for (std::size_t i = 0; i < colon; ++i) out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

inline std::optional<std::string> serverAddressProblem(const std::string& address) {
    auto url = platform::Url::parse(normalizedServerAddress(address));
    if (!url) return "the server address is not an address";
    if (url->scheme() != "http" && url->scheme() != "https") return "the server address must start with http:// or https://";
    if (url->host().empty()) return "the server address has no host";
    // A password in the address would end up in the database and on screen.
    if (url->user() || url->password())
        return "the server address cannot hold a user name or password: give the user after the address "
               "and the password on standard input";
    return std::nullopt;
}

}  // namespace tonaric::program
