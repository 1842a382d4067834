#pragma once
// The browser renderer: the kit's windows served to a browser on this machine, and the
// browser's pointer, wheel and keys driven back into the kit through the automation driver.
//
// The page (built into the binary) draws each frame from the views' descriptions (FrameBuilder.h)
// and posts input as JSON. Frames reach it over a server-sent-events stream: a stream that
// (re)connects gets a full frame first; after that, a main-loop turn in which a view marked a
// change (View::setNeedsDisplay) brings one numbered frame of the changed views, at most
// kFramesPerSecond a second. Nothing changing costs nothing: no timer runs while the screen
// stands still. Images are encoded once each and cached by the browser under their reference.
// The same stream carries the program's panels beside the phone ("event: panel", data
// {"name", "value"}): each panel's newest state when a stream connects, then each change
// (`publish`), so a page that stands still asks for nothing.
//
//   GET  /                 the page          GET /page.js, /page.css, /home-screen.js,
//                                        /font/DejaVuSans*.ttf, the fallback faces,
//                                        /fonts.css (the fallback faces' rules)
//   GET  /frame            the current full frame as JSON (FrameBuilder.h)
//   GET  /render.png       the snapshot renderer's picture of the screen now, at 1 pixel a point
//                          (/render@2x.png at 2), its frame number in X-Tonaric-Frame
//   GET  /events           the event stream of frames ("event: frame", "id: N")
//   GET  /img/REF.png      an image of the tree by its reference
//   GET  /snapshot/REF.json  the frozen subtree of a snapshot image
//   POST /input            one input event (see handleInput); answers {"ok": true} or
//                          {"ok": false, "error": "..."}
//   anything else          the program's own pages (`route`), else 404
//
// Access rules are in WebAccess.h.
//
// Threads: construct, use and destroy on the main thread. The server thread only checks
// access and serves the fixed assets; everything that reads or drives the kit is handed to
// the main run loop and answered from there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/FontFiles.h"
#include "platform/ui/Driver.h"
#include "platform/ui/web/WebAccess.h"

namespace platform::ui::web {

struct WebRendererOptions {
    // 0: a free port the system picks.
    std::uint16_t port = 0;
    // The device panel's commands ("brightness 0.3", "text-size large", "voiceover on",
    // "rotate"): verb and argument in, "ok" or "error: ..." out. Without one, the kit's own
    // (DeviceSettings.h).
    std::function<std::string(const std::string& verb, const std::string& argument)> deviceCommand;
    // The folder of the DejaVu Sans files and the fallback faces: the fonts the kit measures with.
    std::string fontDirectory = "/usr/share/fonts/truetype/dejavu";
    std::vector<graphics::FontFile> fallbackFonts = graphics::defaultFallbackFonts();
    // What the program serves beside the screens (the home screen's widgets): called on the
    // main thread for a request the renderer has no answer of its own for, after the access
    // check; false when the path is not the program's either (404). `respond` once, then or
    // later. Answers get the renderer's security headers; one that sets its own
    // Content-Security-Policy keeps it.
    using Respond = std::function<void(HttpResponse)>;
    std::function<bool(const HttpRequest& request, const Respond& respond)> route;
};

class WebRenderer {
public:
    static constexpr int kFramesPerSecond = 30;

    // Nothing, with `problem` naming the cause, when the port cannot be taken.
    static std::unique_ptr<WebRenderer> start(WebRendererOptions options, std::string* problem);
    ~WebRenderer();
    WebRenderer(const WebRenderer&) = delete;
    WebRenderer& operator=(const WebRenderer&) = delete;

    std::uint16_t port() const;
    const WebAccessKeys& keys() const;
    // The address to open, with the access token.
    std::string address() const { return keys().address(); }

    // The full frame a page gets now; changes since the last frame give the next number.
    std::string currentFrame();
    // The number of the newest frame (0 before the first).
    std::uint64_t frameNumber() const;
    // The state of a panel of the program's own beside the phone (`name`: lower-case letters
    // and hyphens), as JSON: sent to every page now unless it is what the panel already
    // shows, and to every page that connects later. False for a name that is not one.
    bool publish(const std::string& name, const std::string& json);
    // Open event streams.
    std::size_t streamCount() const;

    // One input event as the page posts it:
    //   {"type": "touch", "phase": "down" | "move" | "up", "x": X, "y": Y}   screen points
    //   {"type": "touch", "phase": "tap", "x": X, "y": Y}   down and up at once (a quick click)
    //   {"type": "touch", "phase": "drag", "x": X, "y": Y, "toX": X2, "toY": Y2}   down and the
    //                                        first move at once (a press that moved at once)
    //   {"type": "wheel", "x": X, "y": Y, "dx": DX, "dy": DY}
    //   {"type": "text", "text": "..."}      typed into the first responder
    //   {"type": "key", "key": "Enter" | "Backspace" | "Escape"}
    //   {"type": "device", "command": "brightness", "argument": "0.3"}
    // The answer is {"ok": true} or {"ok": false, "error": "..."} naming the cause.
    std::string handleInput(const std::string& json);

    Driver& driver();

    struct Impl;

private:
    explicit WebRenderer(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::ui::web
