#pragma once
// The app's one logging call.
//
//   TN_LOG("app", kLogError, "[E] could not open %s", path.c_str());
//
// Every call writes one line to the rolling log files (nothing goes to the console). Errors
// (level 1) are written before the call returns; all other levels are queued and written in
// call order by the logger's own thread. Logging never reports a failure to its caller.
//
// Threads: zzLogMessage may be called from any thread, before zzInitLogging too (such lines
// are dropped). zzInitLogging is called once by the program entry, on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"

namespace tonaric {

enum LogLevel : unsigned {
    kLogTrace = 0,  // "created <%@ %p>" and method-entry traces
    kLogError = 1,
    kLogWarning = 2,
    kLogInfo = 3,
    kLogDebug = 4,
    kLogVerbose = 5,
};

struct LogSettings {
    std::filesystem::path folder;                 // empty: "<cache folder>/Logs"
    std::function<platform::Date()> now;          // empty: platform::Clock's calendar time
    std::uint64_t maximumFileSize = 1024 * 1024;  // bytes
    double rollingFrequency = 86400;              // seconds
    std::size_t maximumNumberOfLogFiles = 7;
    // Traces, debug and verbose lines (levels 0, 4, 5 and unknown ones) tell what happens at
    // every track, download and save and which objects were made; without this only errors,
    // warnings and info lines are written.
    bool writeDebug = true;
};

// Names the main thread "Main thread", starts the file logger and logs "Logger initialized".
// Traces, debug and verbose lines are written only when TONARIC_LOG_DEBUG is set (not empty,
// not "0").
void zzInitLogging();
// The same with other settings (tests, tools). Replaces a logger started earlier.
void zzInitLogging(LogSettings settings);

// printf-style format; the built text is never interpreted as a format again.
void zzLogMessage(const char* file, unsigned line, const char* function, std::string_view tag, unsigned level,
                  const char* format, ...) __attribute__((format(printf, 6, 7)));
// The same with a finished message.
void zzLogText(const char* file, unsigned line, const char* function, std::string_view tag, unsigned level,
               std::string message);

// Waits until every line queued so far is written.
void zzFlushLog();
// Stops the logger (after writing what is queued); later calls are dropped until the next init.
void zzShutdownLogging();

// The newest log files for the feedback mail, newest first: walking from the newest, stop at
// the first file that brings the total to at least `maxTotalSize` or that is at least
// `maxAge` seconds old (a limit of 0 does not apply); the files before it, but at least
// one. Nothing when there is no log file.
std::optional<std::vector<std::string>> zzLogFilesForFeedback(std::uint64_t maxTotalSize, double maxAge);

}  // namespace tonaric

#define TN_LOG(tag, level, ...) ::tonaric::zzLogMessage(__FILE__, __LINE__, __func__, tag, level, __VA_ARGS__)
