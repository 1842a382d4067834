/*
 * Keeps each thread's full name in its own thread-local string and hands the system a shortened
 * copy.
 */
#include "platform/foundation/ThreadName.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
thread_local std::string tName;
}

void setCurrentThreadName(const std::string& name) {
    tName = name;
    ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

const std::string& currentThreadName() { return tName; }

std::uint64_t currentThreadId() {
    // Thread-local, so the system call runs once per thread.
    thread_local const auto id = static_cast<std::uint64_t>(::syscall(SYS_gettid));
    return id;
}

bool isProcessMainThread() { return currentThreadId() == static_cast<std::uint64_t>(::getpid()); }

}  // namespace platform
