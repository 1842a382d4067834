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
#include <filesystem>
#include <map>
#include <new>

#include <unistd.h>

#include "AudioPlayback/Players/PlayerFakes.h"
#include "Application/ApplicationState.h"
#include "Application/LocalPlayer.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "Model/objects/LibraryModel.h"
#include "Themes/BuiltInThemes.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Player/NowPlayingViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/ui/KitHarness.h"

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
namespace ui = platform::ui;

// The screen over a playing local player, in a window of the kit.
struct Stage {
    std::filesystem::path dir;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> context;
    std::shared_ptr<test::FakeEngine> engine = std::make_shared<test::FakeEngine>();
    std::shared_ptr<IosAudioPlayer> player;
    std::shared_ptr<ApplicationState> state;
    std::unique_ptr<ui::KitHarness> kit;
    std::shared_ptr<NowPlayingViewController> screen;

    Stage() {
        dir = std::filesystem::temp_directory_path() / ("tonaric-bench-nowplaying-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ::setenv("TONARIC_HOME", dir.c_str(), 1);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        model->finalize();
        platform::Error error;
        store = platform::PersistentStoreCoordinator::open(model, (dir / "MediaDB.sqlite3").string(), &error);
        context = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        auto track = std::static_pointer_cast<AudioEntity>(context->insertNewObject(AudioEntity::entityName()));
        track->setEntityTypeValue(static_cast<std::int16_t>(AudioEntityTypeTrack));
        track->setNameAndSortingForms("Quarry");
        track->setArtistName(std::string("Basalt Quartet"));
        track->setAlbumName(std::string("Granite"));
        track->setDurationValue(3725);

        ApplicationEnvironment env;
        env.defaults = platform::UserDefaults::atPath(dir / "app.plist");
        env.dataFolder = dir / "data";
        env.freeDiskSpace = [] { return std::optional<std::uint64_t>(1ull << 34); };
        env.serverCount = [] { return std::optional<std::size_t>(0); };
        env.applicationIsActive = [] { return true; };
        env.tweaks = UITweaks::makeWithDefaults(env.defaults);
        state = ApplicationState::create(std::move(env));

        kit = std::make_unique<ui::KitHarness>();
        player = IosAudioPlayer::create(engine, std::make_shared<test::FakeFactory>(), std::make_shared<test::FakeSession>());
        player->setPlaylist(MusicPlaylist::playlistFor(nullptr, {track}));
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
        kit.reset();
        state->setAudioPlayer(nullptr);
        state.reset();
        player.reset();
        std::filesystem::remove_all(dir);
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

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

BENCHMARK(BM_TickNothingToChange)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_TickRedraws)->Unit(benchmark::kNanosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto idle = reporter.times.find("BM_TickNothingToChange");
    auto redraw = reporter.times.find("BM_TickRedraws");
    if (idle != reporter.times.end() && redraw != reporter.times.end() && redraw->second > 0) {
        std::printf("A tick with nothing to change costs 1/%.0f of one that redraws (target: at most 1/20)\n",
                    redraw->second / idle->second);
        std::printf("Allocations per tick with nothing to change: %.2f (target: 0); per redrawing tick: %.1f\n",
                    perTickAllocations["BM_TickNothingToChange"], perTickAllocations["BM_TickRedraws"]);
    }
    benchmark::Shutdown();
    return 0;
}
