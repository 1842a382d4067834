// The hand-over of 5 000 queued tracks to background transfers, as the app makes it when it
// has been in the background for a while: one task per track, recorded in the transfer
// journal. Reports how long the hand-over took (until its tasks exist) and the longest the
// main run loop kept a task waiting meanwhile and in the 200 ms after (MainLoopStallProbe.h),
// the hand-over being posted to the main loop as the app's timer would run it; goal: at most
// 50 ms. The server is a loopback fake: the first transfers it answers fall in the window;
// the session is stopped after it. On a loaded machine a stall is mostly the main thread
// waiting for a CPU: with --trace, each iteration's longest stall is split into the time
// the main thread ran and the time it waited to run (longest_stall_on_cpu_ms, _runnable_ms),
// and the longest stalls are printed with what ran in them.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "Cache/FileCache.h"
#include "Cache/requests/BackgroundDownloadManager.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Categories/UrlToKeyMapper.h"
#include "Downloading/DownloadManager.h"
#include "MainLoopStallProbe.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TurnTrace.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/BenchArgs.h"
#include "support/BenchServer.h"

#include <cstring>
#include <vector>

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;
using CT = platform::ManagedObjectContext::ConcurrencyType;

constexpr int kQueued = 5000;
bool g_traceHandOver = false;

void BM_HandOverToBackgroundTransfers(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("tonaric-handover-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    testsupport::FakeSubsonicServer fake;
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    model->finalize();
    auto store = platform::PersistentStoreCoordinator::open(model, (dir / "MediaDB.sqlite3").string(), nullptr);
    auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
    auto main = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);
    auto server = benchsupport::addBenchServer(*main, fake.address());
    auto album = createAudioEntity(*main, AudioEntityTypeAlbum, platform::Value("al"), server->albumsRoot());
    for (int i = 0; i < kQueued; ++i) {
        auto t = createAudioEntity(*main, AudioEntityTypeTrack, platform::Value("t" + std::to_string(i)), album);
        t->setStreamId("t" + std::to_string(i));
        t->setRawAudioContentType("audio/mpeg");
        t->setCacheRequestPriorityValue(100 + i);
        t->addParent(server->downloadQueue());
    }
    main->save();
    auto http = std::make_shared<platform::net::HttpClient>();
    auto harvester = MediaHarvesterSubsonic::create(server, http);
    bool pinged = false;
    harvester->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    platform::RunLoop::main().runUntil([&] { return pinged; }, std::chrono::seconds(30));
    auto downloads = DownloadManager::create(http);
    downloads->setUrlToKeyMapper(SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    auto audioCache = FileCache::create((dir / "AudioCache").string(), 1ull << 30, SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    auto imageCache = FileCache::create((dir / "ImageCache").string(), 1ull << 28, SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    auto defaults = platform::UserDefaults::inMemory();
    auto manager = CacheRequestManager::create(server->downloadQueue(), downloads, harvester, audioCache, imageCache, defaults);
    platform::RunLoop::main().runUntilIdle();

    double worst = 0, handOverMs = 0, worstOnCpu = -1, worstRunnable = -1;
    std::size_t tasks = 0;
    int round = 0;
    for (auto _ : state) {
        auto background = BackgroundDownloadManager::create(http, dir / ("transfers" + std::to_string(round++)));
        platform::turntrace::setEnabled(g_traceHandOver);
        benchsupport::MainLoopStallProbe probe;
        bool done = false;
        Clock::time_point t0;
        platform::RunLoop::main().post([&] {
            t0 = Clock::now();
            background->beginSchedulingSystemDownloadsForCacheRequestManager(manager);
            done = true;
        });
        // The hand-over goes on over later main-loop turns: its time is until the last slice.
        platform::RunLoop::main().runUntil([&] { return done && !background->isHandingOver(); }, std::chrono::minutes(5));
        handOverMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        platform::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
        probe.finish();
        if (probe.maxMs() > worst) {
            worst = probe.maxMs();
            if (auto stalls = probe.longestStalls(); !stalls.empty()) {
                worstOnCpu = stalls.front().onCpuMs;
                worstRunnable = stalls.front().runQueueMs;
            }
        }
        if (g_traceHandOver) probe.printStalls();
        platform::turntrace::setEnabled(false);
        tasks = background->urlSession() ? background->urlSession()->tasks().size() : 0;
        background->stop();
        platform::RunLoop::main().runUntilIdle();
    }
    state.counters["tasks"] = static_cast<double>(tasks);
    state.counters["hand_over_ms"] = handOverMs;
    state.counters["max_main_stall_ms"] = worst;
    if (g_traceHandOver) {
        state.counters["longest_stall_on_cpu_ms"] = worstOnCpu;
        state.counters["longest_stall_runnable_ms"] = worstRunnable;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

BENCHMARK(BM_HandOverToBackgroundTransfers)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return benchsupport::runWithOwnOptions(argc, argv, [](const char* arg) {
        if (std::strcmp(arg, "--trace") != 0) return false;
        g_traceHandOver = true;
        return true;
    });
}
