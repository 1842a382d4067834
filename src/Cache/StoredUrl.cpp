/*
 * Builds the text an address is stored under, dropping its user info and the query items u, p, t
 * and s.
 */
#include "Cache/StoredUrl.h"

namespace tonaric {

platform::Url urlWithoutCredentials(const platform::Url& url) {
    return url.withoutUserInfo().withoutQueryItems({"u", "p", "t", "s"});
}

std::optional<std::string> storableUrlString(std::string_view address) {
    auto url = platform::Url::parse(address);
    if (!url) return std::nullopt;
    return urlWithoutCredentials(*url).absoluteString();
}

}  // namespace tonaric
