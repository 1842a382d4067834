// A full library harvest from a loopback fake server with 1 000 artists and 10 000 albums
// (two music folders) into a new library database: the requests, the repository's imports
// on their private contexts and the saves into the main context and the file. The second
// benchmark then loads every album's tracks on demand (10 per album: 100 000 tracks, with
// each album's folder chain). The third harvests the library and one three times its size
// and reports how the time grows (linear: 3).
//
// The size comes from the arguments: --albums=N (artists: a tenth of that) and
// --songs-per-album=N, e.g. --albums=20000 loads 200 000 tracks. --trace-turns prints the
// longest stalls with what the main loop ran in them (the tracing costs a little itself);
// --page=N sets how many albums' loads are asked for per turn of the main loop (25).
// --cpu-pauses also watches the CPUs themselves (CpuPauseMeter.h) and reports the longest
// stall beside a pause of the CPU the main thread was on; the watching wakes every CPU each
// millisecond, which on a virtual machine can change the plain figure too. Each stall of
// 10 ms or more is printed with its time and the CPUs the main thread was on.
// --loaded is the mode for a figure that can be taken again on a quiet machine: it keeps every
// CPU but one busy with spinning processes (--busy-cores=N sets another count), watches the
// CPUs' pauses, and says where each of the five longest stalls went: the main-loop items that
// ran in it (the longest first, with their CPU time), how the main thread spent it (on a CPU,
// runnable waiting for one, asleep) and how much of it the main thread's CPU was paused; then
// the loads' main-loop items by kind of work (count, time, CPU time, the longest), so that an
// item whose cost grows with the library shows; and the longest holds, by other threads, of the
// locks the main thread takes (the stall the main thread slept through waited for one of them). It times the main loop's items but takes no
// samples of the main thread.
// Reports the times, the process's peak resident memory, and the longest stall of the main
// run loop: the longest a task posted to it every millisecond waited (and, beside it, the
// largest gap of a 1 ms timer heartbeat on the main queue beyond its period, which also
// counts the timer thread's lateness).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/BusyCores.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/BenchHarvester.h"
#include "support/BenchServer.h"
#include "CpuPauseMeter.h"
#include "MainLoopStallProbe.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;

struct Heartbeat {
    std::shared_ptr<bool> running = std::make_shared<bool>(true);
    std::shared_ptr<double> maxGapMs = std::make_shared<double>(0);
    void start() {
        auto last = std::make_shared<Clock::time_point>(Clock::now());
        arm(last);
    }
    void arm(std::shared_ptr<Clock::time_point> last) {
        auto running = this->running;
        auto maxGap = this->maxGapMs;
        platform::DispatchQueue::main().after(std::chrono::milliseconds(1), [this, last, running, maxGap] {
            if (!*running) return;
            auto now = Clock::now();
            double gap = std::chrono::duration<double, std::milli>(now - *last).count() - 1.0;
            if (gap > *maxGap) *maxGap = gap;
            *last = now;
            arm(last);
        });
    }
};

using PostLatencyProbe = benchsupport::MainLoopStallProbe;

int g_albums = 10000;
bool g_traceTurns = false;
bool g_cpuPauses = false;
int g_pageSize = 25;
int g_songsPerAlbum = 10;
int g_busyCores = -1;  // none, unless --loaded or --busy-cores
bool g_loaded = false;

// How much of a stall the CPU the main thread was on (when it was posted or when it ended)
// stood paused; 0 without a meter.
template <class StallRecord>
double cpuPausedMsWithin(const benchsupport::CpuPauseMeter* cpuPauses, const StallRecord& st) {
    if (!cpuPauses) return 0;
    Clock::duration paused{};
    for (int cpu : {st.cpuAtPost, st.cpuAtEnd})
        if (cpu >= 0) paused = std::max(paused, cpuPauses->pausedWithin(cpu, st.posted, st.end));
    return std::chrono::duration<double, std::milli>(paused).count();
}

