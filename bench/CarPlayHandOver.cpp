// What the car's requests cost when they come from the car's own thread and are handed to
// the idle main thread, against the same requests made on the main thread: a batch of 1 000
// count requests for the Home tab, timed per batch. The ratio of the two is the figure.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "Application/ApplicationState.h"
#include "CarPlaySupport/CarPlayController.h"
#include "platform/foundation/RunLoop.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;

constexpr int kBatch = 1000;

// Made once and kept to the end of the process: its pictures must not outlive the named
// images' table, which static destruction may take first.
std::shared_ptr<CarPlayController> controller() {
    static const auto* made = new std::shared_ptr<CarPlayController>([] {
        const auto home = std::filesystem::temp_directory_path() / ("tonaric-carplay-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("TONARIC_HOME", home.c_str(), 1);
        auto state = ApplicationState::sharedInstance();
        state->defaults().set(CarPlayController::keyForTabIndex(0), platform::Value(std::int64_t{CarPlayTabItemHome}));
        auto c = CarPlayController::create();
        state->services().carPlayController = c;
        return c;
    }());
    return *made;
}

void BM_CountOnMainThread(benchmark::State& state) {
    auto c = controller();
    std::int64_t sum = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kBatch; ++i) sum += c->numberOfChildItemsAtIndexPath({0});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CountOnMainThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_CountHandedOverFromCarThread(benchmark::State& state) {
    auto c = controller();
    std::atomic<std::int64_t> sum{0};
    for (auto _ : state) {
        std::atomic<bool> done{false};
        double seconds = 0;
        std::thread car([&] {
            const auto start = Clock::now();
            std::int64_t s = 0;
            for (int i = 0; i < kBatch; ++i) s += c->numberOfChildItemsAtIndexPath({0});
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            sum += s;
            done = true;
            platform::RunLoop::main().wake();
        });
        // The main thread does nothing but answer the car.
        platform::RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::seconds(60));
        car.join();
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(sum.load());
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CountHandedOverFromCarThread)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
