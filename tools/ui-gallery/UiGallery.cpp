// ui-gallery: the UI kit with the app's themes and no app, shown in a browser.
//
//   ui-gallery [--ui-port N] [--screen WIDTHxHEIGHT@SCALE] [--idiom phone|pad] [--brightness 0..1]
//
// Prints "UI: http://127.0.0.1:PORT/?t=TOKEN" (also written, owner-only, to
// ui-gallery.url in the runtime folder) and serves the screens until SIGINT or SIGTERM.
// SIGHUP brings it back to its first screen as it started (no presentation, no toast, the
// screen upright at the starting brightness) and then prints "gallery reset N", so that a
// test that failed halfway leaves nothing behind for the next.
// The day theme shows at a brightness of 0.5 and above, the night theme below.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

#include "GalleryScreens.h"
#include "Themes/AppArtwork.h"
#include "Themes/TNDayNightThemeController.h"
#include "Themes/TNTheme.h"
#include "Themes/TNThemeManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/KitLog.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ToastPresenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/web/AddressFile.h"
#include "platform/ui/web/WebRenderer.h"

namespace {

constexpr double kGalleryDayThemeBrightness = 0.5;

int galleryUsage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "ui-gallery: %s\n", problem.c_str());
    std::fputs("usage: ui-gallery [--ui-port N] [--screen WIDTHxHEIGHT@SCALE] [--idiom phone|pad] [--brightness 0..1]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only the signal thread takes them.
    sigset_t gallerySignals;
    sigemptyset(&gallerySignals);
    sigaddset(&gallerySignals, SIGINT);
    sigaddset(&gallerySignals, SIGTERM);
    sigaddset(&gallerySignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &gallerySignals, nullptr);

    std::vector<std::string> args(argv + 1, argv + argc);
    std::string screenSpec = "375x667@2", idiom = "phone";
    double brightness = 1.0;
    long port = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            galleryUsage("");
            return 0;
        }
        if (i + 1 >= args.size()) return galleryUsage("unknown or incomplete option \"" + a + "\"");
        const std::string& v = args[++i];
        if (a == "--screen") {
            screenSpec = v;
        } else if (a == "--idiom") {
            idiom = v;
        } else if (a == "--brightness") {
            auto b = platform::ui::parseBrightness(v);
            if (!b.value) return galleryUsage(b.problem);
            brightness = *b.value;
        } else if (a == "--ui-port") {
            char* end = nullptr;
            port = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || port < 1 || port > 65535)
                return galleryUsage("the port is a number from 1 to 65535, not \"" + v + "\"");
        } else {
            return galleryUsage("unknown option \"" + a + "\"");
        }
    }
    auto screen = platform::ui::parseScreen(screenSpec, idiom);
    if (!screen.value) return galleryUsage(screen.problem);

    platform::setKitLogSink([](platform::KitLogLevel, const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    platform::ui::Screen::main().configure(*screen.value);
    platform::ui::Screen::main().setBrightness(brightness);
    tonaric::installAppArtwork();

    // The themes follow the screen's brightness, as the app's day and night switching does.
    auto themes = tonaric::TNThemeManager::shared();
    tonaric::TNDayNightThemeController dayNight(themes, kGalleryDayThemeBrightness);
    dayNight.setEnabled(true);
    dayNight.setBrightnessMonitorEnabled(true);
    dayNight.handleBrightnessChangeForScreen(&platform::ui::Screen::main());

    auto window = platform::ui::Window::make();
    window->setRootViewController(tonaric::gallery::makeGalleryRoot());
    window->makeKeyAndVisible();
    if (auto theme = themes->activeTheme()) theme->activate();

    std::string problem;
    platform::ui::web::WebRendererOptions options;
    options.port = static_cast<std::uint16_t>(port);
    auto renderer = platform::ui::web::WebRenderer::start(options, &problem);
    if (!renderer) {
        std::fprintf(stderr, "ui-gallery: %s\n", problem.c_str());
        return 1;
    }
    const auto file = platform::ui::web::runtimeFolder() / "ui-gallery.url";
    if (auto why = platform::ui::web::writeOwnerOnlyFile(file, renderer->address() + "\n"))
        std::fprintf(stderr, "ui-gallery: the address is not in %s: %s\n", file.c_str(), why->c_str());
    std::printf("UI: %s\n", renderer->address().c_str());
    std::fflush(stdout);

    // The first screen again, as the gallery started: presentations and toasts go, the
    // keyboard goes with its field, the screen is upright at the starting brightness.
    int resets = 0;
    auto reset = [&] {
        platform::ui::ToastPresenter::shared().reset();
        if (auto root = window->rootViewController(); root && root->presentedViewController()) root->dismiss(false);
        window->setRootViewController(tonaric::gallery::makeGalleryRoot());
        platform::ui::Screen::main().configure(*screen.value);
        platform::ui::Screen::main().setBrightness(brightness);
        dayNight.handleBrightnessChangeForScreen(&platform::ui::Screen::main());
        std::printf("gallery reset %d\n", ++resets);
        std::fflush(stdout);
    };

    // The signals reach the run loop from a thread of their own: SIGHUP resets, SIGINT and
    // SIGTERM end the run.
    std::thread signals([set = gallerySignals, &reset] {
        for (;;) {
            int sig = 0;
            sigwait(&set, &sig);
            if (sig == SIGHUP) {
                platform::RunLoop::main().post(reset);
                continue;
            }
            platform::RunLoop::main().post([] { platform::RunLoop::main().stop(); });
            return;
        }
    });
    platform::RunLoop::main().run();
    renderer.reset();
    if (signals.joinable()) {
        pthread_kill(signals.native_handle(), SIGTERM);
        signals.join();
    }
    std::remove(file.c_str());
    return 0;
}
