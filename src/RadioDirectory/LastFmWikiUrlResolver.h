#pragma once
// Whether the music-information service has a wiki page for an artist's page address: a HEAD
// request of "<page>/+wiki". The answer is the wiki address when the service answers with a
// 2xx status, and the page address itself (with the error) otherwise.
//
// The request verifies TLS like every other request of the app, and only http and https
// page addresses are asked at all; anything else fails at once without a request.
//
// Threads: call on the main thread; the completion runs where the client delivers (the main
// run loop for the app's shared client).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"

namespace tonaric {

inline constexpr const char* kLastFmWikiErrorDomain = "LastFmWikiUrlResolver";
inline constexpr long long kLastFmWikiErrorNotWebAddress = 1;

class LastFmWikiUrlResolver {
public:
    // (page address, the address to open, the error or nothing)
    using Completion = std::function<void(const std::string& pageUrl, const std::string& url,
                                          const std::optional<platform::Error>& error)>;

    // The running request, or nothing when the page address was refused without one. The
    // client is the app's shared one when none is given.
    static std::shared_ptr<platform::net::HttpTask> resolveTargetUrlForUrl(
        const std::string& pageUrl, Completion completion,
        std::shared_ptr<platform::net::HttpClient> session = nullptr, platform::net::TlsTrust trust = {});
};

}  // namespace tonaric
