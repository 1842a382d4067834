// The tonaric program: hosts the app on Linux in place of the phone's application object.
//
//   tonaric [--output alsa|wav:PATH|none]     run the player in the foreground
//   tonaric open <url> | state | shortcut <kind> | lifecycle <event> | quit
//                                             send one command to the running player
//   tonaric server add <url> <user>           register a server; the password comes on stdin
//
// The running player listens on a control socket (one command per line, one answer line).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "Application/AppDelegate.h"
#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/InitializationController.h"
#include "Application/NullServices.h"
#include "Logging/Log.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace fs = std::filesystem;
using namespace tonaric;

namespace {

fs::path socketPath() {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) return fs::path(rt) / "tonaric.sock";
    fs::path dir = platform::files::dataFolder() / "run";
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    return dir / "tonaric.sock";
}

int connectTo(const fs::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
        const ssize_t n = ::write(fd, s.data() + off, s.size() - off);
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

bool readLine(int fd, std::string& line) {
    line.clear();
    char c;
    while (true) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return !line.empty();
        if (c == '\n') return true;
        if (line.size() > 64 * 1024) return false;
        line.push_back(c);
    }
}

int sendCommand(const std::string& command) {
    const int fd = connectTo(socketPath());
    if (fd < 0) {
        std::fprintf(stderr, "tonaric: no running player (start it with `tonaric`)\n");
        return 1;
    }
    std::string answer;
    const bool ok = writeAll(fd, command + "\n") && readLine(fd, answer);
    ::close(fd);
    if (!ok) return 1;
    std::puts(answer.c_str());
    return answer.rfind("error", 0) == 0 ? 1 : 0;
}

// ---- the running app

struct App {
    std::shared_ptr<ApplicationState> state;
    std::shared_ptr<RecordingToastPresenter> toasts = std::make_shared<RecordingToastPresenter>();
    std::unique_ptr<VLAppDelegate> delegate;
    std::unique_ptr<InitializationController> initialization;
    ApplicationRunState runState = ApplicationRunState::Inactive;
    std::vector<std::string> openedUrls, shortcuts;
    bool mainUI = false, onboarding = false;
    bool terminated = false;

    void post(const char* name) {
        TN_LOG("app", 3, "posting %s", name);
        platform::NotificationCenter::defaultCenter().post(name);
    }

    void lifecycle(const std::string& event) {
        if (event == "active") {
            if (runState == ApplicationRunState::Background) {
                runState = ApplicationRunState::Inactive;
                post(kWillEnterForegroundNotification);
            }
            runState = ApplicationRunState::Active;
            post(kDidBecomeActiveNotification);
        } else if (event == "resign") {
            runState = ApplicationRunState::Inactive;
            post(kWillResignActiveNotification);
        } else if (event == "background") {
            if (runState == ApplicationRunState::Active) post(kWillResignActiveNotification);
            runState = ApplicationRunState::Background;
            post(kDidEnterBackgroundNotification);
        } else if (event == "foreground") {
            runState = ApplicationRunState::Inactive;
            post(kWillEnterForegroundNotification);
        } else if (event == "terminate") {
            terminate();
        }
    }

    void terminate() {
        if (terminated) return;
        terminated = true;
        if (runState == ApplicationRunState::Active) lifecycle("resign");
        if (runState != ApplicationRunState::Background) lifecycle("background");
        post(kWillTerminateNotification);
        platform::RunLoop::main().stop();
    }

    std::string stateJson() {
        platform::Dictionary d;
        auto player = state->audioPlayer();
        d.set("player", player ? platform::Value(player->isPlaying() ? "playing" : "stopped") : platform::Value::null());
        const char* rs = runState == ApplicationRunState::Active       ? "active"
                         : runState == ApplicationRunState::Background ? "background"
                                                                       : "inactive";
        d.set("applicationState", rs);
        d.set("onboardingCompleted", state->onboardingCompleted());
        d.set("screen", mainUI ? "main" : onboarding ? "onboarding" : "initialization");
        auto server = state->selectedMediaProvider();
        d.set("server", server ? platform::Value(server->address()) : platform::Value::null());
        d.set("effectiveOfflineMode", state->effectiveOfflineMode());
        d.set("harvesting", state->mediaHarvestInProgress());
        platform::Array toastList;
        for (const auto& t : toasts->shown) toastList.push_back(platform::Value(t.title + ": " + t.subtitle));
        d.set("toasts", platform::Value(std::move(toastList)));
        platform::Array urls;
        for (const auto& u : openedUrls) urls.push_back(platform::Value(u));
        d.set("openedUrls", platform::Value(std::move(urls)));
        return platform::toJson(platform::Value(std::move(d)));
    }

    // One command line from the control socket, on the main thread.
    std::string handle(const std::string& line) {
        const auto space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (verb == "state") return stateJson();
        if (verb == "open" && !arg.empty()) {
            TN_LOG("app", 3, "open URL %s", arg.c_str());
            openedUrls.push_back(arg);
            return "ok";
        }
        if (verb == "shortcut" && !arg.empty()) {
            delegate->performActionForShortcutItem(arg);
            return "ok";
        }
        if (verb == "lifecycle") {
            static const char* events[] = {"active", "resign", "background", "foreground", "terminate"};
            for (const char* e : events)
                if (arg == e) {
                    lifecycle(arg);
                    return "ok";
                }
            return "error: unknown life-cycle event";
        }
        if (verb == "quit") {
            terminate();
            return "ok";
        }
        return "error: unknown command";
    }
};

