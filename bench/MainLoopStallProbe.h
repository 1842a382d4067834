#pragma once
// How long the main run loop keeps a task posted to it waiting, for benchmarks that report
// the longest stall of the main thread: a thread of its own posts a probe every millisecond,
// and the probe notes how long ago it was posted. Unlike a timer heartbeat on the main queue,
// this leaves out the timer thread's own lateness on a busy machine.
//
// With tracing on, each stall kept also says how the main thread spent it (on a CPU, waiting
// for one, asleep: the kernel's scheduler statistics), and the main thread is looked at after
// every 12 ms without a probe run: its state, system call, kernel stack (readable as root), the
// process's runnable threads and its own stack (taken by a signal; offsets resolve with
// addr2line).

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TurnTrace.h"

#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
        // The main thread during the whole wait, from the kernel's scheduler statistics: on a
        // CPU, runnable but waiting for one, and the rest asleep (idle or blocked in the kernel).
        double onCpuMs = -1, runQueueMs = -1;
        int cpuAtPost = -1, cpuAtEnd = -1;  // the main thread's CPU when posted and when run
        std::vector<platform::turntrace::Item> longest;  // the longest items, longest first
    };
    // Every stall of kListedStallMs or more (the first kListedKept), with the CPU the main
    // thread was on when the probe was posted (as its last probe saw it) and when it ran.
    struct LongStall {
        double ms = 0;
        Clock::time_point posted, end;
        int cpuAtPost = -1, cpuAtEnd = -1;
    };
    struct Record {
        std::mutex m;
        std::vector<Stall> top;  // the longest stalls, longest first
        std::vector<LongStall> all;
    };
    static constexpr std::size_t kStallsKept = 5;
    static constexpr double kLongStallMs = 10;
    static constexpr double kListedStallMs = 2;  // shorter ones are not listed in longStalls()
    static constexpr std::size_t kListedKept = 1 << 16;
    static constexpr std::size_t kItemsKept = 5;

    // With tracing on, `sampleMainThread` also looks at the main thread after every 12 ms
    // without a probe run (signals and /proc reads that cost milliseconds themselves); without
    // it the stalls are still kept with their items and the main thread's scheduler statistics.
    explicit MainLoopStallProbe(bool sampleMainThread = platform::turntrace::enabled())
        : record_(makeRecord()),
          mainDir_("/proc/self/task/" + std::to_string(::gettid())),
          mainThread_(::pthread_self()),
          thread_([this, sampleMainThread] {
              const bool sampling = sampleMainThread && platform::turntrace::enabled();
              if (sampling) installStackSignal();
              Clock::rep sampledFor{};
              int samplesOfStall = 0;
              while (!stop_.load()) {
                  if (sampling) {
                      // The main loop has run no probe for a while: look at what its thread does.
                      const Clock::rep last = lastRan_->load();
                      const auto quiet = Clock::now() - Clock::time_point(Clock::duration(last));
                      if (last != sampledFor) {
                          sampledFor = last;
                          samplesOfStall = 0;
                      }
                      if (last != Clock::rep{} && samplesOfStall < 3 && quiet > kSampleAfter * (samplesOfStall + 1)) {
                          ++samplesOfStall;
                          sampleMain();
                      }
                  }
                  // The wait counts from the post; a post that itself took long (this thread
                  // preempted on a busy machine) cannot say when the probe was queued, and is
                  // left out: a real stall is caught by the probes posted around it.
                  SchedTimes before;
                  if (platform::turntrace::enabled()) before = schedTimes(mainDir_ + "/schedstat");
                  auto posted = Clock::now();
                  auto prompt = std::make_shared<std::atomic<bool>>(false);
                  auto max = max_;
                  auto maxBesideRunQueue = maxBesideRunQueue_;
                  auto ended = ended_;
                  auto record = record_;
                  auto lastRan = lastRan_;
                  auto lastCpu = lastCpu_;
                  const int cpuAtPost = lastCpu->load();
                  platform::RunLoop::main().post([posted, before, prompt, max, maxBesideRunQueue, ended, record, lastRan, lastCpu,
                                                  cpuAtPost] {
                      lastRan->store(posted.time_since_epoch().count());
                      const int cpu = ::sched_getcpu();
                      lastCpu->store(cpu);
                      // Run before the post returned: waited no longer than the post took.
                      if (!prompt->load()) return;
                      // A probe still queued when the measured work ended counts its wait up
                      // to that end, not the work the benchmark does after it.
                      auto end = Clock::now();
                      if (auto e = ended->load(); e != Clock::rep{}) end = std::min(end, Clock::time_point(Clock::duration(e)));
                      double waited = std::chrono::duration<double, std::milli>(end - posted).count();
                      if (waited > max->load()) max->store(waited);
                      if (waited >= kListedStallMs) {
                          // No allocation here: the growth of a vector can make the allocator
                          // tidy its whole free list on this thread, a stall of its own.
                          std::lock_guard lock(record->m);
                          if (record->all.size() < record->all.capacity()) record->all.push_back({waited, posted, end, cpuAtPost, cpu});
                      }
                      // Shorter waits are no stall worth a look: the main thread reads no
                      // file for them.
                      if (platform::turntrace::enabled() && waited >= kListedStallMs) {
                          SchedTimes spent = schedTimes("/proc/thread-self/schedstat");
                          if (before.known && spent.known) {
                              spent.onCpuMs -= before.onCpuMs;
                              spent.runQueueMs -= before.runQueueMs;
                          } else {
                              spent.known = false;
                          }
                          if (spent.known) {
                              const double beside = std::max(0.0, waited - spent.runQueueMs);
                              if (beside > maxBesideRunQueue->load()) maxBesideRunQueue->store(beside);
                          }
                          note(*record, waited, posted, spent, cpuAtPost, cpu);
                      }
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
    // With tracing on: the longest stall less the time the main thread waited in the run queue
    // for a CPU meanwhile, i.e. what the main thread's own work (or blocking) held the probe
    // for, apart from how loaded the machine was. -1 with tracing off.
    double maxBesideRunQueueMs() const { return platform::turntrace::enabled() ? maxBesideRunQueue_->load() : -1; }
    std::vector<LongStall> longStalls() const {
        std::lock_guard lock(record_->m);
        return record_->all;
    }
    // With tracing on: the longest stalls with what ran in them, longest first.
    std::vector<Stall> longestStalls() const {
        std::lock_guard lock(record_->m);
        return record_->top;
    }
    // Probes left out because posting them took kPromptPost or more.
    std::size_t slowPosts() const { return slowPosts_.load(); }
    static constexpr auto kPromptPost = std::chrono::microseconds(500);

    // The longest stalls and what ran in them, on stderr.
    void printStalls() const {
        std::lock_guard lock(record_->m);
        for (const auto& st : record_->top) {
            std::fprintf(stderr,
                         "stall %.1f ms at %.3f s (monotonic clock): %zu items, %.1f ms in items (%.1f ms CPU), %.1f ms main-thread lock waits\n",
                         st.ms, std::chrono::duration<double>(st.posted.time_since_epoch()).count(), st.items, st.itemsMs,
                         st.cpuMs, st.lockWaitMs);
            if (st.onCpuMs >= 0)
                std::fprintf(stderr,
                             "  main thread: %.1f ms on a CPU (%.1f ms of it outside the items), %.1f ms runnable waiting for one, "
                             "%.1f ms asleep\n",
                             st.onCpuMs, std::max(0.0, st.onCpuMs - st.cpuMs), st.runQueueMs,
                             std::max(0.0, st.ms - st.onCpuMs - st.runQueueMs));
            for (const auto& [at, text] : samples())
                if (at >= st.posted && at <= st.end)
                    std::fprintf(stderr, "  sample %.1f ms into it:\n%s", std::chrono::duration<double, std::milli>(at - st.posted).count(),
                                 text.c_str());
            for (const auto& it : st.longest) {
                std::string what = it.what.size() > 600 ? it.what.substr(0, 600) + "..." : it.what;
                std::fprintf(stderr, "   %7.2f ms (CPU %.2f ms, lock waits %.2f ms, most %.2f ms on %s)  %s\n",
                             std::chrono::duration<double, std::milli>(it.end - it.start).count(), it.cpuMs, it.lockWaitMs,
                             it.longestLockWaitMs, it.longestLock.empty() ? "-" : it.longestLock.c_str(), what.c_str());
            }
        }
    }

private:
    struct SchedTimes {
        bool known = false;
        double onCpuMs = 0, runQueueMs = 0;
    };
    // A thread's time on a CPU and waiting in a run queue so far (/proc/.../schedstat).
    static SchedTimes schedTimes(const std::string& file) {
        SchedTimes t;
        std::ifstream in(file);
        std::uint64_t run = 0, wait = 0;
        if (in >> run >> wait) {
            t.known = true;
            t.onCpuMs = static_cast<double>(run) / 1e6;
            t.runQueueMs = static_cast<double>(wait) / 1e6;
        }
        return t;
    }

    static constexpr auto kSampleAfter = std::chrono::milliseconds(12);

    // What the main thread does now: its state, system call and kernel stack from /proc, and
    // its own stack (offsets in the program; resolve with addr2line).
    static std::vector<std::pair<Clock::time_point, std::string>>& samples() {
        static std::vector<std::pair<Clock::time_point, std::string>> all;
        return all;
    }
    static std::atomic<int>& stackFrames() {
        static std::atomic<int> n{-1};
        return n;
    }
    static void** stackBuffer() {
        static void* frames[64];
        return frames;
    }
    static void installStackSignal() {
        void* warm[4];
        ::backtrace(warm, 4);  // loads the unwinder outside the signal handler
        struct sigaction sa {};
        sa.sa_handler = [](int) { stackFrames().store(::backtrace(stackBuffer(), 64)); };
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGUSR2, &sa, nullptr);
    }
    static std::string readFile(const std::string& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void sampleMain() {
        const auto at = Clock::now();
        std::string text = "    stat: " + readFile(mainDir_ + "/stat").substr(0, 60) + "\n";
        text += "    syscall: " + readFile(mainDir_ + "/syscall");
        text += "    kernel stack:\n" + readFile(mainDir_ + "/stack");
        {
            // The process's threads that are running or runnable now, by name.
            std::map<std::string, int> running;
            for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
                const std::string stat = readFile(entry.path().string() + "/stat");
                const auto close = stat.rfind(')');
                if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'R') continue;
                std::string comm = readFile(entry.path().string() + "/comm");
                if (!comm.empty() && comm.back() == '\n') comm.pop_back();
                ++running[comm];
            }
            text += "    runnable threads:";
            for (const auto& [name, n] : running) text += " " + name + " x" + std::to_string(n);
            text += "\n";
        }
        stackFrames().store(-1);
        ::pthread_kill(mainThread_, SIGUSR2);
        for (int i = 0; i < 50 && stackFrames().load() < 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
        const int n = stackFrames().load();
        if (n > 0) {
            char** names = ::backtrace_symbols(stackBuffer(), n);
            text += "    user stack:\n";
            for (int i = 0; i < n; ++i) text += std::string("      ") + (names ? names[i] : "?") + "\n";
            std::free(names);
        }
        std::lock_guard lock(record_->m);
        samples().emplace_back(at, std::move(text));
    }

    static void note(Record& record, double waited, Clock::time_point posted, const SchedTimes& spent, int cpuAtPost,
                     int cpuAtEnd) {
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
        st.cpuAtPost = cpuAtPost;
        st.cpuAtEnd = cpuAtEnd;
        if (spent.known) {
            st.onCpuMs = spent.onCpuMs;
            st.runQueueMs = spent.runQueueMs;
        }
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


    static std::shared_ptr<Record> makeRecord() {
        auto r = std::make_shared<Record>();
        r->all.reserve(kListedKept);
        return r;
    }

    std::shared_ptr<Record> record_;  // before the thread that uses it
    std::string mainDir_;  // the main thread's in /proc
    pthread_t mainThread_;
    std::shared_ptr<std::atomic<int>> lastCpu_ = std::make_shared<std::atomic<int>>(-1);
    std::shared_ptr<std::atomic<Clock::rep>> lastRan_ = std::make_shared<std::atomic<Clock::rep>>(Clock::rep{});
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> slowPosts_{0};
    std::shared_ptr<std::atomic<double>> max_ = std::make_shared<std::atomic<double>>(0.0);
    std::shared_ptr<std::atomic<double>> maxBesideRunQueue_ = std::make_shared<std::atomic<double>>(0.0);
    std::shared_ptr<std::atomic<Clock::rep>> ended_ = std::make_shared<std::atomic<Clock::rep>>(Clock::rep{});
    std::thread thread_;
};

}  // namespace benchsupport
