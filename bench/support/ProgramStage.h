#pragma once
// The program's app with its screens in the browser renderer, over a loopback server of three
// albums of three songs (a 320 x 320 cover each), and a page of the benchmark's own on the
// renderer's stream: taps posted to /input as the page posts them, frames read as they come.
// What benchmarks of the program's screens share.
//
// Threads: main thread (the page reads its stream on a thread of its own).

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProgramApp.h"
#include "Logging/Log.h"
#include "Themes/AppArtwork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/TurnTrace.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/WebRenderer.h"
#include "support/BenchHome.h"
#include "support/PageClient.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/WavFile.h"

namespace benchsupport {

using namespace std::chrono_literals;
namespace ui = platform::ui;

inline double threadCpuMs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// How long a thread has waited in a run queue for a CPU so far (the kernel's scheduler
// statistics): on a loaded machine most of a wall time that is not CPU time.
inline double runnableMs(const std::string& schedstat) {
    std::ifstream in(schedstat);
    std::uint64_t run = 0, wait = 0;
    return in >> run >> wait ? static_cast<double>(wait) / 1e6 : 0;
}

// A tap measured to the first frame that shows what it opened.
struct Opening {
    double cpuMs = 0, wallMs = 0;
    double runnableMs = 0;  // the main thread waiting for a CPU meanwhile
    std::vector<platform::turntrace::Item> items;  // what the main loop ran meanwhile
    std::size_t frameBytes = 0;
};

// Where to tap: the view with this accessibility identifier or label, or the label whose text
// starts with this one as a word (a row's title over its details, a title beside its artist); with `insideController`, only inside the
// view of a controller of that class.
struct Target {
    std::string text;
    const char* insideController = nullptr;
};

class ProgramStage {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgramStage(const std::string& name) : home_(makeBenchHome(name)) {
        ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
        auto screen = ui::parseScreen("375x667@2", "phone");
        ui::Screen::main().configure(*screen.value);
        ui::Screen::main().setBrightness(1.0);
        tonaric::installAppArtwork();
        ui::Application::shared().setPreferredContentSizeCategory(*ui::contentSizeCategoryNamed("large"));
        tonaric::zzInitLogging();
        serveLibrary();
        app_.launch();
        std::string problem;
        renderer_ = ui::web::WebRenderer::start({}, &problem);
        if (!renderer_) {
            problem_ = "the renderer did not start: " + problem;
            return;
        }
        app_.setRenderer(renderer_.get());
        page_ = std::make_unique<PageClient>(*renderer_);
        if (!page_->connected()) {
            problem_ = "the page cannot connect to the renderer";
            return;
        }
        pthread_getcpuclockid(pthread_self(), &mainClock_);
        mainSchedstat_ = "/proc/self/task/" + std::to_string(::gettid()) + "/schedstat";
    }
    ~ProgramStage() {
        page_.reset();
        app_.setRenderer(nullptr);
        renderer_.reset();
        app_.terminate();
        platform::RunLoop::main().runUntilIdle(std::chrono::seconds(5));
        std::filesystem::remove_all(home_);
    }

    const std::string& problem() const { return problem_; }

    // The server added through the welcome screens, as a person does, up to the last tap
    // ("Done"), which `measure` makes.
    bool fillInServer() {
        if (!tap({"Get started"})) return false;
        for (const auto& [field, text] : std::vector<std::pair<std::string, std::string>>{
                 {"serverAddress", fake_.address().substr(7)}, {"serverName", "Bench"}, {"username", "admin"}, {"password", "sesame"}}) {
            if (!tap({field})) return false;
            input("{\"type\":\"text\",\"text\":\"" + text + "\"}");
        }
        input("{\"type\":\"key\",\"key\":\"Escape\"}");
        settle(300ms);
        if (!tap({"Connect"})) return false;
        // The harvest is done when the last screen says so.
        return waitFor({"Done"}, 120s).has_value();
    }

