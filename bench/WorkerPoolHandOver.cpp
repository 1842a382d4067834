// How long the main thread is held up handing work to the worker pool while the pool is busy
// the way a library import keeps it busy (tasks that allocate and free a great deal, grow
// and give back large buffers, and wait for other pool work, so that the pool makes threads),
// on a machine whose other cores are all kept busy by CPU-bound processes (BusyCores.h).
//
// The main thread hands over a small task every 200 us and times each hand-over; the longest
// is the stall, and the hand-overs of 1 ms or more say how often it happens. The reference, in the same run and under the same load (the pool stays just
// as busy), is the bare form of a hand-over: a push onto a queue under a plain mutex, drained
// by a thread of its own. The two are measured in turns, three times each; the figures are
// the longest of each, the counts of slow ones, and the ratios of both.
//
//   bench_WorkerPoolHandOver [--seconds=N per turn, 3] [--busy=N processes, one per core]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/WorkerPool.h"
#include "support/BusyCores.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::QualityOfService;
using platform::WorkerPool;

double g_seconds = 3;
int g_busy = -1;

double loadAverage() {
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}

// Import-like work on the shared pool until stopped: each chain allocates and frees many
// small objects, now and then a large buffer it fills, and every few rounds waits (as a
// synchronous dispatch does) for a task of its own on the pool.
class PoolChurn {
public:
    explicit PoolChurn(std::size_t chains) : state_(std::make_shared<State>()) {
        for (std::size_t i = 0; i < chains; ++i) round(state_, static_cast<unsigned>(i) * 7919u + 1u);
    }
    ~PoolChurn() {
        state_->stop = true;
        std::unique_lock l(state_->m);
        state_->cv.wait(l, [&] { return state_->running == 0; });
    }

private:
    struct State {
        std::atomic<bool> stop{false};
        std::mutex m;
        std::condition_variable cv;
        std::size_t running = 0;
    };

    static void round(const std::shared_ptr<State>& state, unsigned seed) {
        {
            std::lock_guard l(state->m);
            ++state->running;
        }
        WorkerPool::shared().submit(QualityOfService::Utility, [state, seed] {
            unsigned r = seed;
            auto next = [&r] { return r = r * 1103515245u + 12345u; };
            std::vector<std::unique_ptr<std::string>> objects;
            for (int i = 0; i < 4000; ++i) objects.push_back(std::make_unique<std::string>(16 + next() % 600, 'x'));
            if (next() % 4 == 0) {
                std::vector<char> buffer((1u << 20) + next() % (8u << 20));
                std::memset(buffer.data(), 1, buffer.size());
            }
            if (next() % 3 == 0) {
                // Waits for a task of its own, as a synchronous dispatch from a pool thread does.
                auto done = std::make_shared<std::pair<std::mutex, bool>>();
                auto cv = std::make_shared<std::condition_variable>();
                WorkerPool::shared().submit(QualityOfService::Utility, [done, cv] {
                    std::vector<std::string> small(500, std::string(40, 'y'));
                    std::lock_guard l(done->first);
                    done->second = true;
                    cv->notify_all();
                });
                WorkerPool::BlockingScope waiting;
                std::unique_lock l(done->first);
                cv->wait(l, [&] { return done->second; });
            }
            objects.clear();
            if (!state->stop) round(state, next());
            std::lock_guard l(state->m);
            --state->running;
            state->cv.notify_all();
        });
    }

    std::shared_ptr<State> state_;
};

// The bare hand-over: a push under a plain mutex; one thread runs what is pushed.
class BareQueue {
public:
    BareQueue()
        : thread_([this] {
              std::unique_lock l(m_);
              for (;;) {
                  cv_.wait(l, [&] { return stop_ || !tasks_.empty(); });
                  if (tasks_.empty()) return;
                  auto task = std::move(tasks_.front());
                  tasks_.pop_front();
                  l.unlock();
                  task();
                  task = nullptr;
                  l.lock();
              }
          }) {}
    ~BareQueue() {
        {
            std::lock_guard l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void push(std::function<void()> task) {
        {
            std::lock_guard l(m_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stop_ = false;
    std::thread thread_;
};

// Hands a small task over every 200 us for the given time; the longest hand-over in ms.
template <class HandOver>
double longestHandOver(HandOver handOver, std::size_t* over1ms) {
    auto counter = std::make_shared<std::atomic<std::size_t>>(0);
    double longest = 0;
    const auto until = Clock::now() + std::chrono::duration<double>(g_seconds);
    while (Clock::now() < until) {
        auto payload = std::make_shared<std::string>("a turn's work");
        const auto t0 = Clock::now();
        handOver([counter, payload] { counter->fetch_add(payload->size() > 0 ? 1 : 0); });
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        longest = std::max(longest, ms);
        if (ms >= 1) ++*over1ms;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return longest;
}

void BM_MainThreadHandOverUnderLoad(benchmark::State& state) {
    double pool = 0, bare = 0, load = 0;
    std::size_t poolOver1ms = 0, bareOver1ms = 0;
    for (auto _ : state) {
        const int busy = g_busy >= 0 ? g_busy : static_cast<int>(std::thread::hardware_concurrency());
        benchsupport::BusyCores cores(busy);
        PoolChurn churn(2 * WorkerPool::shared().width());
        for (int turn = 0; turn < 3; ++turn) {
            pool = std::max(pool, longestHandOver(
                                      [](std::function<void()> task) {
                                          WorkerPool::shared().submit(QualityOfService::Default, std::move(task));
                                      },
                                      &poolOver1ms));
            BareQueue queue;
            bare = std::max(bare, longestHandOver([&queue](std::function<void()> task) { queue.push(std::move(task)); },
                                                  &bareOver1ms));
        }
        load = loadAverage();
    }
    state.counters["pool_longest_ms"] = pool;
    state.counters["bare_longest_ms"] = bare;
    state.counters["pool_over_bare"] = bare > 0 ? pool / bare : 0;
    state.counters["pool_over_1ms"] = static_cast<double>(poolOver1ms);
    state.counters["slow_pool_over_bare"] = bareOver1ms > 0 ? static_cast<double>(poolOver1ms) / static_cast<double>(bareOver1ms) : 0;
    state.counters["bare_over_1ms"] = static_cast<double>(bareOver1ms);
    state.counters["loadavg_1m"] = load;
    std::printf("longest main-thread hand-over: pool %.2f ms, bare locked push %.2f ms (ratio %.2f); "
                "hand-overs of 1 ms or more: pool %zu, bare %zu (ratio %.2f); load %.1f\n",
                pool, bare, bare > 0 ? pool / bare : 0.0, poolOver1ms, bareOver1ms,
                bareOver1ms > 0 ? static_cast<double>(poolOver1ms) / static_cast<double>(bareOver1ms) : 0.0, load);
}
BENCHMARK(BM_MainThreadHandOverUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

void takeArguments(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--seconds=", 0) == 0) g_seconds = std::atof(a.c_str() + 10);
        else if (a.rfind("--busy=", 0) == 0) g_busy = std::atoi(a.c_str() + 7);
        else argv[kept++] = argv[i];
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
    takeArguments(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