// Where the longest stalls went (--loaded): what ran in each, and how much of it was a pause of
// the main thread's CPU.
void printWhereStallsWent(const PostLatencyProbe& probe, const benchsupport::CpuPauseMeter* cpuPauses) {
    for (const auto& st : probe.longestStalls()) {
        const double pausedMs = cpuPausedMsWithin(cpuPauses, st);
        std::fprintf(stderr, "longest stalls: %.1f ms at %.3f s (monotonic clock), %zu items ran in it (%.1f ms, %.1f ms of CPU)\n",
                     st.ms, std::chrono::duration<double>(st.posted.time_since_epoch()).count(), st.items, st.itemsMs, st.cpuMs);
        if (st.onCpuMs >= 0)
            std::fprintf(stderr, "  main thread: %.1f ms on a CPU, %.1f ms runnable waiting for one, %.1f ms asleep\n", st.onCpuMs,
                         st.runQueueMs, std::max(0.0, st.ms - st.onCpuMs - st.runQueueMs));
        std::fprintf(stderr, "  its CPU (%d, then %d) was paused for %.1f ms of it%s\n", st.cpuAtPost, st.cpuAtEnd, pausedMs,
                     cpuPauses ? "" : " (not watched)");
        for (const auto& it : st.longest) {
            const std::string what = it.what.size() > 300 ? it.what.substr(0, 300) + "..." : it.what;
            std::fprintf(stderr, "  item %.2f ms (CPU %.2f ms, lock waits %.2f ms, most on %s): %s\n",
                         std::chrono::duration<double, std::milli>(it.end - it.start).count(), it.cpuMs, it.lockWaitMs,
                         it.longestLock.empty() ? "-" : it.longestLock.c_str(), what.c_str());
        }
    }
}

// The machine's load average over the last minute.
double loadAverage() {
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}

struct HarvestFigures {
    double harvestSeconds = 0, loadSeconds = 0, peakRssMB = 0, maxHeartbeatGapMs = 0, maxMainStallMs = 0;
    double maxStallBesideCpuPauseMs = 0, longestCpuPauseMs = 0, loadAverage = 0;
    std::size_t albumsStored = 0, tracksStored = 0, slowProbePosts = 0;
};

