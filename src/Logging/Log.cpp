/*
 * Carries log calls from the calling threads to one background writer that formats the lines and
 * appends them to the rolling files. A process-wide slot holds the current logger; a call copies
 * the shared pointer out, fills a record and queues it. The writer takes the queue in batches and
 * then advances a written count, on which error lines and flushes wait. Replacing or clearing the
 * slot drops its reference, and the last holder's release drains the queue and joins the thread.
 */
#include "Logging/Log.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "Logging/FeedbackLogFiles.h"
#include "Logging/LogFormatter.h"
#include "Logging/RollingLogFiles.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/ThreadName.h"

namespace tonaric {

namespace {

int flagFor(unsigned level) {
    switch (level) {
    case kLogError: return kLogFlagError;
    case kLogWarning: return kLogFlagWarning;
    case kLogInfo: return kLogFlagInfo;
    case kLogDebug: return kLogFlagDebug;
    case kLogVerbose: return kLogFlagVerbose;
    default: return 0;  // trace and unknown levels: no letter, still written
    }
}

// One file logger with its own writer thread. Lines are formatted and written on that
// thread in the order they were queued; a synchronous caller waits for its own line.
class FileLogger {
public:
    explicit FileLogger(LogSettings s)
        : writeDebug_(s.writeDebug),
          now_(s.now ? std::move(s.now) : [] { return platform::Date::now(); }),
          files_(s.folder.empty() ? platform::files::cacheFolder() / "Logs" : s.folder, now_),
          formatter_(0, true) {
        files_.maximumFileSize = s.maximumFileSize;
        files_.rollingFrequency = s.rollingFrequency;
        files_.maximumNumberOfLogFiles = s.maximumNumberOfLogFiles;
        formatter_.didAddToLogger();
        // Started last, because run() uses the formatter and the file limits set just above.
        writer_ = std::thread([this] { run(); });
    }

    ~FileLogger() {
        {
            // Setting the flag under the mutex closes the gap between the writer's check of its
            // condition and its going to sleep; otherwise the wake-up could be lost and join()
            // would hang.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        writer_.join();
    }

    void submit(LogMessage m, bool synchronous) {
        std::unique_lock lock(mutex_);
        // Stamped while the mutex is held, so the time is read in the same order as the lines
        // enter the queue, whichever threads they come from.
        m.timestamp = now_();
        queue_.push_back(std::move(m));
        // The running count doubles as a ticket. If two lines were queued before, this one gets 3,
        // and a synchronous caller sleeps until written_ is at least 3. The wait releases the
        // mutex, so the writer can get on.
        std::uint64_t mine = ++queued_;
        wake_.notify_all();
        if (synchronous) done_.wait(lock, [&] { return written_ >= mine; });
    }

    void flush() {
        std::unique_lock lock(mutex_);
        // The target is fixed here, so lines queued by other threads during the wait don't prolong
        // it.
        std::uint64_t target = queued_;
        done_.wait(lock, [&] { return written_ >= target; });
    }

    std::vector<LogFileInfo> files() {
        std::lock_guard lock(filesMutex_);
        return files_.sortedLogFileInfos();
    }
    platform::Date now() const { return now_(); }
    bool writes(unsigned level) const { return writeDebug_ || level == kLogError || level == kLogWarning || level == kLogInfo; }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping alone is not enough to leave: the queue must be empty too, so lines queued
            // before the destructor ran still get written.
            if (queue_.empty() && stopping_) return;
            std::deque<LogMessage> batch;
            // Takes the whole queue in one step, so formatting and disk writes run without mutex_
            // and other threads can keep queueing meanwhile.
            batch.swap(queue_);
            lock.unlock();
            std::string text;
            for (const LogMessage& m : batch) text += formatter_.formatLogMessage(m);
            {
                std::lock_guard files(filesMutex_);
                files_.write(text);
            }
            lock.lock();
            // The batch counts as written even when the file write failed; otherwise synchronous
            // callers and flush() would wait forever on a full disk.
            written_ += batch.size();
            done_.notify_all();
        }
    }

