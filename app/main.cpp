// The tonaric program: hosts the app on Linux in place of the phone's application object.
//
//   tonaric [--output alsa|wav:PATH|none] [--brightness V] [--text-size NAME]
//           [--ui [--ui-port N]] [--screen WxH@S] [--idiom phone|pad]
//                                             run the player in the foreground; with --ui
//                                             its screens are served to a local browser
//   tonaric ui tree | ui tap ID|LABEL | ui type TEXT | ui alert BUTTON | rotate
//                                             read and drive the running player's screens
//   tonaric open <url> | state [--compact] | shortcut <kind> | lifecycle <event> | remote <command> | quit
//   tonaric brightness <0..1> | text-size <name> | voiceover on|off
//                                             send one command to the running player
//   tonaric server add <url> <user>           try a server and register it; the password comes on stdin
//   tonaric server confirm | drop             carry out or drop the server link that waits
//   tonaric route list | use <id or name> | local
//                                             list the output routes or switch to one
//   tonaric car connect | tabs | open PATH | play PATH | back | disconnect | tree
//                                             drive the scripted car (its screen as JSON)
//
// The running player listens on a control socket (one framed request and answer per
// connection, see ControlSocket.h). Everything the player writes is private to its user.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Application/ApplicationState.h"
#include "Application/WriteBacksInFlight.h"
#include "AudioOutputChoice.h"
#include "ControlSocket.h"
#include "Database/MediaDB.h"
#include "DesktopBridge.h"
#include "HomeScreenPanel.h"
#include "Logging/Log.h"
#include "ProgramApp.h"
#include "platform/carplay/CarSimulator.h"
#include "ServerAddress.h"
#include "ServerCheck.h"
#include "ShutdownDeadline.h"
#include "Themes/AppArtwork.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/BackgroundTask.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/graphics/KitLog.h"
#include "platform/net/TlsTrust.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Screen.h"
#include "platform/ui/web/AddressFile.h"
#include "platform/ui/web/WebRenderer.h"
#include "platform/widgetkit/RenderedWidgets.h"

using namespace tonaric;
using namespace tonaric::program;