int listenOn(const fs::path& path) {
    // A socket left by a player that died is removed; a live one means we are not alone.
    if (int probe = connectTo(path); probe >= 0) {
        ::close(probe);
        std::fprintf(stderr, "tonaric: a player is already running (%s)\n", path.c_str());
        return -1;
    }
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof(addr.sun_path)) return -1;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const mode_t old = ::umask(0177);  // owner only from the first moment
    const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    if (rc != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 8) != 0) {
        std::fprintf(stderr, "tonaric: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

int runPlayer() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // every thread started from here inherits it

    zzInitLogging();
    auto& loop = platform::RunLoop::main();
    const fs::path path = socketPath();
    const int listener = listenOn(path);
    if (listener < 0) return 1;

    App app;
    AppDelegateHooks hooks;
    hooks.applicationState = [&app] {
        if (!app.state) {
            app.state = ApplicationState::sharedInstance();
            app.state->services().toasts = app.toasts;
        }
        return app.state;
    };
    hooks.runState = [&app] { return app.runState; };
    hooks.queuedDownloadCount = [&app]() -> std::size_t {
        auto queue = app.state->mediaDownloadQueue();
        return queue ? queue->children().size() : 0;
    };
    hooks.performShortcut = [&app](const std::string& kind) {
        TN_LOG("app", 3, "quick action %s", kind.c_str());
        app.shortcuts.push_back(kind);
    };
    app.delegate = std::make_unique<VLAppDelegate>(std::move(hooks));
    app.delegate->didFinishLaunching("{}");
    app.post(kDidFinishLaunchingNotification);
    app.lifecycle("active");

    InitializationHooks init;
    init.onboardingCompleted = [&app] { return app.state->onboardingCompletedIfKnown(); };
    init.didUpgrade = [] { return AppUseTracker::defaultTracker().didUpgrade(); };
    init.notifyMediaProvidersOfUpgrade = [&app] { app.state->notifyMediaProvidersOfUpgrade(); };
    init.loadSelectedMediaProvider = [&app] { app.state->loadSelectedMediaProvider(); };
    init.checkFreeDiscSpaceLimit = [&app] { app.state->checkFreeDiscSpaceLimit(); };
    init.showInfo = [](const std::string& s) { TN_LOG("app", 3, "%s", s.c_str()); };
    init.showOnboarding = [&app] {
        app.onboarding = true;
        std::puts("No server yet: add one with `tonaric server add <url> <user>` and start again.");
        std::fflush(stdout);
    };
    init.showMainUI = [&app] {
        app.mainUI = true;
        TN_LOG("app", 3, "main screens");
        std::puts("tonaric: main screens");
        std::fflush(stdout);
    };
    app.initialization = std::make_unique<InitializationController>(std::move(init));
    app.initialization->viewWillAppear();
    app.initialization->viewDidAppear();

    std::thread signalThread([&app, &loop, signals] {
        int sig = 0;
        sigwait(&signals, &sig);
        loop.post([&app] { app.terminate(); });
    });
    std::thread controlThread([&app, &loop, listener] {
        while (true) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;  // the listener was shut down
            }
            std::string line;
            while (readLine(fd, line)) {
                const std::string answer = loop.syncResult([&] { return app.handle(line); });
                if (!writeAll(fd, answer + "\n")) break;
            }
            ::close(fd);
        }
    });

    std::printf("tonaric: running; control socket %s\n", path.c_str());
    std::fflush(stdout);
    loop.run();

    ::shutdown(listener, SHUT_RDWR);
    ::close(listener);
    ::unlink(path.c_str());
    controlThread.join();
    if (!app.terminated) app.terminate();
    pthread_kill(signalThread.native_handle(), SIGTERM);
    signalThread.join();
    // What the background queues still hold (play-queue writes, log lines) is written first.
    loop.runUntilIdle(std::chrono::seconds(10));
    TN_LOG("app", 3, "exit");
    zzFlushLog();
    zzShutdownLogging();
    return 0;
}

int addServer(const std::string& url, const std::string& user) {
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::fprintf(stderr, "tonaric: give the password on standard input\n");
        return 2;
    }
    zzInitLogging();
    auto state = ApplicationState::sharedInstance();
    ServerSwitchRequest request;
    request.url = url;
    request.username = user;
    request.password = password;
    bool done = false, saved = false;
    auto operation = state->switchToServer(request, [&](bool ok) {
        saved = ok;
        done = true;
    });
    if (!operation) {
        std::fprintf(stderr, "tonaric: the server address or user is not valid, or it is already selected\n");
        return 1;
    }
    platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(60));
    if (!saved) {
        std::fprintf(stderr, "tonaric: the server could not be saved\n");
        return 1;
    }
    state->setOnboardingCompleted(true);
    std::printf("tonaric: server %s added for %s\n", url.c_str(), user.c_str());
    zzFlushLog();
    return 0;
}

void usage() {
    std::fputs(
        "usage: tonaric [--output alsa|wav:PATH|none]\n"
        "       tonaric open <url> | state | shortcut <kind> | lifecycle active|resign|background|foreground|terminate | quit\n"
        "       tonaric server add <url> <user>   (password on standard input)\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size();) {
        if (args[i] == "--output" && i + 1 < args.size()) {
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
    if (args.empty()) return runPlayer();
    const std::string& verb = args[0];
    if (verb == "server" && args.size() == 4 && args[1] == "add") return addServer(args[2], args[3]);
    if ((verb == "state" || verb == "quit") && args.size() == 1) return sendCommand(verb);
    if ((verb == "open" || verb == "shortcut" || verb == "lifecycle") && args.size() == 2)
        return sendCommand(verb + " " + args[1]);
    usage();
    return 2;
}