HarvestFigures harvestOnce(int albums, int songsPerAlbum) {
    const int artists = std::max(1, albums / 10);
    HarvestFigures f;
    {
        auto dir = std::filesystem::temp_directory_path() / ("tonaric-harvest-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        model->finalize();
        auto store = platform::PersistentStoreCoordinator::open(std::const_pointer_cast<const platform::ManagedObjectModel>(model), (dir / "MediaDB.sqlite3").string(), nullptr);
        auto root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
        auto moc = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, root);
        testsupport::FakeSubsonicServer fake;
        testsupport::FakeSubsonicLibrary library(
            fake, {.musicFolders = 2, .artists = artists, .albums = albums, .songsPerAlbum = songsPerAlbum});
        auto server = benchsupport::addBenchServer(*moc, fake.address());
        moc->save();
        auto harvester = benchsupport::connectBenchHarvester(server, moc);
        auto& client = harvester.client;
        auto& repo = harvester.repo;
        platform::turntrace::setEnabled(g_traceTurns || g_loaded);
        Heartbeat heartbeat;
        heartbeat.start();
        std::optional<benchsupport::CpuPauseMeter> cpuPauses;
        if (g_cpuPauses) cpuPauses.emplace();
        PostLatencyProbe probe(g_traceTurns);
        benchsupport::BusyCores busy(std::max(0, g_busyCores));

        auto t0 = Clock::now();
        client->getMedia(repo);
        platform::RunLoop::main().runUntil([&] { return !client->isHarvesting() && !repo->isHarvesting(); },
                                           std::chrono::milliseconds(600000));
        f.harvestSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
        if (songsPerAlbum > 0) {
            if (g_loaded) {
                // The totals by item below are the loads' alone.
                platform::turntrace::setEnabled(false);
                platform::turntrace::setEnabled(true);
            }
            auto t1 = Clock::now();
            std::size_t loaded = 0;
            // Loads are asked for a page per turn of the main loop, as a screen asks for the
            // rows it shows (a few dozen): each turn fetches the next page of albums (rows,
            // not faults) and asks for their loads, not twenty thousand in one turn.
            platform::FetchRequest albums(AudioEntity::entityName());
            albums.predicate = platform::key("entityType") == platform::AttributeValue(static_cast<long long>(AudioEntityTypeAlbum));
            const std::size_t total = moc->count(albums);
            std::size_t next = 0;
            std::function<void()> askMore = [&] {
                platform::FetchRequest page = albums;
                page.fetchOffset = next;
                page.fetchLimit = static_cast<std::size_t>(g_pageSize);
                auto shown = moc->fetch(page);
                for (const auto& album : shown)
                    client->loadEntity(std::static_pointer_cast<AudioEntity>(album), [&](const auto&) { ++loaded; });
                next += shown.size();
                if (!shown.empty() && next < total) platform::DispatchQueue::main().async(askMore);
            };
            askMore();
            platform::RunLoop::main().runUntil([&] { return loaded == total && repo->batchOperationCount() == 0; },
                                               std::chrono::milliseconds(1200000));
            f.loadSeconds = std::chrono::duration<double>(Clock::now() - t1).count();
            *heartbeat.running = false;  // the count below is the benchmark's own check
            probe.finish();
            f.tracksStored = server->tracksRoot()->countOf("children");
        }

        *heartbeat.running = false;
        probe.finish();
        f.loadAverage = loadAverage();
        busy.stop();
        platform::RunLoop::main().runUntilIdle();
        f.albumsStored = server->albumsRoot()->children().size();
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        f.peakRssMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        f.maxHeartbeatGapMs = *heartbeat.maxGapMs;
        f.maxMainStallMs = probe.maxMs();
        if (cpuPauses) {
            cpuPauses->finish();
            f.longestCpuPauseMs = std::chrono::duration<double, std::milli>(cpuPauses->longestPause()).count();
            // The stalls not listed are shorter than the listed ones.
            f.maxStallBesideCpuPauseMs = std::min(f.maxMainStallMs, PostLatencyProbe::kListedStallMs);
        }
        // Each long stall, with what of it was a pause of the CPU the main thread was on.
        const auto stalls = probe.longStalls();
        if (stalls.size() == PostLatencyProbe::kListedKept)
            std::fprintf(stderr, "more than %zu stalls of %.0f ms or more: the later ones are not in the figures below\n",
                         PostLatencyProbe::kListedKept, PostLatencyProbe::kListedStallMs);
        for (const auto& st : stalls) {
            const double pausedMs = cpuPausedMsWithin(cpuPauses ? &*cpuPauses : nullptr, st);
            if (cpuPauses) f.maxStallBesideCpuPauseMs = std::max(f.maxStallBesideCpuPauseMs, st.ms - pausedMs);
            if (st.ms < PostLatencyProbe::kLongStallMs) continue;
            // Probes waiting through one stall overlap: the longest of them speaks for it.
            const bool longestOfItsStall = std::none_of(stalls.begin(), stalls.end(), [&](const auto& other) {
                return other.posted < st.end && st.posted < other.end &&
                       (other.ms > st.ms || (other.ms == st.ms && other.posted < st.posted));
            });
            if (!longestOfItsStall) continue;
            const double at = std::chrono::duration<double>(st.posted.time_since_epoch()).count();
            if (cpuPauses)
                std::fprintf(stderr, "stall %.1f ms at %.3f s (monotonic clock): the main thread's CPU (%d, then %d) was paused for %.1f ms of it\n",
                             st.ms, at, st.cpuAtPost, st.cpuAtEnd, pausedMs);
            else
                std::fprintf(stderr, "stall %.1f ms at %.3f s (monotonic clock), main thread on CPU %d, then %d\n", st.ms, at,
                             st.cpuAtPost, st.cpuAtEnd);
        }
        f.slowProbePosts = probe.slowPosts();
        if (g_traceTurns) {
            probe.printStalls();
            platform::turntrace::printLongHolds();
        } else if (g_loaded) {
            printWhereStallsWent(probe, cpuPauses ? &*cpuPauses : nullptr);
            // A stall the main thread slept through waited for a lock: the longest holds of the
            // locks it takes, by other threads, with the stack that let go of each.
            platform::turntrace::printLongHolds();
            const auto totals = platform::turntrace::totalsByType();
            std::fprintf(stderr, "main-loop items of the %s by type, most CPU first:\n", songsPerAlbum > 0 ? "loads" : "harvest");
            for (std::size_t i = 0; i < totals.size() && i < 8; ++i) {
                const auto& t = totals[i];
                const std::string what = t.what.size() > 200 ? t.what.substr(0, 200) + "..." : t.what;
                std::fprintf(stderr, "  %zu items, %.1f ms (CPU %.1f ms), longest %.2f ms (CPU %.2f ms): %s\n", t.count, t.ms, t.cpuMs,
                             t.longestMs, t.longestCpuMs, what.c_str());
            }
        }
        platform::turntrace::setEnabled(false);
        client.reset();
        repo.reset();
        std::filesystem::remove_all(dir);
    }
    return f;
}