    // Taps the target as the page does, and lets the screen settle.
    bool tap(const Target& target) {
        auto point = waitFor(target, 60s);
        if (!point) return false;
        sendInput(tapBody(*point));
        settle(400ms);
        return true;
    }

    // Taps the target and measures until the page gets a frame holding `mark`.
    std::optional<Opening> measure(const Target& target, const std::string& mark) {
        auto point = waitFor(target, 60s);
        if (!point) return std::nullopt;
        settle(300ms);
        std::atomic<bool> seen{false};
        std::atomic<double> cpuEnd{0}, waitEnd{0};
        std::atomic<std::size_t> bytes{0};
        Clock::time_point end;
        const clockid_t mainClock = mainClock_;
        page_->onFrame([&](const std::string& frame) {
            if (seen.load() || frame.find(mark) == std::string::npos) return;
            cpuEnd = threadCpuMs(mainClock);
            waitEnd = runnableMs(mainSchedstat_);
            end = Clock::now();
            bytes = frame.size();
            seen = true;
        });
        platform::turntrace::setEnabled(true);
        const auto since = Clock::now();
        const double cpu0 = threadCpuMs(mainClock_), wait0 = runnableMs(mainSchedstat_);
        const auto t0 = Clock::now();
        std::thread tap([this, body = tapBody(*point)] { page_->post("/input", body); });
        platform::RunLoop::main().runUntil([&] { return seen.load(); }, 60s);
        tap.join();
        page_->onFrame(nullptr);
        if (!seen) {
            platform::turntrace::setEnabled(false);
            problem_ = "no frame with \"" + mark + "\" came after a tap on \"" + target.text + "\"; the screen shows " + shownTexts();
            return std::nullopt;
        }
        Opening o;
        o.cpuMs = cpuEnd - cpu0;
        o.runnableMs = waitEnd - wait0;
        o.wallMs = std::chrono::duration<double, std::milli>(end - t0).count();
        o.frameBytes = bytes;
        for (auto& item : platform::turntrace::itemsSince(since))
            if (item.start < end) o.items.push_back(std::move(item));
        platform::turntrace::setEnabled(false);
        settle(1500ms);  // the cover, the rest of the motion
        return o;
    }

    tonaric::program::ProgramApp& app() { return app_; }
    platform::ui::web::WebRenderer& renderer() { return *renderer_; }
    PageClient& page() { return *page_; }
    const std::filesystem::path& home() const { return home_; }
    clockid_t mainThreadClock() const { return mainClock_; }

    // Runs the main loop for a while, as the program does between events.
    void settle(std::chrono::milliseconds time) {
        platform::RunLoop::main().runUntil([] { return false; }, time);
    }
    // Runs the main loop for `time` as the program runs it, asleep until something is posted:
    // `settle` looks at its condition every millisecond, which would be most of a still
    // stretch's cost.
    void rest(std::chrono::milliseconds time) {
        auto stop = platform::Timer::scheduled(time, false, [](platform::Timer&) { platform::RunLoop::main().stop(); });
        platform::RunLoop::main().run();
    }

private:
    void serveLibrary() {
        library_ = std::make_unique<testsupport::FakeSubsonicLibrary>(
            fake_, testsupport::FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 2, .albums = 3, .playlists = 0,
                                                             .songsPerAlbum = 3, .songSeconds = 120});
        // The account and the scan as a server answers them: the library is loaded once the
        // server has named the user.
        fake_.setView("getUser", "\"user\":{\"username\":\"bench\",\"adminRole\":true,\"streamRole\":true,"
                                 "\"jukeboxRole\":false,\"downloadRole\":true,\"scrobblingEnabled\":false}");
        fake_.setView("getScanStatus", "\"scanStatus\":{\"scanning\":false,\"count\":9}");
        // A cover as the peer server has them: 320 x 320, one colour.
        platform::graphics::Bitmap cover(320, 320);
        cover.fill(platform::graphics::Color::rgb255(180, 60, 40));
        const std::string png = platform::graphics::encodePng(cover).value_or("");
        fake_.setViewHandler("getCoverArt", [png](const testsupport::FakeRequest&) {
            testsupport::FakeReply r;
            r.headers.emplace_back("Content-Type", "image/png");
            r.body = png;
            return r;
        });
        // Two minutes of quiet 8 kHz mono sound per song: the song plays on while measured.
        const std::uint32_t frames = 8000 * 120;
        std::string wav = testsupport::wavHeader(frames, 1, 8000, 16, false) + std::string(frames * 2, '\0');
        for (int a = 0; a < 3; ++a)
            for (int s = 0; s < 3; ++s) fake_.setMedia(testsupport::FakeSubsonicLibrary::songId(a, s), wav, "audio/wav");
    }

