// "Clear cache" on a cache of 20 000 files (--files=N), as the settings screen asks for it: a
// main-loop item. Reports the main thread's CPU time in that item, the longest the main run
// loop kept a task waiting from then until the old files are gone (MainLoopStallProbe.h; goal:
// no stall longer than a frame's few milliseconds), and how long the files took to go.
//
//   bench_CacheClear [--files=N] [--trace]   (--trace: the longest stalls with what ran in them)

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>

#include "Cache/FileCache.h"
#include "MainLoopStallProbe.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TurnTrace.h"
#include "support/BenchArgs.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int g_files = 20'000;
bool g_trace = false;

platform::Url trackUrl(int id) {
    return *platform::Url::parse("http://music.local:4040/rest/stream.view?u=alice&t=5f4dcc3b5aa765d61d8327deb882cf99"
                                 "&s=a1b2c3&v=1.9.0&c=Tonaric&id=" + std::to_string(id));
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Whether anything of the cleared files is left: the folder's old entries, or a folder moved
// aside beside it.
bool oldFilesLeft(const fs::path& folder, const fs::path& marker) {
    if (fs::exists(marker)) return true;
    for (const auto& entry : fs::directory_iterator(folder.parent_path()))
        if (entry.path().filename().string().rfind(folder.filename().string() + ".", 0) == 0) return true;
    return false;
}

void BM_ClearCache(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("tonaric-clear-bench-" + std::to_string(::getpid()));
    const fs::path folder = dir / "AudioCache", downloads = dir / "downloads";
    double itemCpu = 0, itemMs = 0, worstStall = 0, goneMs = 0;
    std::uint64_t count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(downloads);
        auto cache = tonaric::FileCache::create(folder.string(), UINT64_MAX, tonaric::SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        cache->setFreeDiskSpaceProvider([] { return std::optional<std::uint64_t>(); });
        std::string marker;
        for (int i = 0; i < g_files; ++i) {
            const fs::path download = downloads / ("dl-" + std::to_string(i) + ".mp3");
            std::ofstream(download, std::ios::binary) << std::string(4096, 'x');
            auto path = cache->populateCacheForUrl(trackUrl(i), download.string());
            if (i == 0 && path) marker = *path;
        }
        count = cache->currentCount();
        cache->flushPendingSaves();
        platform::RunLoop::main().runUntilIdle();
        state.ResumeTiming();

        platform::turntrace::setEnabled(g_trace);
        benchsupport::MainLoopStallProbe probe;
        bool cleared = false;
        platform::RunLoop::main().post([&] {
            const double cpu0 = threadCpuMs();
            const auto t0 = Clock::now();
            cache->clearCache();
            itemMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            itemCpu = threadCpuMs() - cpu0;
            cleared = true;
        });
        // Looked for on a thread of its own: a look at the folders from the main thread waits
        // for the file system as long as the deletion holds it.
        std::atomic<bool> gone{false};
        const auto t0 = Clock::now();
        std::thread watcher([&] {
            while (oldFilesLeft(folder, marker)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            goneMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            gone = true;
        });
        platform::RunLoop::main().runUntil([&] { return cleared && gone.load(); }, std::chrono::minutes(5));
        watcher.join();
        // The probes held up meanwhile run now and say how long they waited.
        platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
        probe.finish();
        worstStall = std::max(worstStall, probe.maxMs());
        if (g_trace) probe.printStalls();
        platform::turntrace::setEnabled(false);
    }
    fs::remove_all(dir);
    state.counters["files"] = static_cast<double>(count);
    state.counters["clear_item_cpu_ms"] = itemCpu;
    state.counters["clear_item_ms"] = itemMs;
    state.counters["max_main_stall_ms"] = worstStall;
    state.counters["files_gone_ms"] = goneMs;
}

}  // namespace

BENCHMARK(BM_ClearCache)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    platform::configureProcessAllocator();
    auto args = benchsupport::takeCountOption(argc, argv, "--files=", 1, g_files);
    std::erase_if(args, [](const char* a) { return std::string(a) == "--trace" && (g_trace = true); });
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
