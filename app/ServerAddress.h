#pragma once
// What the onboarding screens check of a server address before they try it: an http or https
// address with a host. The answer is the problem, or nothing when the address will do.

#include <optional>
#include <string>

#include "platform/foundation/Url.h"

namespace tonaric::program {

inline std::optional<std::string> serverAddressProblem(const std::string& address) {
    auto url = platform::Url::parse(address);
    if (!url) return "the server address is not an address";
    if (url->scheme() != "http" && url->scheme() != "https") return "the server address must start with http:// or https://";
    if (url->host().empty()) return "the server address has no host";
    return std::nullopt;
}

}  // namespace tonaric::program
