#pragma once
// How long the main run loop keeps a task posted to it waiting, for benchmarks that report
// the longest stall of the main thread: a thread of its own posts a probe every millisecond,
// and the probe notes how long ago it was posted. Unlike a timer heartbeat on the main queue,
// this leaves out the timer thread's own lateness on a busy machine.

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TurnTrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchsupport {

// With tracing on (platform::turntrace), the probe keeps the longest stalls with what the main
// loop ran during each (the longest items, their lock waits) and prints them at the end.
class MainLoopStallProbe {
public:
    using Clock = std::chrono::steady_clock;

    struct Stall {
        double ms = 0;
        Clock::time_point posted, end;
        std::size_t items = 0;      // items run while the probe waited
        double itemsMs = 0;         // their time within the wait
        double cpuMs = 0;           // the main thread's CPU time in them
        double lockWaitMs = 0;      // the main thread's lock waits during them
        std::vector<platform::turntrace::Item> longest;  // the longest items, longest first
    };
    struct Record {
        std::mutex m;
        std::vector<Stall> top;  // the longest stalls, longest first
    };
    static constexpr std::size_t kStallsKept = 5;
    static constexpr std::size_t kItemsKept = 5;

    MainLoopStallProbe()
        : thread_([this] {
              while (!stop_.load()) {
                  // The wait counts from the post; a post that itself took long (this thread
                  // preempted on a busy machine) cannot say when the probe was queued, and is
                  // left out: a real stall is caught by the probes posted around it.
                  auto posted = Clock::now();
                  auto prompt = std::make_shared<std::atomic<bool>>(false);
                  auto max = max_;
                  auto ended = ended_;
                  auto record = record_;
                  platform::RunLoop::main().post([posted, prompt, max, ended, record] {
                      // Run before the post returned: waited no longer than the post took.
                      if (!prompt->load()) return;
                      // A probe still queued when the measured work ended counts its wait up
                      // to that end, not the work the benchmark does after it.
                      auto end = Clock::now();
                      if (auto e = ended->load(); e != Clock::rep{}) end = std::min(end, Clock::time_point(Clock::duration(e)));
                      double waited = std::chrono::duration<double, std::milli>(end - posted).count();
                      if (waited > max->load()) max->store(waited);
                      if (platform::turntrace::enabled()) note(*record, waited, posted);
                  });
                  if (Clock::now() - posted < kPromptPost) prompt->store(true);
                  else ++slowPosts_;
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
    // Probes left out because posting them took kPromptPost or more.
    std::size_t slowPosts() const { return slowPosts_.load(); }
    static constexpr auto kPromptPost = std::chrono::microseconds(500);

    // The longest stalls and what ran in them, on stderr.
    void printStalls() const {
        std::lock_guard lock(record_->m);
        for (const auto& st : record_->top) {
            std::fprintf(stderr, "stall %.1f ms: %zu items, %.1f ms in items (%.1f ms CPU), %.1f ms main-thread lock waits\n",
                         st.ms, st.items, st.itemsMs, st.cpuMs, st.lockWaitMs);
            for (const auto& it : st.longest) {
                std::string what = it.what.size() > 220 ? it.what.substr(0, 220) + "..." : it.what;
                std::fprintf(stderr, "   %7.2f ms (CPU %.2f ms, lock waits %.2f ms, most %.2f ms on %s)  %s\n",
                             std::chrono::duration<double, std::milli>(it.end - it.start).count(), it.cpuMs, it.lockWaitMs,
                             it.longestLockWaitMs, it.longestLock.empty() ? "-" : it.longestLock.c_str(), what.c_str());
            }
        }
    }

private:
    static void note(Record& record, double waited, Clock::time_point posted) {
        const auto end = posted + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(waited));
        // Probes waiting through the same stall overlap: only the longest of them is kept.
        auto overlapping = [&](const Stall& s) { return posted < s.end && s.posted < end; };
        {
            std::lock_guard lock(record.m);
            for (const auto& s : record.top)
                if (overlapping(s) && s.ms >= waited) return;
            if (record.top.size() >= kStallsKept && waited <= record.top.back().ms) return;
        }
        Stall st;
        st.ms = waited;
        st.posted = posted;
        st.end = end;
        auto items = platform::turntrace::itemsSince(posted);
        st.items = items.size();
        for (const auto& it : items) {
            st.itemsMs += std::chrono::duration<double, std::milli>(it.end - std::max(it.start, posted)).count();
            st.lockWaitMs += it.lockWaitMs;
            st.cpuMs += it.cpuMs;
        }
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.end - a.start > b.end - b.start; });
        if (items.size() > kItemsKept) items.resize(kItemsKept);
        st.longest = std::move(items);
        std::lock_guard lock(record.m);
        std::erase_if(record.top, overlapping);
        record.top.push_back(std::move(st));
        std::sort(record.top.begin(), record.top.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
        if (record.top.size() > kStallsKept) record.top.resize(kStallsKept);
    }


    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> slowPosts_{0};
    std::shared_ptr<std::atomic<double>> max_ = std::make_shared<std::atomic<double>>(0.0);
    std::shared_ptr<std::atomic<Clock::rep>> ended_ = std::make_shared<std::atomic<Clock::rep>>(Clock::rep{});
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
    std::thread thread_;
};

}  // namespace benchsupport
