#pragma once
// Who may read and drive the screens the browser renderer serves: only the person who
// started the player, through the address it printed.
//
//  - Every run makes a 128-bit random token (in the printed address) and a separate random
//    session value. A request carrying the right token trades it for an HttpOnly,
//    SameSite=Strict cookie holding the session value and is sent on to the page's address
//    without the token; every other request needs that cookie.
//  - The Host header must name 127.0.0.1 or localhost with our port, so a foreign name
//    resolved to this machine (DNS rebinding) gets nothing.
//  - A POST must come from our own origin.
//  - Every answer carries a Content-Security-Policy that allows our own scripts, styles,
//    images and fonts only, and no CORS headers.
//
// Threads: any (pure functions of the request and the keys).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/web/LoopbackHttpServer.h"

namespace platform::ui::web {

struct WebAccessKeys {
    std::string token;    // 32 lower-case hex digits
    std::string session;  // the cookie's value, 32 lower-case hex digits
    std::uint16_t port = 0;

    // Fresh random keys for a server on `port`.
    static WebAccessKeys generate(std::uint16_t port);
    // "tonaric_ui_PORT": cookies do not tell ports apart, so two players keep theirs apart.
    std::string cookieName() const;
    // "http://127.0.0.1:PORT/?t=TOKEN"
    std::string address() const;
};

// Nothing when the request may go on; otherwise the answer to give instead: 403 naming the
// cause, or the 303 that trades a valid token for the cookie.
std::optional<HttpResponse> checkWebAccess(const HttpRequest& request, const WebAccessKeys& keys);

// The headers every answer of the renderer carries (policy, no sniffing, no referrer, no caching).
void addWebSecurityHeaders(HttpResponse& response);

}  // namespace platform::ui::web
