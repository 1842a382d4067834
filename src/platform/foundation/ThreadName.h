#pragma once
// Names of threads as logs show them ("Main thread"), and a small numeric thread id.

#include <cstdint>
#include <string>

namespace platform {

// Names the calling thread (also for debuggers, cut to 15 bytes there).
void setCurrentThreadName(const std::string& name);
// The name given with setCurrentThreadName on this thread; empty when none was given.
const std::string& currentThreadName();
// The kernel's id of the calling thread.
std::uint64_t currentThreadId();
// True on the process's first thread.
bool isProcessMainThread();

}  // namespace platform
