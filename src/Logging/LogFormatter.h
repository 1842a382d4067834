#pragma once
// The layout of one log line:
//   "[E] Main thread | 2026/01/01 12:00:00:000 | app  | [E] message\n"
// level letter, thread column, local time stamp, tag column, masked message.
//
// Threads: formatLogMessage runs on the file logger's writer thread, one call at a time;
// the column widths are plain fields of that thread. The logger count is atomic.

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/foundation/Date.h"

namespace tonaric {

// The framework's level flags that a message record carries.
enum LogFlag : int {
    kLogFlagError = 1,
    kLogFlagWarning = 3,
    kLogFlagInfo = 7,
    kLogFlagDebug = 15,
    kLogFlagVerbose = 31,
};

struct LogMessage {
    int level = 0;  // one of LogFlag, or anything else for no letter
    platform::Date timestamp;
    std::string threadName;
    std::uint64_t threadId = 0;
    std::string tag;
    std::string message;
};

class LogFormatter {
public:
    LogFormatter(int tagLen, bool appendNewline) : maxTagLen_(tagLen), appendNewline_(appendNewline) {}

    std::string formatLogMessage(const LogMessage& message);
    // "yyyy/MM/dd HH:mm:ss:SSS" in the local time zone.
    std::string stringFromDate(platform::Date date) const;

    void didAddToLogger() { ++atomicLoggerCount_; }
    void willRemoveFromLogger() { --atomicLoggerCount_; }
    int loggerCount() const { return atomicLoggerCount_.load(); }
    int maxTagLen() const { return maxTagLen_; }
    int maxThreadLen() const { return maxThreadLen_; }

private:
    std::atomic<int> atomicLoggerCount_{0};
    int maxTagLen_;
    int maxThreadLen_ = 0;
    bool appendNewline_;
};

}  // namespace tonaric