namespace {

// Holds the data folder for this player: two players on one database and cache would
// corrupt both. The file names the holder, so that a second player can say which one runs.
class DataFolderLock {
public:
    bool take() {
        const auto folder = platform::files::dataFolder();
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        path_ = folder / "tonaric.lock";
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            std::fprintf(stderr, "tonaric: cannot open %s: %s\n", path_.c_str(), std::strerror(errno));
            return false;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            char holder[512] = {};
            const ssize_t n = ::pread(fd_, holder, sizeof holder - 1, 0);
            std::string who = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : std::string("another player");
            while (!who.empty() && who.back() == '\n') who.pop_back();
            std::fprintf(stderr, "tonaric: a player already uses the data folder %s (%s)\n", folder.c_str(), who.c_str());
            return false;
        }
        const std::string me = "pid " + std::to_string(::getpid()) + ", control socket " + controlSocketPath().string() + "\n";
        if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, me.data(), me.size(), 0) != static_cast<ssize_t>(me.size()))
            std::fprintf(stderr, "tonaric: cannot write %s\n", path_.c_str());
        return true;
    }
    ~DataFolderLock() {
        if (fd_ >= 0) ::close(fd_);  // the lock goes with the descriptor
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The database file alone holds the library after a clean exit (backups copy that file).
void checkpointDatabase() {
    if (!MediaDB::sharedDB().coreDataStack().checkpoint())
        TN_LOG("app", kLogWarning, "[W] the database log could not be moved into the database file");
}

// The largest database log the player moves into the database file as it ends: more takes
// longer than a shutdown has (a library just stored leaves hundreds of megabytes), in writes
// and disk syncs that nothing cuts short: a process ends only once its disk sync returns, so
// not even the shutdown's watch could end the player in time.
constexpr std::uint64_t kLargestLogMovedAtQuit = 16u << 20;

// The same at the end of the player, within `left`: a larger log, or one whose move does not
// end in time, stays beside the database, whole, and the database reads it at the next start.
void checkpointDatabaseWithin(std::chrono::milliseconds left) {
    auto& stack = MediaDB::sharedDB().coreDataStack();
    const auto backlog = stack.logBytesToMove();
    if (!backlog || *backlog > kLargestLogMovedAtQuit) {
        const std::string size = backlog ? std::to_string(*backlog >> 20) + " MB" : std::string("of unknown size");
        TN_LOG("app", kLogInfo, "the database log (%s) stays beside the database: moving it in would outlast the quit",
               size.c_str());
        return;
    }
    struct Outcome {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<bool> moved;
    };
    auto outcome = std::make_shared<Outcome>();
    // On a worker: the main thread stops waiting when the time is up (the exit that follows
    // then skips the destructors, as work still runs).
    platform::DispatchQueue::global(platform::QualityOfService::UserInitiated).async([outcome, &stack] {
        const bool moved = stack.checkpoint();
        std::lock_guard lock(outcome->mutex);
        outcome->moved = moved;
        outcome->changed.notify_all();
    });
    std::unique_lock lock(outcome->mutex);
    if (!outcome->changed.wait_for(lock, left, [&] { return outcome->moved.has_value(); }))
        TN_LOG("app", kLogInfo, "the database log stays beside the database: moving it in did not end in time");
    else if (!*outcome->moved)
        TN_LOG("app", kLogWarning, "[W] the database log could not be moved into the database file");
}

// From the user's request to end the player to the end of the process.
constexpr auto kShutdownLimit = std::chrono::milliseconds(1900);
// Of that, what the answers to changes sent to the server may take.
constexpr auto kWriteBackPatience = std::chrono::milliseconds(1000);

// The bound of the running player's shutdown (see runPlayer).
ShutdownDeadline* g_shutdownDeadline = nullptr;

// How the screens are shown: headless, or also in a browser.
struct ScreenHosting {
    bool browser = false;
    long port = 0;
};

int runPlayer(const ScreenHosting& hosting) {
    DataFolderLock lock;
    if (!lock.take()) return 1;

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR2);  // ends the signal thread at exit
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started from here inherits it

    zzInitLogging();
    // What the UI kit reports goes to the log like everything else.
    platform::setKitLogSink([](platform::KitLogLevel level, const std::string& kitLine) {
        // The log marks the level itself.
        const bool marked = kitLine.rfind("[E] ", 0) == 0 || kitLine.rfind("[W] ", 0) == 0;
        const std::string line = marked ? kitLine.substr(4) : kitLine;
        TN_LOG("ui", level == platform::KitLogLevel::Error ? kLogError : level == platform::KitLogLevel::Warning ? kLogWarning : kLogInfo,
               "%s", line.c_str());
    });
    auto& loop = platform::RunLoop::main();
    const AudioOutputChoice output = chooseAudioOutput();
    TN_LOG("app", kLogInfo, "%s", output.why.c_str());
    // The icon chosen at an earlier run is the one in use again, as the phone keeps it.
    platform::ui::Application::shared().keepAlternateIconIn(platform::UserDefaults::suite("app-icon"));
    ProgramApp app;
    app.setAudioOutputDescription(output.forUser);
    auto control = ControlServer::listen(controlSocketPath(true), [&app](const std::string& line, ControlServer::Reply reply, std::shared_ptr<ControlClient> client) {
        app.handle(line, std::move(reply), std::move(client));
    });
    if (!control) return 1;

    app.launch();
    // The home screen beside the phone shows what the widget host draws (it outlives the renderer).
    HomeScreenPanel homeScreen(platform::widgetkit::defaultWidgetHostFolder(),
                                     [&app](const std::string& url, std::function<void(std::string)> reply) {
                                         app.handle("open " + url, std::move(reply));
                                     });
    std::unique_ptr<platform::ui::web::WebRenderer> renderer;
    std::filesystem::path addressFile;
    if (hosting.browser) {
        std::string problem;
        platform::ui::web::WebRendererOptions options;
        options.port = static_cast<std::uint16_t>(hosting.port);
        options.route = [&homeScreen, &app](const platform::ui::web::HttpRequest& request,
                                            const platform::ui::web::WebRendererOptions::Respond& respond) {
            return homeScreen.route(request, respond) || app.car().route(request, respond);
        };
        renderer = platform::ui::web::WebRenderer::start(options, &problem);
        if (!renderer) {
            std::fprintf(stderr, "tonaric: the screens cannot be served: %s\n", problem.c_str());
            app.terminate();
            control->close();
            return 1;
        }
        app.setRenderer(renderer.get());
        // The panels beside the phone hear of their changes over the page's stream of frames:
        // a page that stands still asks for nothing.
        auto* web = renderer.get();
        if (std::string why; !homeScreen.watch([web](const std::string& json) { web->publish("widgets", json); }, &why))
            TN_LOG("app", kLogWarning, "[W] the home screen's widgets are not followed: %s", why.c_str());
        app.car().watch([web](std::string json) { web->publish("car", json); });
        addressFile = platform::ui::web::runtimeFolder() / "tonaric-ui.url";
        if (auto why = platform::ui::web::writeOwnerOnlyFile(addressFile, renderer->address() + "\n"))
            std::fprintf(stderr, "tonaric: the address is not in %s: %s\n", addressFile.c_str(), why->c_str());
        std::printf("UI: %s\n", renderer->address().c_str());
        std::fflush(stdout);
    }
    DesktopBridge desktop;
    desktop.start();

    // The user who ends the player sees it end within kShutdownLimit, whatever it was doing:
    // the clock starts when the request arrives, before it waits for the main thread.
    // It watches to the end of the process, past the destructors that follow this function:
    // it is never destroyed.
    auto logOpen = std::make_shared<std::atomic<bool>>(true);
    g_shutdownDeadline = new ShutdownDeadline(
        kShutdownLimit, [socketPath = control->path(), addressFile, logOpen](ShutdownDeadline::Clock::duration overrun) {
            if (logOpen->load()) {
                TN_LOG("app", kLogWarning, "[W] the shutdown was not through after %lld ms: the player ends where it stands",
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(overrun).count()));
                zzFlushLog();
            }
            ::unlink(socketPath.c_str());
            if (!addressFile.empty()) ::unlink(addressFile.c_str());
        });
    ShutdownDeadline& deadline = *g_shutdownDeadline;
    // The end of the player is told at once: it comes within the shutdown's bound anyway.
    control->setArrivalWatch([&deadline](const std::string& line) -> std::optional<std::string> {
        if (line != "quit" && line != "lifecycle terminate") return std::nullopt;
        deadline.arm();
        return "ok";
    });
    std::thread signalThread([&app, &loop, &deadline, signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        if (sig == SIGUSR2) return;
        deadline.arm();
        loop.post([&app, sig] {
            TN_LOG("app", kLogInfo, "%s: terminating", sig == SIGINT ? "SIGINT" : "SIGTERM");
            app.terminate();
        });
    });

    std::printf("tonaric: %s\n", output.why.c_str());
    std::printf("tonaric: running; control socket %s\n", control->path().c_str());
    std::fflush(stdout);
    loop.run();
    if (!app.isTerminated()) app.terminate();
    // Every step below takes what is left of the shutdown's time, and no more.
    const auto finishBy = deadline.finishBy();
    auto left = [finishBy] {
        return std::max(std::chrono::milliseconds(0),
                        std::chrono::duration_cast<std::chrono::milliseconds>(finishBy - std::chrono::steady_clock::now()));
    };
    // Plays, stars and bookmarks on their way to the server get a moment to be answered, so
    // that the records the server took are deleted and not sent again at the next start.
    auto& writeBacks = WriteBacksInFlight::shared();
    if (!loop.runUntil([&writeBacks] { return writeBacks.count() == 0; }, std::min(left(), kWriteBackPatience)))
        TN_LOG("app", kLogWarning, "[W] %d change(s) for the server unanswered at quit: sent again at the next start",
               writeBacks.count());

    control->close(finishBy);
    homeScreen.stopWatching();
    app.car().watch(nullptr);
    if (renderer) app.setRenderer(nullptr);
    renderer.reset();
    if (!addressFile.empty()) std::filesystem::remove(addressFile);
    desktop.stop();
    pthread_kill(signalThread.native_handle(), SIGUSR2);
    signalThread.join();
    // What the background queues still hold (play-queue writes, the library's saves, log
    // lines) is written first, and the background tasks (database saves) end.
    loop.runUntilIdle(left());
    auto& tasks = platform::BackgroundTasks::shared();
    if (!loop.runUntil([&tasks] { return tasks.runningCount() == 0; }, left()))
        for (const auto& name : tasks.runningNames()) TN_LOG("app", kLogWarning, "[W] background task %s did not end", name.c_str());
    checkpointDatabaseWithin(left());
    // Work still running on the queues when the time is up would meet the destructors that
    // follow: then the process ends without them, as it would at the deadline.
    const bool quiet = platform::WorkerPool::shared().isQuiet();
    TN_LOG("app", kLogInfo, "exit%s", quiet ? "" : " (work still running: ended where it stood)");
    zzFlushLog();
    logOpen->store(false);
    zzShutdownLogging();
    if (!quiet) std::_Exit(0);
    return 0;
}

