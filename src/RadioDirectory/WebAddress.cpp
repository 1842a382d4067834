/*
 * Accepts an address only if it parses, names a host and has the scheme http or https in any
 * letter case, so relative references are refused.
 */
#include "RadioDirectory/WebAddress.h"

#include "platform/foundation/Url.h"

#include <cctype>

namespace tonaric {

bool isWebAddress(std::string_view url) {
    auto parsed = platform::Url::parse(url);
    if (!parsed || !parsed->hasAuthority() || parsed->host().empty()) return false;
    std::string scheme(parsed->scheme());
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https";
}

}  // namespace tonaric