void report(benchmark::State& state, const HarvestFigures& f, bool tracks) {
    state.counters["harvest_s"] = f.harvestSeconds;
    state.counters["albums_stored"] = static_cast<double>(f.albumsStored);
    state.counters["peak_rss_MB"] = f.peakRssMB;
    state.counters["max_heartbeat_gap_ms"] = f.maxHeartbeatGapMs;
    state.counters["max_main_stall_ms"] = f.maxMainStallMs;
    if (g_cpuPauses) {
        state.counters["max_stall_beside_cpu_pause_ms"] = f.maxStallBesideCpuPauseMs;
        state.counters["longest_cpu_pause_ms"] = f.longestCpuPauseMs;
    }
    state.counters["probes_left_out"] = static_cast<double>(f.slowProbePosts);
    state.counters["loadavg_1m"] = f.loadAverage;
    if (g_busyCores > 0) state.counters["busy_cores"] = g_busyCores;
    if (tracks) {
        state.counters["load_all_tracks_s"] = f.loadSeconds;
        state.counters["tracks_stored"] = static_cast<double>(f.tracksStored);
    }
}

void BM_HarvestLibrary(benchmark::State& state) {
    for (auto _ : state) report(state, harvestOnce(g_albums, 0), false);
}

// Peak memory is the process's: run this one alone (--benchmark_filter) for its figure.
void BM_HarvestAndLoadAllTracks(benchmark::State& state) {
    for (auto _ : state) report(state, harvestOnce(g_albums, g_songsPerAlbum), true);
}

void BM_HarvestScaling(benchmark::State& state) {
    for (auto _ : state) {
        const HarvestFigures small = harvestOnce(g_albums, 0);
        const HarvestFigures large = harvestOnce(3 * g_albums, 0);
        state.counters["harvest_s"] = small.harvestSeconds;
        state.counters["harvest_3x_s"] = large.harvestSeconds;
        state.counters["time_ratio_3x"] = large.harvestSeconds / small.harvestSeconds;
        state.counters["max_main_stall_ms"] = std::max(small.maxMainStallMs, large.maxMainStallMs);
        if (g_cpuPauses) {
            state.counters["max_stall_beside_cpu_pause_ms"] =
                std::max(small.maxStallBesideCpuPauseMs, large.maxStallBesideCpuPauseMs);
            state.counters["longest_cpu_pause_ms"] = std::max(small.longestCpuPauseMs, large.longestCpuPauseMs);
        }
    }
}

BENCHMARK(BM_HarvestLibrary)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarvestAndLoadAllTracks)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarvestScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

// Takes --albums=N, --songs-per-album=N, --page=N, --busy-cores=N, --trace-turns, --cpu-pauses and
// --loaded out of the arguments.
void takeSizeArguments(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--albums=", 0) == 0) g_albums = std::max(1, std::atoi(a.c_str() + 9));
        else if (a == "--trace-turns") g_traceTurns = true;
        else if (a.rfind("--busy-cores=", 0) == 0) g_busyCores = std::max(0, std::atoi(a.c_str() + 13));
        else if (a == "--cpu-pauses") g_cpuPauses = true;
        else if (a == "--loaded") g_loaded = true;
        else if (a.rfind("--page=", 0) == 0) g_pageSize = std::max(1, std::atoi(a.c_str() + 7));
        else if (a.rfind("--songs-per-album=", 0) == 0) g_songsPerAlbum = std::max(1, std::atoi(a.c_str() + 18));
        else argv[kept++] = argv[i];
    }
    argc = kept;
    if (g_loaded) {
        g_cpuPauses = true;
        if (g_busyCores < 0) g_busyCores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    takeSizeArguments(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
