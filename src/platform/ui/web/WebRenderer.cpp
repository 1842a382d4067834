#include "platform/ui/web/WebRenderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/FontFiles.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/ViewDrawing.h"
#include "platform/ui/web/FrameBuilder.h"
#include "platform/ui/web/PageAssets.h"

namespace platform::ui::web {

namespace {

// Where the app's icon pictures lie among the named images.
constexpr const char* kAppIconsFolder = "appicons";

HttpResponse webAnswer(int status, std::string contentType, std::string body) {
    HttpResponse r;
    r.status = status;
    r.contentType = std::move(contentType);
    r.body = std::move(body);
    addWebSecurityHeaders(r);
    return r;
}

// In place of the "no-store" every answer starts with: a second Cache-Control would be read
// together with it, and "no-store" wins.
void keepInBrowser(HttpResponse& r, const std::string& cacheControl) {
    std::erase_if(r.headers, [](const auto& h) { return h.first == "Cache-Control"; });
    r.headers.emplace_back("Cache-Control", cacheControl);
}

// A font: the same file every run, so the browser keeps it (a reload redrew the page only
// after fetching both fonts again) and asks again at most once a week, by its digest.
HttpResponse fontAnswer(const std::string& font, const std::string& tag, const std::string& ifNoneMatch) {
    const bool unchanged = ifNoneMatch == tag;
    HttpResponse r = webAnswer(unchanged ? 304 : 200, "font/ttf", unchanged ? std::string() : font);
    keepInBrowser(r, "private, max-age=604800");
    r.headers.emplace_back("ETag", tag);
    return r;
}

HttpResponse webTextAnswer(int status, std::string message) {
    auto r = HttpResponse::text(status, std::move(message));
    addWebSecurityHeaders(r);
    return r;
}

// Image references are the kit's own ("img-12"); anything else names nothing.
bool isImageReference(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

std::string inputAnswer(const DriverStatus& status) {
    Dictionary d;
    d.set("ok", Value(status.ok));
    if (!status.ok) d.set("error", Value(status.error));
    return toJson(Value(std::move(d)), {});
}

std::string inputFailure(const std::string& why) { return inputAnswer(DriverStatus::failure(why)); }

// The renderer's headers on an answer of the program's own; a policy of its own is kept.
HttpResponse withSecurityHeaders(HttpResponse r) {
    std::optional<std::string> policy;
    std::erase_if(r.headers, [&](const auto& h) {
        if (h.first != "Content-Security-Policy") return false;
        policy = h.second;
        return true;
    });
    addWebSecurityHeaders(r);
    if (policy)
        for (auto& h : r.headers)
            if (h.first == "Content-Security-Policy") h.second = *policy;
    return r;
}

struct ServedFont {
    std::string data, tag, package;  // the file, its entity tag (a digest), who installs it
};

// A font's path on the page: "/font/" and its file name, a collection's face as a ".ttf".
std::string fontPathOnPage(const std::string& file) {
    std::string name = file.substr(file.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ttc") == 0) name.replace(name.size() - 4, 4, ".ttf");
    return "/font/" + name;
}

std::map<std::string, ServedFont> servedFonts(const std::string& dejaVuDirectory,
                                              const std::vector<graphics::FontFile>& fallbacks) {
    std::map<std::string, ServedFont> out;
    std::vector<graphics::FontFile> files;
    for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf", "DejaVuSans-BoldOblique.ttf"})
        files.push_back({dejaVuDirectory + "/" + file, 0, "fonts-dejavu-core"});
    files.insert(files.end(), fallbacks.begin(), fallbacks.end());
    for (const auto& file : files) {
        ServedFont font{{}, {}, file.package};
        std::string problem = "cannot read it";
        // Read in large blocks: the fonts are some 20 MB, and they are read before the player's
        // main loop first runs (a byte-wise read took seconds on a busy machine, while the
        // commands that had already arrived waited).
        const std::string data = files::readFile(file.path).value_or(std::string());
        if (!data.empty())
            if (auto single = graphics::singleFontFile(data, file.faceIndex, &problem)) font.data = std::move(*single);
        if (font.data.empty())
            kitLog(KitLogLevel::Warning, "the browser page goes without the font " + file.path + " (" + problem +
                                             "; install " + file.package + "): its characters may not fit their lines");
        font.tag = "\"" + sha1Hex(font.data) + "\"";
        out[fontPathOnPage(file.path)] = std::move(font);
    }
    return out;
}

// The page's faces after DejaVu Sans, in the order the kit tries them: a colour emoji face
// first for the characters whose default look is an emoji (the browser itself takes it first
// only before U+FE0F), then every fallback for what the faces before it lack. Fallback faces
// have one style, which bold and oblique text use as it is, as the kit does.
std::string fallbackFontStyle(const std::vector<graphics::FontFile>& fallbacks) {
    std::string css, families;
    auto face = [&](const std::string& family, const graphics::FontFile& file, const std::string& extra) {
        css += "@font-face { font-family: \"" + family + "\"; src: url(\"" + fontPathOnPage(file.path) +
               "\") format(\"truetype\"); font-weight: 100 900;" + extra + " }\n";
    };
    for (const auto& file : fallbacks) {
        if (!file.color) continue;
        std::string ranges;
        char range[32];
        for (const auto& [first, last] : graphics::emojiPresentationRanges()) {
            std::snprintf(range, sizeof range, "%sU+%X-%X", ranges.empty() ? "" : ", ", unsigned(first), unsigned(last));
            ranges += range;
        }
        face("TNEmojiFirst", file, " unicode-range: " + ranges + ";");
        families += "\"TNEmojiFirst\", ";
        break;
    }
    families += "\"TNSans\"";
    for (std::size_t i = 0; i < fallbacks.size(); ++i) {
        face("TNFallback" + std::to_string(i), fallbacks[i], "");
        families += ", \"TNFallback" + std::to_string(i) + "\"";
    }
    return css + ".line, .gline { font-family: " + families + "; font-synthesis: none; }\n";
}

}  // namespace

struct WebRenderer::Impl : std::enable_shared_from_this<Impl> {
    static constexpr std::size_t kImageCacheBytes = 64 << 20;
    WebRendererOptions options;
    WebAccessKeys keys;  // written once before `ready`
    std::atomic<bool> ready{false};
    std::unique_ptr<LoopbackHttpServer> server;
    // The faces the page draws with (DejaVu Sans and the fallbacks), by their path on the page.
    std::map<std::string, ServedFont> fonts;
    std::string fontStyle;  // /fonts.css
    Driver driver{Driver::Settling::PendingOnly};

    // Main thread only.
    FrameBuilder frames;
    std::uint64_t frameNumber = 0;
    std::vector<std::shared_ptr<HttpExchange>> streams;
    std::shared_ptr<Timer> pending;  // the next frame, after a turn that changed something
    std::chrono::steady_clock::time_point lastSent{};
    bool building = false;
    std::shared_ptr<Timer> minute;  // laying out for a frame marks views: that is this frame, not the next
    // Each panel's newest state, as its event.
    std::map<std::string, std::string> panels;
    // Each image's PNG, encoded once: a reference names one image for the image's life.
    std::map<std::string, std::shared_ptr<const std::string>> pngs;
    std::size_t pngBytes = 0;

    Value deviceState() const {
        Dictionary d;
        d.set("brightness", Value(std::round(Screen::main().brightness() * 100) / 100));
        d.set("textSize", Value(contentSizeCategoryShortName(Application::shared().preferredContentSizeCategory())));
        d.set("voiceover", Value(Accessibility::isVoiceOverRunning()));
        auto size = Screen::main().bounds().size;
        d.set("orientation", Value(size.width > size.height ? "landscape" : "portrait"));
        // The page's icon follows the app's alternate icon (empty: the default icon).
        d.set("appIcon", Value(Application::shared().alternateIconName().value_or("")));
        return Value(std::move(d));
    }

    // The changes since the last frame, as the next frame to every stream (none when nothing
    // changed). The marks are taken only while a page listens: a page that connects later gets
    // a full frame anyway.
    void refreshFrame() {
        if (pending) pending->invalidate();
        pending.reset();
        if (streams.empty()) return;
        building = true;
        std::string changes = frames.changes(frameNumber + 1, deviceState());
        building = false;
        if (changes.empty()) return;
        ++frameNumber;
        lastSent = std::chrono::steady_clock::now();
        scheduleMinute();
        const std::string event = eventText(changes);
        std::erase_if(streams, [&](const std::shared_ptr<HttpExchange>& s) { return !s->send(event); });
    }

    // A view changed what it draws: a frame after this turn, at most kFramesPerSecond a second.
    void scheduleFrame() {
        if (pending || building || streams.empty()) return;
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - lastSent;
        const double wait = std::max(0.0, 1.0 / kFramesPerSecond - since.count());
        std::weak_ptr<Impl> weak = weak_from_this();
        pending = Timer::scheduled(platform::seconds(wait), false, [weak](Timer&) {
            if (auto self = weak.lock()) self->refreshFrame();
        });
    }

    // The status bar's clock shows minutes: a frame when the next one begins, while a page listens.
    void scheduleMinute() {
        if (minute) return;
        const auto now = platform::Clock::wallClockNow().time_since_epoch();
        const double into = std::fmod(std::chrono::duration<double>(now).count(), 60.0);
        std::weak_ptr<Impl> weak = weak_from_this();
        minute = Timer::scheduled(platform::seconds(60.0 - into + 0.05), false, [weak](Timer&) {
            if (auto self = weak.lock()) {
                self->minute.reset();
                if (!self->streams.empty()) self->refreshFrame();
            }
        });
    }

    // Every view as the page should show it now (after sending what changed to the streams).
    std::string fullFrame() {
        refreshFrame();
        return frames.full(frameNumber, deviceState());
    }

    std::string eventText(const std::string& frame) const {
        return "id: " + std::to_string(frameNumber) + "\nevent: frame\ndata: " + frame + "\n\n";
    }

    // A panel's state as an event; its JSON may span lines, each a data line of its own.
    static std::string panelEvent(const std::string& name, const std::string& json) {
        std::string data = "{\"name\":\"" + name + "\",\"value\":" + json + "}";
        std::string event = "event: panel\n";
        for (std::size_t at = 0; at <= data.size();) {
            const std::size_t end = std::min(data.find('\n', at), data.size());
            event += "data: " + data.substr(at, end - at) + "\n";
            at = end + 1;
        }
        return event + "\n";
    }

    bool publish(const std::string& name, const std::string& json) {
        if (name.empty() || name.size() > 32 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
            return false;
        std::string event = panelEvent(name, json);
        auto& shown = panels[name];
        if (shown == event) return true;
        shown = std::move(event);
        std::erase_if(streams, [&](const std::shared_ptr<HttpExchange>& s) { return !s->send(shown); });
        return true;
    }

    void addStream(std::shared_ptr<HttpExchange> exchange) {
        std::string full = fullFrame();
        // The marks up to now are in the full frame: the next frame starts from here.
        if (streams.empty()) frames.changes(frameNumber, deviceState());
        HttpResponse head;
        head.headers.emplace_back("Cache-Control", "no-store");
        addWebSecurityHeaders(head);
        head.body = "retry: 1000\n\n" + eventText(full);
        for (const auto& [name, event] : panels) head.body += event;
        exchange->openEventStream(std::move(head));
        streams.push_back(std::move(exchange));
    }

    // The snapshot renderer's picture of the screen now, for comparing with the page's.
    HttpResponse rendered(double scale) {
        refreshFrame();
        const auto bitmap = drawScreenDescription(TreeDump::screen(), scale);
        auto png = graphics::Image::withBitmap(bitmap, scale)->pngData();
        if (!png) return webTextAnswer(500, "the screen cannot be encoded");
        auto answer = webAnswer(200, "image/png", std::move(*png));
        answer.headers.emplace_back("Cache-Control", "no-store");
        answer.headers.emplace_back("X-Tonaric-Frame", std::to_string(frameNumber));
        return answer;
    }

    std::string device(const std::string& verb, const std::string& argument) {
        if (options.deviceCommand) return options.deviceCommand(verb, argument);
        return applyDeviceCommand(verb, argument);
    }

    std::string input(const std::string& json) {
        Error error;
        Value v = parseJson(json, &error);
        if (!v.isDictionary()) return inputFailure("the input is not a JSON object");
        const std::string type = v["type"].string();
        auto point = [&](Point& p) {
            auto x = v["x"].getDouble(), y = v["y"].getDouble();
            if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return false;
            p = {*x, *y};
            return true;
        };
        Point p;
        if (type == "touch") {
            if (!point(p)) return inputFailure("a touch needs the numbers x and y");
            const std::string phase = v["phase"].string();
            if (phase == "down") return inputAnswer(driver.touchDown(p));
            if (phase == "move") return inputAnswer(driver.touchMove(p));
            if (phase == "up") return inputAnswer(driver.touchUp(p));
            if (phase == "drag") {
                // Down and the first move in one turn: a press that has left its place at once
                // is a swipe or a drag, and a slow trip for the move cannot make it a long press.
                auto to = v["toX"].getDouble(), toY = v["toY"].getDouble();
                if (!to || !toY || !std::isfinite(*to) || !std::isfinite(*toY))
                    return inputFailure("a drag needs the numbers toX and toY");
                auto down = driver.touchDown(p);
                return inputAnswer(down ? driver.touchMove({*to, *toY}) : down);
            }
            if (phase == "tap") {
                // Down and up in one turn: however late the request comes, a quick tap
                // cannot turn into a long press while the finger waits for its up.
                auto down = driver.touchDown(p);
                return inputAnswer(down ? driver.touchUp(p) : down);
            }
            return inputFailure("unknown touch phase \"" + phase + "\"");
        }
        if (type == "wheel") {
            if (!point(p)) return inputFailure("a wheel turn needs the numbers x and y");
            double dx = v["dx"].getDouble().value_or(0), dy = v["dy"].getDouble().value_or(0);
            if (!std::isfinite(dx) || !std::isfinite(dy)) return inputFailure("a wheel turn needs finite dx and dy");
            return inputAnswer(driver.scrollAt(p, dx, dy));
        }
        if (type == "text") {
            const std::string* text = v["text"].getString();
            if (!text || text->empty()) return inputFailure("typing needs some text");
            return inputAnswer(driver.type(*text));
        }
        if (type == "key") {
            const std::string key = v["key"].string();
            if (key == "Enter") return inputAnswer(driver.pressReturn());
            if (key == "Tab") return inputAnswer(driver.pressTab());
            if (key == "Backspace") return inputAnswer(driver.deleteBackward());
            if (key == "Escape") return inputAnswer(driver.pressEscape());
            return inputFailure("unknown key \"" + key + "\"");
        }
        if (type == "device") {
            std::string answer = device(v["command"].string(), v["argument"].string());
            if (answer == "ok") return inputAnswer(DriverStatus::success());
            return inputFailure(answer.rfind("error: ", 0) == 0 ? answer.substr(7) : answer);
        }
        return inputFailure(type.empty() ? "the input has no type" : "unknown input type \"" + type + "\"");
    }

    HttpResponse image(const std::string& ref, bool snapshotTree) {
        auto image = graphics::Image::lookup(ref);
        if (!image) return webTextAnswer(404, "no image " + ref);
        if (snapshotTree) {
            if (!image->isSnapshot()) return webTextAnswer(404, ref + " is not a snapshot");
            return webAnswer(200, "application/json", image->snapshotTree());
        }
        if (image->isSnapshot()) return webTextAnswer(404, ref + " is a snapshot: it is drawn from its tree");
        auto cached = pngs.find(ref);
        if (cached == pngs.end()) {
            Error error;
            auto png = image->pngData(&error);
            if (!png) return webTextAnswer(500, "the image " + ref + " cannot be encoded");
            // Kept within bounds: past them the oldest references (lowest numbers) go first.
            if (pngBytes + png->size() > kImageCacheBytes) {
                pngs.clear();
                pngBytes = 0;
            }
            pngBytes += png->size();
            cached = pngs.emplace(ref, std::make_shared<const std::string>(std::move(*png))).first;
        }
        auto answer = webAnswer(200, "image/png", *cached->second);
        // A reference never names another picture: the browser keeps it.
        keepInBrowser(answer, "private, max-age=31536000, immutable");
        return answer;
    }

    // On the server thread: access, fixed assets, and the hand-over to the main loop.
    void serve(const HttpRequest& request, std::shared_ptr<HttpExchange> exchange) {
        if (!ready.load(std::memory_order_acquire)) {
            exchange->respond(webTextAnswer(503, "the renderer is starting"));
            return;
        }
        if (auto refusal = checkWebAccess(request, keys)) {
            exchange->respond(std::move(*refusal));
            return;
        }
        const std::string& path = request.path;
        const bool get = request.method == "GET";
        auto onMain = [weak = weak_from_this(), exchange](std::function<HttpResponse(Impl&)> work) {
            RunLoop::main().post([weak, exchange, work = std::move(work)] {
                auto self = weak.lock();
                if (!self) {
                    exchange->respond(webTextAnswer(503, "the renderer has stopped"));
                    return;
                }
                exchange->respond(work(*self));
            });
        };
        auto methodFor = [&](const char* method) {
            if (request.method == method) return true;
            exchange->respond(webTextAnswer(405, std::string("use ") + method + " for " + path));
            return false;
        };
        if (path == "/") {
            if (methodFor("GET")) exchange->respond(webAnswer(200, "text/html; charset=utf-8", std::string(pageHtml())));
        } else if (path == "/page.js") {
            if (methodFor("GET")) exchange->respond(webAnswer(200, "text/javascript; charset=utf-8", std::string(pageScript())));
        } else if (path == "/page.css") {
            if (methodFor("GET")) exchange->respond(webAnswer(200, "text/css; charset=utf-8", std::string(pageStyle())));
        } else if (path == "/home-screen.js") {
            if (methodFor("GET"))
                exchange->respond(webAnswer(200, "text/javascript; charset=utf-8", std::string(homeScreenScript())));
        } else if (path == "/car-panel.js") {
            if (methodFor("GET"))
                exchange->respond(webAnswer(200, "text/javascript; charset=utf-8", std::string(carPanelScript())));
        } else if (path == "/fonts.css") {
            if (methodFor("GET")) exchange->respond(webAnswer(200, "text/css; charset=utf-8", fontStyle));
        } else if (auto font = fonts.find(path); font != fonts.end()) {
            if (!methodFor("GET")) return;
            if (font->second.data.empty()) {
                exchange->respond(webTextAnswer(404, "the font is not installed (" + font->second.package + ")"));
                return;
            }
            exchange->respond(fontAnswer(font->second.data, font->second.tag, request.header("if-none-match")));
        } else if (path == "/favicon.ico") {
            // The app's icon in use, drawn with the app's artwork; none before that is built in.
            if (methodFor("GET"))
                onMain([](Impl&) {
                    const auto name = Application::shared().alternateIconName().value_or("");
                    // The app's icon pictures: "appicons/<icon name or default>/Icon-Small-40".
                    const std::string iconFolder = name.empty() ? std::string("default") : name;
                    const std::string iconPath = std::string(kAppIconsFolder) + "/" + iconFolder + "/Icon-Small-40";
                    auto icon = graphics::Image::named(iconPath);
                    auto png = icon ? icon->pngData() : std::nullopt;
                    return png ? webAnswer(200, "image/png", *png) : webAnswer(204, "image/x-icon", "");
                });
        } else if (path == "/frame") {
            if (methodFor("GET"))
                onMain([](Impl& self) { return webAnswer(200, "application/json", self.fullFrame()); });
        } else if (path == "/render.png" || path == "/render@2x.png") {
            if (methodFor("GET")) {
                const double scale = path == "/render.png" ? 1 : 2;
                onMain([scale](Impl& self) { return self.rendered(scale); });
            }
        } else if (path == "/events") {
            if (!methodFor("GET")) return;
            RunLoop::main().post([weak = weak_from_this(), exchange] {
                if (auto self = weak.lock()) self->addStream(exchange);
                else exchange->respond(webTextAnswer(503, "the renderer has stopped"));
            });
        } else if (path.rfind("/img/", 0) == 0 || path.rfind("/snapshot/", 0) == 0) {
            if (!get) {
                exchange->respond(webTextAnswer(405, "use GET for " + path));
                return;
            }
            const bool snapshot = path[1] == 's';
            const std::string suffix = snapshot ? ".json" : ".png";
            std::string ref = path.substr(snapshot ? 10 : 5);
            if (ref.size() <= suffix.size() || ref.compare(ref.size() - suffix.size(), suffix.size(), suffix) != 0) {
                exchange->respond(webTextAnswer(404, "no such image"));
                return;
            }
            ref.resize(ref.size() - suffix.size());
            if (!isImageReference(ref)) {
                exchange->respond(webTextAnswer(404, "no such image"));
                return;
            }
            onMain([ref, snapshot](Impl& self) { return self.image(ref, snapshot); });
        } else if (path == "/input") {
            if (!methodFor("POST")) return;
            onMain([body = request.body](Impl& self) {
                std::string answer = self.input(body);
                // The page sees the result at once, not a frame later.
                self.refreshFrame();
                return webAnswer(200, "application/json", std::move(answer));
            });
        } else if (options.route) {
            RunLoop::main().post([weak = weak_from_this(), exchange, request] {
                auto self = weak.lock();
                if (!self) {
                    exchange->respond(webTextAnswer(503, "the renderer has stopped"));
                    return;
                }
                const bool taken = self->options.route(request, [exchange](HttpResponse r) {
                    exchange->respond(withSecurityHeaders(std::move(r)));
                });
                if (!taken) exchange->respond(webTextAnswer(404, "nothing at " + request.path));
            });
        } else {
            exchange->respond(webTextAnswer(404, "nothing at " + path));
        }
    }
};

std::unique_ptr<WebRenderer> WebRenderer::start(WebRendererOptions options, std::string* problem) {
    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    impl->fonts = servedFonts(impl->options.fontDirectory, impl->options.fallbackFonts);
    impl->fontStyle = fallbackFontStyle(impl->options.fallbackFonts);
    std::weak_ptr<Impl> weak = impl;
    auto server = LoopbackHttpServer::start(
        impl->options.port,
        [weak](const HttpRequest& request, std::shared_ptr<HttpExchange> exchange) {
            if (auto self = weak.lock()) self->serve(request, std::move(exchange));
            else exchange->respond(webTextAnswer(503, "the renderer has stopped"));
        },
        problem);
    if (!server) return nullptr;
    // The port is known once bound; until the keys exist every request is turned away.
    impl->keys = WebAccessKeys::generate(server->port());
    impl->server = std::move(server);
    impl->ready.store(true, std::memory_order_release);
    View::environment().drawingChanged = [weak] {
        if (auto self = weak.lock()) self->scheduleFrame();
    };
    return std::unique_ptr<WebRenderer>(new WebRenderer(std::move(impl)));
}

WebRenderer::WebRenderer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebRenderer::~WebRenderer() {
    impl_->server->stop();
    View::environment().drawingChanged = nullptr;
    if (impl_->pending) impl_->pending->invalidate();
    if (impl_->minute) impl_->minute->invalidate();
    impl_->streams.clear();
}

std::uint16_t WebRenderer::port() const { return impl_->keys.port; }
const WebAccessKeys& WebRenderer::keys() const { return impl_->keys; }

std::string WebRenderer::currentFrame() { return impl_->fullFrame(); }

std::uint64_t WebRenderer::frameNumber() const { return impl_->frameNumber; }
bool WebRenderer::publish(const std::string& name, const std::string& json) { return impl_->publish(name, json); }
std::size_t WebRenderer::streamCount() const { return impl_->streams.size(); }
std::string WebRenderer::handleInput(const std::string& json) { return impl_->input(json); }
Driver& WebRenderer::driver() { return impl_->driver; }

}  // namespace platform::ui::web
