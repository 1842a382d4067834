/*
 * Keeps one process-wide state, a sink, a fault handler and the newest messages, behind one mutex.
 * A message gets its prefix, is stored, then goes to the sink; a fault takes that path first and
 * then reaches the handler. Both callbacks are copied under the lock and called after its release,
 * so one that logs again does not deadlock.
 */
#include "platform/graphics/KitLog.h"

#include <deque>
#include <mutex>

namespace platform {

namespace {
struct KitLogState {
    std::mutex mutex;
    KitLogSink sink;
    KitFaultHandler faultHandler;
    std::deque<std::string> recent;
};
KitLogState& kitLogState() {
    static KitLogState state;
    return state;
}
}  // namespace

void kitLog(KitLogLevel level, std::string message) {
    const char* prefix = level == KitLogLevel::Error ? "[E] " : level == KitLogLevel::Warning ? "[W] " : "";
    // Info has an empty prefix, which matches every message, and a message already beginning "[E]
    // " is not marked twice.
    if (message.rfind(prefix, 0) != 0) message = prefix + message;
    KitLogSink sink;
    {
        auto& s = kitLogState();
        std::lock_guard lock(s.mutex);
        s.recent.push_back(message);
        if (s.recent.size() > 256) s.recent.pop_front();
        sink = s.sink;
    }
    if (sink) sink(level, message);
}

void kitFault(std::string message) {
    kitLog(KitLogLevel::Error, message);
    KitFaultHandler handler;
    {
        auto& s = kitLogState();
        std::lock_guard lock(s.mutex);
        handler = s.faultHandler;
    }
    if (handler) handler(message);
}

KitFaultHandler setKitFaultHandler(KitFaultHandler handler) {
    auto& s = kitLogState();
    std::lock_guard lock(s.mutex);
    // The swap leaves the old handler in the parameter, ready to return.
    std::swap(s.faultHandler, handler);
    return handler;
}

void setKitLogSink(KitLogSink sink) {
    auto& s = kitLogState();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

std::vector<std::string> recentKitLogMessages() {
    auto& s = kitLogState();
    std::lock_guard lock(s.mutex);
    return {s.recent.begin(), s.recent.end()};
}

void clearRecentKitLogMessages() {
    auto& s = kitLogState();
    std::lock_guard lock(s.mutex);
    s.recent.clear();
}

}  // namespace platform