    std::optional<ui::Point> waitFor(const Target& target, std::chrono::seconds patience) {
        std::optional<ui::Point> point;
        platform::RunLoop::main().runUntil([&] { return (point = centerOf(target)).has_value(); }, patience);
        if (!point) problem_ = "nothing to tap at \"" + target.text + "\"; the screen shows " + shownTexts();
        return point;
    }

    // The texts of the labels shown, for a report of what went wrong.
    std::string shownTexts() const {
        ui::Driver driver(ui::Driver::Settling::PendingOnly);
        std::string texts;
        for (const auto& view : driver.findAll(ui::ViewQuery::ofClass("Label")))
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && !label->text().empty() && label->window())
                texts += (texts.empty() ? "\"" : ", \"") + label->text() + "\"";
        return texts;
    }

    std::optional<ui::Point> centerOf(const Target& target) const {
        ui::Driver driver(ui::Driver::Settling::PendingOnly);
        auto views = driver.findAll(ui::ViewQuery::id(target.text));
        for (const auto& view : driver.findAll(ui::ViewQuery::label(target.text))) views.push_back(view);
        for (const auto& view : driver.findAll(ui::ViewQuery::ofClass("Label")))
            if (const auto& text = static_cast<const ui::Label*>(view.get())->text();
                text.rfind(target.text, 0) == 0 && (text.size() == target.text.size() || text[target.text.size()] == '\n' ||
                                                     text[target.text.size()] == ' '))
                views.push_back(view);
        auto inside = [&target](const ui::View* v) {
            for (; target.insideController && v; v = v->superview().get())
                if (const char* name = v->owningControllerClassName(); name && std::strcmp(name, target.insideController) == 0) return true;
            return !target.insideController;
        };
        for (const auto& view : views) {
            auto window = view->window();
            if (!window || view->isHidden() || !inside(view.get())) continue;
            const auto inWindow = view->frameInWindow();
            const auto frame = window->frame();
            return ui::Point{frame.x() + inWindow.midX(), frame.y() + inWindow.midY()};
        }
        return std::nullopt;
    }

    static std::string tapBody(ui::Point p) {
        char body[160];
        std::snprintf(body, sizeof body, "{\"type\":\"touch\",\"phase\":\"tap\",\"x\":%.2f,\"y\":%.2f}", p.x, p.y);
        return body;
    }

    // Posts one input from a thread of its own while the main loop runs, as the page does.
    void sendInput(const std::string& body) {
        std::atomic<bool> done{false};
        std::thread poster([&] {
            page_->post("/input", body);
            done = true;
        });
        platform::RunLoop::main().runUntil([&] { return done.load(); }, 30s);
        poster.join();
    }
    void input(const std::string& body) {
        sendInput(body);
        settle(100ms);
    }

    std::filesystem::path home_;
    testsupport::FakeSubsonicServer fake_;
    std::unique_ptr<testsupport::FakeSubsonicLibrary> library_;
    tonaric::program::ProgramApp app_;
    std::unique_ptr<ui::web::WebRenderer> renderer_;
    std::unique_ptr<PageClient> page_;
    clockid_t mainClock_{};
    std::string mainSchedstat_;
    std::string problem_;
};

}  // namespace benchsupport
