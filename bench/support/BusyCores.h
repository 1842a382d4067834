#pragma once
// A CPU-bound load beside a benchmark, so that a figure taken "on a busy machine" can be taken
// again: each of `count` child processes spins on a CPU until the load is stopped (or the
// benchmark dies: the children are killed with it). Processes rather than threads, so that the
// benchmark's own CPU time and allocator see nothing of them.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace benchsupport {

class BusyCores {
public:
    explicit BusyCores(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // Only async-signal-safe calls here: the parent has threads.
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() == 1) ::_exit(0);
                volatile unsigned long n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyCores() { stop(); }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    void stop() {
        for (pid_t pid : children_) ::kill(pid, SIGKILL);
        for (pid_t pid : children_) ::waitpid(pid, nullptr, 0);
        children_.clear();
    }
    int count() const { return static_cast<int>(children_.size()); }

private:
    std::vector<pid_t> children_;
};

}  // namespace benchsupport
