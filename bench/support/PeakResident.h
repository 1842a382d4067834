#pragma once
// The process's resident memory: now, and the highest it reached while a sampler ran (read
// every 2 ms from /proc/self/statm).
//
// Threads: `residentBytes` from any thread; a PeakResident is made and finished on one thread
// and samples on a thread of its own.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace benchsupport {

inline long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

class PeakResident {
public:
    PeakResident()
        : thread_([this] {
              while (running_) {
                  peak_ = std::max(peak_.load(), residentBytes());
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~PeakResident() { finish(); }
    PeakResident(const PeakResident&) = delete;
    PeakResident& operator=(const PeakResident&) = delete;

    // Stops sampling; the highest resident size seen.
    long finish() {
        if (thread_.joinable()) {
            running_ = false;
            thread_.join();
        }
        peak_ = std::max(peak_.load(), residentBytes());
        return peak_;
    }

private:
    std::atomic<bool> running_{true};
    std::atomic<long> peak_{0};
    std::thread thread_;
};

// The machine's load average over the last minute (-1 when it cannot be read).
inline double loadAverage() {
    double one = -1;
    std::ifstream in("/proc/loadavg");
    if (!(in >> one)) one = -1;
    return one;
}

}  // namespace benchsupport