int addServer(const std::string& url, const std::string& user) {
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::fprintf(stderr, "tonaric: give the password on standard input\n");
        return 2;
    }
    if (url.find(' ') != std::string::npos || user.find(' ') != std::string::npos) {
        std::fprintf(stderr, "tonaric: the address and the user name cannot hold spaces\n");
        return 2;
    }
    if (auto problem = serverAddressProblem(url)) {
        std::fprintf(stderr, "tonaric: %s\n", problem->c_str());
        return 2;
    }
    if (auto problem = commandProblem(password)) {
        std::fprintf(stderr, "tonaric: the password: %s\n", problem->c_str());
        return 2;
    }
    // A running player does it itself, as its onboarding would; the socket is the user's own.
    if (playerIsRunning()) return sendCommand("server add " + url + " " + user + " " + password, std::chrono::seconds(60));
    DataFolderLock lock;
    if (!lock.take()) return 1;
    zzInitLogging();
    auto state = ApplicationState::sharedInstance();
    ServerSwitchRequest request;
    request.url = normalizedServerAddress(url);
    request.username = user;
    request.password = password;
    bool done = false;
    std::optional<std::string> failure;
    addCheckedServer(state, request, [&](std::optional<std::string> problem) {
        failure = std::move(problem);
        done = true;
    });
    if (!platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(60)))
        failure = "the server could not be tried in time";
    if (failure) {
        std::fprintf(stderr, "tonaric: %s\n", failure->c_str());
        zzFlushLog();
        return 1;
    }
    state->setOnboardingCompleted(true);
    platform::RunLoop::main().runUntilIdle(std::chrono::seconds(10));
    checkpointDatabase();
    std::printf("tonaric: server %s added for %s\n", url.c_str(), user.c_str());
    zzFlushLog();
    return 0;
}

