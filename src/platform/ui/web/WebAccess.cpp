/*
 * Decides whether a request may go on to the renderer, and builds the answer that goes out when it
 * may not. A run's keys are made for one port; checkWebAccess then tests a request against them in
 * the order Host, Origin, token, cookie, and the first test that fails gives a 403. A right token
 * leads to a redirect that sets the cookie, which later requests show instead. Nothing is
 * remembered here between calls.
 */
#include "platform/ui/web/WebAccess.h"

#include <cctype>

#include "platform/foundation/Digest.h"

namespace platform::ui::web {

namespace {

std::string randomHex128() {
    std::uint8_t bytes[16];
    randomBytes(bytes, sizeof bytes);
    return hexLower(bytes, sizeof bytes);
}

// Compares without stopping at the first difference.
bool equalInConstantTime(const std::string& a, const std::string& b) {
    // The keys are always 32 digits long, so stopping early on the length tells nothing of their
    // content.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // OR never clears a bit: 'a' ^ 'c' is 2, and diff stays non-zero whatever follows.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string lowerCaseHeaderValue(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the cast.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

HttpResponse refusal(const std::string& why) {
    auto r = HttpResponse::text(403, "forbidden: " + why);
    addWebSecurityHeaders(r);
    return r;
}

}  // namespace

WebAccessKeys WebAccessKeys::generate(std::uint16_t port) { return {randomHex128(), randomHex128(), port}; }

std::string WebAccessKeys::cookieName() const { return "tonaric_ui_" + std::to_string(port); }

std::string WebAccessKeys::address() const { return "http://127.0.0.1:" + std::to_string(port) + "/?t=" + token; }

void addWebSecurityHeaders(HttpResponse& r) {
    // Pictures may also be data: addresses: the page draws masks (shapes, a mask view's
    // gradient) as SVG pictures it writes itself; refused, a mask hides all it covers. An SVG
    // taken as a picture runs no script and fetches nothing.
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; font-src 'self'; "
                           "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    r.headers.emplace_back("X-Content-Type-Options", "nosniff");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    r.headers.emplace_back("X-Frame-Options", "DENY");
    // Appended, not replaced: a caller that wants caching must erase this entry first, as
    // keepInBrowser does.
    r.headers.emplace_back("Cache-Control", "no-store");
}

std::optional<HttpResponse> checkWebAccess(const HttpRequest& request, const WebAccessKeys& keys) {
    const std::string port = std::to_string(keys.port);
    const std::string host = lowerCaseHeaderValue(request.header("host"));
    if (host != "127.0.0.1:" + port && host != "localhost:" + port)
        return refusal(host.empty() ? "no Host header" : "the Host header names another server");
    // A HEAD request arrives as GET, so it skips this test too.
    if (request.method != "GET") {
        const std::string origin = lowerCaseHeaderValue(request.header("origin"));
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port)
            return refusal(origin.empty() ? "a change needs our Origin header" : "the request comes from another origin");
    }
    // Comes before the cookie test because a first visit has no cookie yet. A request with "t"
    // ends here either way: a wrong token is refused even beside a valid cookie.
    if (auto token = request.queryParameter("t")) {
        if (request.method != "GET" || !equalInConstantTime(*token, keys.token)) return refusal("wrong token");
        HttpResponse r;
        r.status = 303;
        r.headers.emplace_back("Location", "/");
        r.headers.emplace_back("Set-Cookie", keys.cookieName() + "=" + keys.session + "; Path=/; HttpOnly; SameSite=Strict");
        addWebSecurityHeaders(r);
        return r;
    }
    auto cookie = request.cookie(keys.cookieName());
    if (!cookie || !equalInConstantTime(*cookie, keys.session))
        return refusal("open the address the player printed (it holds the access token)");
    return std::nullopt;
}

}  // namespace platform::ui::web
