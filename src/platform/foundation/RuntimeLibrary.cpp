/*
 * Opens a shared library in the constructor and looks up its functions by name; a failed load is
 * only recorded there, and the process aborts once a function is asked for.
 */
#include "platform/foundation/RuntimeLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

RuntimeLibrary::RuntimeLibrary(std::string file, std::string withoutIt)
    : file_(std::move(file)), withoutIt_(std::move(withoutIt)) {
    handle_ = ::dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror clears the message it returns, so it is called once and kept.
        const char* e = ::dlerror();
        error_ = "cannot load " + file_ + ": " + (e ? e : "no reason given");
    }
}

void* RuntimeLibrary::function(const char* name) const {
    if (!handle_) {
        std::fprintf(stderr, "[E] %s, so %s\n", error_.c_str(), withoutIt_.c_str());
        std::abort();
    }
    void* f = ::dlsym(handle_, name);
    if (!f) {
        std::fprintf(stderr, "[E] %s has no function %s, so %s\n", file_.c_str(), name, withoutIt_.c_str());
        std::abort();
    }
    return f;
}

}  // namespace platform
