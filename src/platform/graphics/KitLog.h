#pragma once
// Diagnostics of the graphics values and the UI kit. The kit sits below the app's logger, so
// it hands its messages to a sink that the app installs (the app routes them into its log
// files); the last messages are also kept in memory so that a test can see what was logged.
//
// Threads: any.

#include <functional>
#include <string>
#include <vector>

namespace platform {

enum class KitLogLevel { Error = 1, Warning = 2, Info = 3 };

// Logs one message. Errors begin "[E] " and warnings "[W] " like every other log line.
void kitLog(KitLogLevel level, std::string message);

using KitLogSink = std::function<void(KitLogLevel, const std::string&)>;
// Installs the sink every later message goes to (empty: messages are only kept in memory).
void setKitLogSink(KitLogSink sink);

// A fault: a mistake in how the program uses the kit that it survives (a layout its
// constraints cannot place). Logged as an error, and handed to the fault handler while one is
// installed: the kit's test harness installs one, so that the fault fails the test.
void kitFault(std::string message);
using KitFaultHandler = std::function<void(const std::string&)>;
// Installs the handler (empty: none) and returns the one it replaces.
KitFaultHandler setKitFaultHandler(KitFaultHandler handler);

// The newest messages (at most 256), oldest first.
std::vector<std::string> recentKitLogMessages();
void clearRecentKitLogMessages();

}  // namespace platform
