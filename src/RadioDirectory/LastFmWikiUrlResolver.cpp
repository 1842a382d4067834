/*
 * Asks by one HEAD request whether a page has a wiki and reports through a single completion,
 * which gets either the wiki address or the unchanged page address with an error.
 */
#include "RadioDirectory/LastFmWikiUrlResolver.h"

#include "Logging/Log.h"
#include "Categories/WebAddress.h"
#include "platform/foundation/Value.h"

namespace tonaric {

std::shared_ptr<platform::net::HttpTask> LastFmWikiUrlResolver::resolveTargetUrlForUrl(
    const std::string& pageUrl, Completion completion, std::shared_ptr<platform::net::HttpClient> session,
    platform::net::TlsTrust trust) {
    // Chosen before the address check because the refusal below also reports through the client.
    if (!session) session = platform::net::HttpClient::shared();
    if (!isWebAddress(pageUrl)) {
        platform::Error error(kLastFmWikiErrorDomain, kLastFmWikiErrorNotWebAddress,
                              std::make_shared<const platform::Value>(platform::Value::dictionary(
                                  {{"NSLocalizedDescription", platform::Value("Not a web address: " + pageUrl)}})));
        TN_LOG("lastfm", kLogError, "[E] HEAD: %s", error.description().c_str());
        // Delivered by the client, as an answer would be. The null return tells the caller there
        // is nothing to cancel.
        if (completion) session->deliver([completion, pageUrl, error] { completion(pageUrl, pageUrl, error); });
        return nullptr;
    }
    platform::net::HttpRequest request;
    request.method = "HEAD";
    request.url = pageUrl + "/+wiki";
    request.trust = std::move(trust);
    platform::net::HttpHandlers handlers;
    // The address is copied into the closure here because `request` is moved away in the start
    // call below.
    handlers.completion = [completion, pageUrl, wikiUrl = request.url](platform::net::HttpResult result) {
        if (result.error) {
            TN_LOG("lastfm", kLogError, "[E] HEAD: %s", result.error->description().c_str());
            if (completion) completion(pageUrl, pageUrl, result.error);
            return;
        }
        if (completion) completion(pageUrl, wikiUrl, std::nullopt);
    };
    return session->start(std::move(request), std::move(handlers));
}

}  // namespace tonaric
