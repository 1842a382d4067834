#pragma once
// Runs a block once for the life of the flag, whichever thread gets there first; the others
// wait until it has run. Threads: any.

#include <mutex>
#include <utility>

namespace platform {

class DispatchOnce {
public:
    template <class F>
    void operator()(F&& f) {
        std::call_once(flag_, std::forward<F>(f));
    }

private:
    std::once_flag flag_;
};

}  // namespace platform