    const bool writeDebug_;
    std::function<platform::Date()> now_;
    // Guards files_, which the writer appends to while another thread may list the folder.
    std::mutex filesMutex_;
    RollingLogFiles files_;
    LogFormatter formatter_;
    // Guards queue_, both counters and stopping_.
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<LogMessage> queue_;
    std::uint64_t queued_ = 0, written_ = 0;
    bool stopping_ = false;
    std::thread writer_;
};

// Lives until the end of the process (leaked on purpose), so code running in static
// destructors can still log safely.
std::mutex& loggerMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<FileLogger>& loggerSlot() {
    static auto* slot = new std::shared_ptr<FileLogger>;
    return *slot;
}
std::shared_ptr<FileLogger> currentLogger() {
    // The lock covers only the copy of the pointer. The copy keeps the logger alive for its user
    // even if another thread replaces or shuts it down in the meantime.
    std::lock_guard lock(loggerMutex());
    return loggerSlot();
}

}  // namespace

void zzInitLogging() {
    LogSettings settings;
    const char* debug = std::getenv("TONARIC_LOG_DEBUG");
    settings.writeDebug = debug && *debug && std::string_view(debug) != "0";
    zzInitLogging(std::move(settings));
}

void zzInitLogging(LogSettings settings) {
    if (platform::isProcessMainThread()) platform::setCurrentThreadName("Main thread");
    auto logger = std::make_shared<FileLogger>(std::move(settings));
    // Declared outside the locked block so the old logger is released after the unlock; its
    // destructor joins a thread, and holding the lock for that would stall other logging calls.
    std::shared_ptr<FileLogger> previous;
    {
        std::lock_guard lock(loggerMutex());
        previous = std::exchange(loggerSlot(), logger);
    }
    previous.reset();  // drains and stops the old writer
    // A static initialiser runs once, so repeated initialisation registers a single exit handler.
    // The handler looks up the logger current at exit.
    static bool flushAtExit = [] { return std::atexit([] { zzFlushLog(); }) == 0; }();
    (void)flushAtExit;
    zzLogText(__FILE__, __LINE__, __func__, "init", kLogTrace, "Logger initialized");
}

void zzLogText(const char*, unsigned, const char*, std::string_view tag, unsigned level, std::string message) {
    auto logger = currentLogger();
    if (!logger || !logger->writes(level)) return;
    LogMessage m;
    m.level = flagFor(level);
    m.threadName = platform::currentThreadName();
    m.threadId = platform::currentThreadId();
    m.tag = std::string(tag);
    m.message = std::move(message);
    logger->submit(std::move(m), level == kLogError);
}

void zzLogMessage(const char* file, unsigned line, const char* function, std::string_view tag, unsigned level,
                  const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up the argument list it is given, so it gets a copy and the original
    // stays fresh for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (n > 0) {
        message.resize(static_cast<std::size_t>(n));
        // The length n excludes the terminator. Passing one more lets the last character through
        // and puts the zero on the string's own terminator.
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    }
    va_end(args);
    zzLogText(file, line, function, tag, level, std::move(message));
}

void zzFlushLog() {
    if (auto logger = currentLogger()) logger->flush();
}

void zzShutdownLogging() {
    std::shared_ptr<FileLogger> logger;
    {
        std::lock_guard lock(loggerMutex());
        logger = std::exchange(loggerSlot(), nullptr);
    }
}

std::optional<std::vector<std::string>> zzLogFilesForFeedback(std::uint64_t maxTotalSize, double maxAge) {
    auto logger = currentLogger();
    if (!logger) return std::nullopt;
    // Flushing first gets the lines queued so far into the files before their sizes are read.
    logger->flush();
    auto files = logger->files();
    if (files.empty()) return std::nullopt;
    return selectLogFilesForFeedback(files, maxTotalSize, maxAge, logger->now());
}

}  // namespace tonaric
