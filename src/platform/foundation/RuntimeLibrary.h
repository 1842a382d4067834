#pragma once
// A shared library loaded when the program first needs it rather than when it starts. Large
// libraries (libcurl, FFmpeg, OpenSSL, ALSA) pull in many others whose loading and relocation
// would cost every process tens of milliseconds of CPU before main, even one that never uses
// them (a command-line decode, most tests). The functions the program calls are defined in the
// loader's own file with TONARIC_FORWARD_TO_LIBRARY, each forwarding to the loaded library, so
// that callers use them as declared in the library's headers.
//
// Threads: any thread. Each library is held in a function-local static, so it is loaded once.
#include <string>

namespace platform {

class RuntimeLibrary {
public:
    // Loads `file` (the file name of the library's ABI, e.g. "libcurl.so.4"). `withoutIt` says
    // what the program cannot do without the library; it ends the message of a call that cannot
    // be made.
    RuntimeLibrary(std::string file, std::string withoutIt);
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why it is not loaded: "cannot load FILE: REASON"; empty when it is.
    const std::string& error() const { return error_; }
    const std::string& file() const { return file_; }

    // The function `name`. A call of a function the program cannot reach, because the library
    // is missing or lacks a function its own headers declare, is a broken installation the
    // program cannot go on with: the cause is written to stderr and the program ends.
    void* function(const char* name) const;

private:
    std::string file_;
    std::string withoutIt_;
    std::string error_;
    void* handle_ = nullptr;
};

}  // namespace platform

// Defines the C function `name` with the declaration its header gives, forwarding to the same
// function of `library` (an expression giving a RuntimeLibrary), looked up on its first call.
// The definition is hidden, so that only this program's calls reach it, never the loaded
// libraries' own. The name is in parentheses because a header may define a function as a
// type-checking macro of the same name.
#define TONARIC_FORWARD_TO_LIBRARY(library, ret, name, params, args)                                 \
    extern "C" __attribute__((visibility("hidden"))) ret(name) params {                             \
        static const auto real = reinterpret_cast<decltype(&(name))>((library).function(#name));    \
        return real args;                                                                            \
    }
