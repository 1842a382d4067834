/*
 * Runs the widget host as a foreground process. Signals are first turned into a readable
 * descriptor, then the host is built from the options and started, and the main run loop takes
 * over until a signal stops it. Teardown then releases the watch, the host and the descriptor in
 * that order. The exit code is 0 after a signal, 1 when the descriptor or the host cannot be set
 * up.
 */
#include "WidgetsExtension/program/HostCommand.h"

#include <csignal>
#include <cstdio>

#include <sys/signalfd.h>
#include <unistd.h>

#include "WidgetData/WidgetCoordinator.h"
#include "WidgetsExtension/TonaricWidgets.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/KitLog.h"
#include "platform/widgetkit/RenderedWidgets.h"
#include "platform/widgetkit/WidgetCenter.h"
#include "platform/widgetkit/WidgetHost.h"

namespace tonaric::widgets::program {

namespace {

void say(const std::string& line) {
    std::fprintf(stderr, "tonaric-widgets: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

int runHost(const WidgetArguments& args) {
    // SIGINT and SIGTERM arrive as readable data on the main loop, which then stops.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the host exists, because a new thread inherits the mask of the thread that
    // starts it, and an unblocked SIGTERM would end the process before the teardown below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        say("the signals cannot be watched");
        return 1;
    }
    // Problems reach the terminal; the routine lines (a folder opened for every read) do not.
    platform::setKitLogSink([](platform::KitLogLevel level, const std::string& line) {
        if (level != platform::KitLogLevel::Info) say(line);
    });

    auto& loop = platform::RunLoop::main();
    platform::widgetkit::WidgetHostOptions options;
    options.outputFolder = args.option("--out").value_or(platform::widgetkit::defaultWidgetHostFolder().string());
    options.widgetCenterFolder = appGroupContainer(kTonaricAppGroup) / platform::widgetkit::kWidgetCenterFolderName;
    options.log = say;
    platform::widgetkit::WidgetHost host(TNTonaricWidgets::body(), options);
    std::string problem;
    if (!host.start(&problem)) {
        say(problem);
        ::close(signalFd);
        return 1;
    }
    auto watch = loop.watchFileDescriptor(signalFd, [&loop, signalFd](unsigned) {
        signalfd_siginfo info;
        // Drains the queued signals; SFD_NONBLOCK makes a read on the emptied descriptor fail,
        // which ends the loop instead of hanging it.
        while (::read(signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        loop.stop();
    });
    std::printf("tonaric-widgets: drawing the widgets into %s\n", options.outputFolder.c_str());
    // Flushed by hand: stdout into a pipe is block-buffered, and run() does not return until the
    // loop stops.
    std::fflush(stdout);
    loop.run();
    watch.reset();
    host.stop();
    ::close(signalFd);
    say("stopped");
    return 0;
}

}  // namespace tonaric::widgets::program
