/*
 * Edits and searches header lists without regard to letter case, and builds redirect requests and
 * Basic credentials. Lists keep repeated names in order, and a search returns the first match.
 */
#include "platform/net/HttpRequest.h"
#include "platform/net/HttpResponse.h"

#include "platform/foundation/Digest.h"

#include <strings.h>

#include <algorithm>

namespace platform::net {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// Every entry of this name goes first, so exactly one remains, at the end of the list.
void HttpRequest::setHeader(const std::string& name, std::string value) {
    removeHeader(name);
    headers.emplace_back(name, std::move(value));
}

void HttpRequest::removeHeader(const std::string& name) {
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return sameName(h.first, name); }),
                  headers.end());
}

// The pointer leads into `headers`: changing the list can invalidate it.
const std::string* HttpRequest::header(const std::string& name) const {
    for (const auto& h : headers)
        if (sameName(h.first, name)) return &h.second;
    return nullptr;
}

const std::string* HttpResponse::header(const std::string& name) const {
    for (const auto& h : headers)
        if (sameName(h.first, name)) return &h.second;
    return nullptr;
}

// Starts from a copy of the request last sent, so headers, trust and limits carry over. With 307,
// for instance, only the URL differs.
std::optional<HttpRequest> defaultRedirect(const RedirectInfo& info) {
    HttpRequest next = info.sent;
    next.url = info.target;
    if (info.status == 301 || info.status == 302 || info.status == 303) {
        if (next.method != "HEAD") next.method = "GET";
        next.body.clear();
        next.contentType.clear();
        next.removeHeader("Content-Type");
    }
    return next;
}

std::string basicAuthorization(const std::string& user, const std::string& password) {
    return "Basic " + platform::base64Encode(user + ":" + password);
}

}  // namespace platform::net
