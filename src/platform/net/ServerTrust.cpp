/*
 * Keeps one origin with its TLS settings for the whole process and hands them out for URLs of that
 * origin. Storing and looking up both go through urlOrigin.
 */
#include "platform/net/ServerTrust.h"

#include "platform/net/Url.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform::net {

namespace {

struct Selected {
    std::mutex m;
    std::string origin;
    TlsTrust trust;
};

// Allocated once and not destroyed, so a lookup during exit still finds a live mutex.
Selected& selected() {
    static auto* s = new Selected();
    return *s;
}

}  // namespace

std::string urlOrigin(const std::string& url) {
    auto p = parseUrl(url);
    if (!p || p->host.empty()) return {};
    int port = p->port;
    if (port == 0) port = p->scheme == "https" ? 443 : p->scheme == "http" ? 80 : p->scheme == "ftp" ? 21 : 0;
    std::string host = p->host;
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return p->scheme + "://" + host + ":" + std::to_string(port);
}

void setSelectedServerTrust(const std::string& baseUrl, const TlsTrust& trust) {
    Selected& s = selected();
    std::lock_guard lk(s.m);
    s.origin = urlOrigin(baseUrl);
    s.trust = trust;
}

void clearSelectedServerTrust() {
    Selected& s = selected();
    std::lock_guard lk(s.m);
    s.origin.clear();
    s.trust = TlsTrust();
}

TlsTrust trustForUrl(const std::string& url) {
    std::string origin = urlOrigin(url);
    Selected& s = selected();
    std::lock_guard lk(s.m);
    // The origin is empty for an unreadable URL and after a clear; the first test keeps those two
    // from matching.
    if (!origin.empty() && origin == s.origin) return s.trust;
    return TlsTrust();
}

}  // namespace platform::net
