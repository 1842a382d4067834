#pragma once
// How long the main run loop keeps a task posted to it waiting, for benchmarks that report
// the longest stall of the main thread: a thread of its own posts a probe every millisecond,
// and the probe notes how long ago it was posted. Unlike a timer heartbeat on the main queue,
// this leaves out the timer thread's own lateness on a busy machine.

#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace benchsupport {

class MainLoopStallProbe {
public:
    using Clock = std::chrono::steady_clock;

    MainLoopStallProbe()
        : thread_([this] {
              while (!stop_.load()) {
                  auto posted = Clock::now();
                  auto max = max_;
                  auto ended = ended_;
                  platform::RunLoop::main().post([posted, max, ended] {
                      // A probe still queued when the measured work ended counts its wait up
                      // to that end, not the work the benchmark does after it.
                      auto end = Clock::now();
                      if (auto e = ended->load(); e != Clock::rep{}) end = std::min(end, Clock::time_point(Clock::duration(e)));
                      double waited = std::chrono::duration<double, std::milli>(end - posted).count();
                      if (waited > max->load()) max->store(waited);
                  });
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~MainLoopStallProbe() { finish(); }
    MainLoopStallProbe(const MainLoopStallProbe&) = delete;
    MainLoopStallProbe& operator=(const MainLoopStallProbe&) = delete;

    // Ends the measurement (probes still queued count up to now).
    void finish() {
        Clock::rep none{};
        ended_->compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    double maxMs() const { return max_->load(); }

private:
    std::atomic<bool> stop_{false};
    std::shared_ptr<std::atomic<double>> max_ = std::make_shared<std::atomic<double>>(0.0);
    std::shared_ptr<std::atomic<Clock::rep>> ended_ = std::make_shared<std::atomic<Clock::rep>>(Clock::rep{});
    std::thread thread_;
};

}  // namespace benchsupport
