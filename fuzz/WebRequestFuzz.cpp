// Fuzz target over the local page server: what any local program can send to the player's page
// port, sent over a real connection on 127.0.0.1 to a running renderer of a kit window. The
// first byte picks the form:
//   0: the bytes as they are (the request parser and the access check, without the keys);
//   1: a GET with the page's Host and cookie, the rest being the target and further headers;
//   2: a POST of the rest to /input with the page's Host, cookie and Origin (the page's
//      events: pointer, keys, wheel, device panel, as JSON);
//   3: the bytes after a first line that the page's token opens ("GET /?t=TOKEN ..."), sent on
//      the same connection (a second request after the access was granted).
// The answer is read to its end; the main run loop turns meanwhile, as the program's does.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "PageRoundTrip.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/web/WebRenderer.h"

namespace {

struct Page {
    platform::ui::KitHarness kit;
    std::unique_ptr<platform::ui::web::WebRenderer> renderer;
    std::string host, cookie, origin, token;

    Page() {
        auto label = std::make_shared<platform::ui::Label>();
        label->setFrame({20, 100, 300, 80});
        label->setText("a label to draw");
        kit.root()->view()->addSubview(label);
        std::string problem;
        renderer = platform::ui::web::WebRenderer::start({}, &problem);
        if (!renderer) std::abort();
        host = "127.0.0.1:" + std::to_string(renderer->port());
        origin = "http://" + host;
        cookie = renderer->keys().cookieName() + "=" + renderer->keys().session;
        token = renderer->keys().token;
    }
};

Page& page() {
    static Page* p = new Page;  // lives to the end of the process, as the program's renderer
    return *p;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Page& p = page();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string request;
    switch (data[0] % 4) {
        case 0: request = rest; break;
        case 1:
            request = "GET " + rest + "\r\nHost: " + p.host + "\r\nCookie: " + p.cookie + "\r\nConnection: close\r\n\r\n";
            break;
        case 2:
            request = "POST /input HTTP/1.1\r\nHost: " + p.host + "\r\nCookie: " + p.cookie + "\r\nOrigin: " + p.origin +
                      "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(rest.size()) + "\r\n\r\n" + rest;
            break;
        default:
            request = "GET /?t=" + p.token + " HTTP/1.1\r\nHost: " + p.host + "\r\n\r\n" + rest;
            break;
    }
    tonaric::fuzz::pageRoundTrip(p.renderer->port(), request);
    return 0;
}