void usage() {
    std::fputs(
        "usage: tonaric [--output alsa|wav:PATH|none] [--brightness 0..1] [--text-size NAME]\n"
        "               [--ui [--ui-port N]] [--screen WIDTHxHEIGHT@SCALE] [--idiom phone|pad]\n"
        "       tonaric ui tree | ui tap ID|LABEL | ui type TEXT | ui alert BUTTON | ui present SCENE|form:NAME | rotate   (the screens)\n"
        "       tonaric brightness 0..1 | text-size NAME | voiceover on|off   (the phone's screen settings)\n"
        "       tonaric open <url> | state [--compact] | shortcut <kind> | lifecycle active|resign|background|foreground|terminate | quit\n"
        "       tonaric remote play|pause|toggle|stop|next|previous|forward|backward|like|unlike   (as media keys do)\n"
        "       tonaric server add <url> <user>   (password on standard input)\n"
        "       tonaric server confirm|drop       (the server link waiting for confirmation)\n"
        "       tonaric route list | use <id or name> | local   (the output routes)\n"
        "       tonaric car connect|tabs|back|disconnect|tree | car open|play PATH   (the scripted car; PATH like 0.7)\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    platform::configureProcessAllocator();
    // The library, the listening history, the logs and the caches are the user's alone.
    ::umask(077);
    std::vector<std::string> args(argv + 1, argv + argc);
    // The screen as the app first sees it: full brightness and the standard text size.
    double brightness = 1.0;
    std::string textSize = "large";
    ScreenHosting hosting;
    std::optional<std::string> screenSpec;
    std::string idiom = "phone";
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--ui") {
            hosting.browser = true;
            args.erase(args.begin() + static_cast<long>(i));
            continue;
        }
        if ((args[i] == "--ui-port" || args[i] == "--screen" || args[i] == "--idiom") && i + 1 < args.size()) {
            const std::string value = args[i + 1];
            if (args[i] == "--ui-port") {
                char* end = nullptr;
                hosting.port = std::strtol(value.c_str(), &end, 10);
                if (value.empty() || *end != '\0' || hosting.port < 1 || hosting.port > 65535) {
                    std::fprintf(stderr, "tonaric: the port is a number from 1 to 65535, not \"%s\"\n", value.c_str());
                    return 2;
                }
            } else if (args[i] == "--screen") {
                screenSpec = value;
            } else {
                idiom = value;
            }
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            continue;
        }
        if ((args[i] == "--brightness" || args[i] == "--text-size") && i + 1 < args.size()) {
            if (args[i] == "--brightness") {
                auto b = platform::ui::parseBrightness(args[i + 1]);
                if (!b.value) {
                    std::fprintf(stderr, "tonaric: %s\n", b.problem.c_str());
                    return 2;
                }
                brightness = *b.value;
            } else {
                if (!platform::ui::contentSizeCategoryNamed(args[i + 1])) {
                    std::fprintf(stderr, "tonaric: unknown text size \"%s\"\n", args[i + 1].c_str());
                    return 2;
                }
                textSize = args[i + 1];
            }
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            continue;
        }
        if (args[i] == "--output" && i + 1 < args.size()) {
            if (auto problem = outputOptionProblem(args[i + 1])) {
                std::fprintf(stderr, "tonaric: %s\n", problem->c_str());
                return 2;
            }
            const std::string out = args[i + 1] == "none" ? "null" : args[i + 1];
            ::setenv("TONARIC_AUDIO_OUTPUT", out.c_str(), 1);
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        } else if (args[i] == "--help" || args[i] == "-h") {
            usage();
            return 0;
        } else {
            ++i;
        }
    }
    if (args.empty()) {
        // A browser shows a classic phone unless told otherwise; headless, the kit's default.
        if (screenSpec || hosting.browser || idiom != "phone") {
            auto screen = platform::ui::parseScreen(screenSpec.value_or(idiom == "pad" ? "1024x1366@2" : "375x667@2"), idiom);
            if (!screen.value) {
                std::fprintf(stderr, "tonaric: %s\n", screen.problem.c_str());
                return 2;
            }
            platform::ui::Screen::main().configure(*screen.value);
        }
        platform::ui::Screen::main().setBrightness(brightness);
        tonaric::installAppArtwork();
        platform::ui::Application::shared().setPreferredContentSizeCategory(*platform::ui::contentSizeCategoryNamed(textSize));
        // For tests only: a browser test serves https from 127.0.0.1 under a root it made and
        // names that root here; it is trusted beside the system's, which still decide first.
        if (const char* roots = std::getenv(platform::net::kExtraRootsForTestingVariable); roots && *roots)
            if (auto problem = platform::net::trustExtraRootsForTesting(roots); !problem.empty()) {
                std::fprintf(stderr, "tonaric: %s: %s\n", platform::net::kExtraRootsForTestingVariable, problem.c_str());
                return 2;
            }
        if (auto problem = audioOutputProblem()) {
            std::fprintf(stderr, "tonaric: %s\n", problem->c_str());
            return 2;
        }
        return runPlayer(hosting);
    }
    const std::string& verb = args[0];
    if (verb == "server" && args.size() == 4 && args[1] == "add") return addServer(args[2], args[3]);
    if (verb == "server" && args.size() == 2 && (args[1] == "confirm" || args[1] == "drop"))
        return sendCommand("server " + args[1]);
    if ((verb == "state" || verb == "quit" || verb == "rotate") && args.size() == 1) return sendCommand(verb);
    if (verb == "route" && args.size() == 2 && (args[1] == "list" || args[1] == "local"))
        return sendCommand("route " + args[1]);
    if (verb == "route" && args.size() >= 3 && args[1] == "use") {
        // A route's name may hold spaces ("Living room"): the rest of the line is the name.
        std::string name = args[2];
        for (std::size_t i = 3; i < args.size(); ++i) name += " " + args[i];
        return sendCommand("route use " + name);
    }
    if (verb == "state" && args.size() == 2 && args[1] == "--compact") return sendCommand("state --compact");
    if (verb == "car" && args.size() == 2 &&
        (args[1] == "connect" || args[1] == "tabs" || args[1] == "back" || args[1] == "disconnect" || args[1] == "tree"))
        return sendCommand("car " + args[1]);
    if (verb == "car" && args.size() == 3 && (args[1] == "open" || args[1] == "play")) {
        if (!platform::carplay::CarSimulator::parsePath(args[2])) {
            std::fprintf(stderr, "tonaric: a path is indexes joined by full stops (\"0.7\"), not \"%s\"\n", args[2].c_str());
            return 2;
        }
        return sendCommand("car " + args[1] + " " + args[2]);
    }
    if (verb == "ui" && args.size() == 2 && args[1] == "tree") return sendCommand("ui tree");
    if (verb == "ui" && args.size() >= 3 &&
        (args[1] == "tap" || args[1] == "type" || args[1] == "alert" || args[1] == "present")) {
        // The rest of the line, spaces and all, names what to press or type.
        std::string what = args[2];
        for (std::size_t i = 3; i < args.size(); ++i) what += " " + args[i];
        if (what.find('\n') != std::string::npos) {
            std::fprintf(stderr, "tonaric: the text cannot hold a line break\n");
            return 2;
        }
        return sendCommand("ui " + args[1] + " " + what);
    }
    if ((verb == "open" || verb == "shortcut" || verb == "lifecycle" || verb == "remote" || verb == "brightness" ||
         verb == "text-size" || verb == "voiceover") &&
        args.size() == 2)
        return sendCommand(verb + " " + args[1]);
    usage();
    return 2;
}
