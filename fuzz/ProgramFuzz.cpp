// Fuzz target over what reaches the running program from outside the app: a command of the
// control socket after its framing (what main.cpp hands `ProgramApp::handle` for each request
// the socket read), and a request to the page server with the program's own routes (the
// home-screen panel and the car panel beside the phone, wired as main.cpp wires them). The
// program runs in this process over a home of its own, with no sound card and no bus, and
// never leaves the machine (LoopbackOnly.cpp). The first byte picks:
//   0: the rest is command lines, one a line (at most eight), each answered (or given up on
//      after a while) before the next; a line the socket would not take is not sent, nor one
//      that would end the program;
//   1: the rest is sent to the page server as it stands;
//   2: a GET with the page's Host and cookie, the rest being the target and further headers;
//   3: a POST of the rest, with the page's Host, cookie and Origin, to the route the next byte
//      picks: the home screen's tap, the car's command, or the page's input;
//   4: the rest becomes the widget host's list of drawn widgets, and the home screen's widgets
//      are asked for and one of them tapped.
// The main run loop turns while a request is answered, as the program's does.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ControlFraming.h"
#include "HomeScreenPanel.h"
#include "PageRoundTrip.h"
#include "ProgramApp.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/web/WebRenderer.h"
#include "platform/widgetkit/RenderedWidgets.h"

namespace {

using namespace tonaric::program;
namespace fs = std::filesystem;

// The program's home, set before anything reads where its folders are.
fs::path programFuzzHome() {
    const fs::path home = fs::temp_directory_path() / ("tonaric-program-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(home / "runtime");
    ::chmod((home / "runtime").c_str(), 0700);
    ::setenv("TONARIC_HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
    // no session bus, nor a system one: the user's own are never touched
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home / "runtime" / "no-bus").string()).c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (home / "runtime" / "no-system-bus").string()).c_str(), 1);
    return home;
}

struct RunningProgram {
    fs::path home = programFuzzHome();
    ProgramApp app;
    std::unique_ptr<HomeScreenPanel> homeScreen;
    std::unique_ptr<platform::ui::web::WebRenderer> renderer;
    std::string host, cookie, origin;

    RunningProgram() {
        app.setAudioOutputDescription("sound output as asked: null");
        app.launch();
        homeScreen = std::make_unique<HomeScreenPanel>(platform::widgetkit::defaultWidgetHostFolder(),
                                                       [this](const std::string& url, std::function<void(std::string)> reply) {
                                                           app.handle("open " + url, std::move(reply));
                                                       });
        platform::ui::web::WebRendererOptions options;
        options.route = [this](const platform::ui::web::HttpRequest& request,
                               const platform::ui::web::WebRendererOptions::Respond& respond) {
            return homeScreen->route(request, respond) || app.car().route(request, respond);
        };
        std::string problem;
        renderer = platform::ui::web::WebRenderer::start(options, &problem);
        if (!renderer) std::abort();
        app.setRenderer(renderer.get());
        host = "127.0.0.1:" + std::to_string(renderer->port());
        origin = "http://" + host;
        cookie = renderer->keys().cookieName() + "=" + renderer->keys().session;
        platform::RunLoop::main().runUntilIdle(std::chrono::seconds(30));
    }
};

RunningProgram& program() {
    static RunningProgram* p = new RunningProgram;  // lives to the end of the process, as the program does
    return *p;
}

// A line that ends the program would end the fuzzing.
bool endsTheProgram(const std::string& line) { return line == "quit" || line == "lifecycle terminate"; }

void runCommand(RunningProgram& p, const std::string& line) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    p.app.handle(line, [answered](std::string) { answered->store(true); });
    platform::RunLoop::main().runUntil([&] { return answered->load(); }, std::chrono::seconds(5));
}

void runCommands(RunningProgram& p, const std::string& text) {
    std::size_t start = 0;
    for (int lines = 0; lines < 8 && start <= text.size(); ++lines) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (commandProblem(line) || endsTheProgram(line)) continue;
        runCommand(p, line);
    }
}


std::string post(const RunningProgram& p, const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: " + p.host + "\r\nCookie: " + p.cookie + "\r\nOrigin: " + p.origin +
           "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string get(const RunningProgram& p, const std::string& target) {
    return "GET " + target + "\r\nHost: " + p.host + "\r\nCookie: " + p.cookie + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    RunningProgram& p = program();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::uint16_t port = p.renderer->port();
    switch (data[0] % 5) {
        case 0: runCommands(p, rest); break;
        case 1: tonaric::fuzz::pageRoundTrip(port, rest); break;
        case 2: tonaric::fuzz::pageRoundTrip(port, get(p, rest)); break;
        case 3: {
            static const char* const routes[] = {"/home-screen/tap", "/car/command", "/input"};
            const std::string body = rest.empty() ? rest : rest.substr(1);
            tonaric::fuzz::pageRoundTrip(port, post(p, routes[rest.empty() ? 0 : static_cast<unsigned char>(rest[0]) % 3], body));
            break;
        }
        default: {
            const fs::path folder = platform::widgetkit::defaultWidgetHostFolder();
            fs::create_directories(folder);
            platform::files::writeFileAtomically(folder / platform::widgetkit::kRenderedLinksFileName, rest);
            tonaric::fuzz::pageRoundTrip(port, get(p, "/home-screen/widgets HTTP/1.1"));
            tonaric::fuzz::pageRoundTrip(port, post(p, "/home-screen/tap", R"({"kind":"nowPlaying","link":0})"));
            break;
        }
    }
    platform::RunLoop::main().runUntilIdle(std::chrono::seconds(5));
    return 0;
}
