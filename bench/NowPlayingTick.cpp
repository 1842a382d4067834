// The now-playing screen's played-seconds handler, which runs at the player's progress
// interval (every half second) for as long as the screen lives: a tick that finds neither the
// whole second nor the cached share moved returns at once, one that does redraws the time row,
// the slider and the stream's description. The screen stands over a local player (on a
// recording engine) playing a track of the library. A tick with nothing to change should cost
// at most 1/20 of one that redraws, and allocate nothing; both are printed after the runs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>

#include "Themes/BuiltInThemes.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Player/NowPlayingViewController.h"
#include "support/CpuTimeReporter.h"
#include "support/LocalPlayerBench.h"

// Allocations counted while `countAllocations` is set.
namespace {
std::atomic<bool> countAllocations{false};
std::atomic<std::uint64_t> allocations{0};
}  // namespace

// Every form of the global operators is replaced, so that no block is made by one allocator and
// given back to another.
namespace {
void* counted(std::size_t size) {
    if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* countedAligned(std::size_t size, std::align_val_t align) {
    if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return countedAligned(size, align); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

using namespace tonaric;

// The screen over a playing local player, in a window of the kit.
struct Stage : benchsupport::LocalPlayerStage {
    std::shared_ptr<NowPlayingViewController> screen;

    Stage() : LocalPlayerStage("nowplaying") {
        auto track = benchsupport::insertTrack(*context, "Quarry", 3725);
        track->setArtistName(std::string("Basalt Quartet"));
        track->setAlbumName(std::string("Granite"));
        start({track});
        state->setAudioPlayer(std::make_shared<LocalAudioPlayer>(player));
        TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
        screen = std::make_shared<NowPlayingViewController>(NowPlayingEnvironment{state, nullptr, ""});
        kit->root()->present(screen, false);
        kit->driver().settle();
        engine->info = "FLAC, 900 kbps";
    }
    ~Stage() {
        screen->prepareToDie();
        kit->root()->dismiss(false);
        kit->driver().settle();
        screen.reset();
    }
};

Stage& stage() {
    static Stage s;
    return s;
}

std::map<std::string, double> perTickAllocations;

// The whole second and the cached share stay: the handler looks and returns.
void BM_TickNothingToChange(benchmark::State& state) {
    auto& s = stage();
    s.screen->onCurrentItemPlayedSecondsChanged(42.0);
    const std::uint64_t before = allocations.load();
    countAllocations = true;
    for (auto _ : state) s.screen->onCurrentItemPlayedSecondsChanged(42.25);
    countAllocations = false;
    perTickAllocations["BM_TickNothingToChange"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["allocations/tick"] = perTickAllocations["BM_TickNothingToChange"];
}

// Every tick moves a whole second: the time row, slider and description are drawn again.
void BM_TickRedraws(benchmark::State& state) {
    auto& s = stage();
    double seconds = 100;
    const std::uint64_t before = allocations.load();
    countAllocations = true;
    for (auto _ : state) {
        seconds = seconds >= 3000 ? 100 : seconds + 1;
        s.screen->onCurrentItemPlayedSecondsChanged(seconds);
    }
    countAllocations = false;
    perTickAllocations["BM_TickRedraws"] = static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.counters["allocations/tick"] = perTickAllocations["BM_TickRedraws"];
}

}  // namespace

BENCHMARK(BM_TickNothingToChange)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TickRedraws)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv) {
    const auto times = benchsupport::runBenchmarks(&argc, argv);
    if (auto ratio = times.ratio("BM_TickRedraws", "BM_TickNothingToChange")) {
        std::printf("A tick with nothing to change costs 1/%.0f of one that redraws (target: at most 1/20)\n", *ratio);
        std::printf("Allocations per tick with nothing to change: %.2f (target: 0); per redrawing tick: %.1f\n",
                    perTickAllocations["BM_TickNothingToChange"], perTickAllocations["BM_TickRedraws"]);
    }
    return 0;
}
