// A full consistency check of the audio cache against the library: 100 000 tracks (10 per
// album, 10 albums per artist), 50 000 of them cached in a real audio cache whose files carry
// their request address as an extended attribute. Before the check, 500 files are deleted
// by hand and 500 tracks lose their cache record, so the check clears, restores and
// recounts. Reports the check's time beside `getfattr -R -d` over the same folder in the
// same run (wall time, and its CPU time) (the reading of every file's attributes is the floor of the check), and the
// longest the main run loop kept a task waiting meanwhile (MainLoopStallProbe.h).
// --trace-turns prints the longest stalls with what the main loop ran in them, the main
// thread's stack sampled inside them, and the longest lock holds of the worker threads, and
// reports max_stall_beside_cpu_wait_ms: the longest stall less the time the main thread sat
// runnable waiting for a CPU in it (on a loaded machine the plain figure is mostly that wait).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Application/CacheConsistencyChecker.h"
#include "Cache/CachedAudioExtendedFileAttributes.h"
#include "Categories/UrlToKeyMapper.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "ChildProcess.h"
#include "MainLoopStallProbe.h"
#include "platform/foundation/Allocator.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;
using CT = platform::ManagedObjectContext::ConcurrencyType;

constexpr int kTracks = 100000;
constexpr int kCached = 50000;
constexpr int kDeletedFiles = 500;
constexpr int kLostRecords = 500;
const std::string kServer = "http://bench.example:4040/";
bool g_traceTurns = false;

std::string trackAddress(int i) {
    return kServer + "rest/download.view?id=t" + std::to_string(i) + "&u=admin&p=enc:736573616d65&c=Tonaric&v=1.9.0";
}

struct CheckedLibrary {
    std::filesystem::path dir;
    std::shared_ptr<platform::ManagedObjectContext> root, main;
    MediaProvider::Ptr server;
    std::shared_ptr<FileCache> cache;
};

CheckedLibrary makeCheckedLibrary() {
    CheckedLibrary lib;
    lib.dir = std::filesystem::temp_directory_path() / ("tonaric-cachecheck-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(lib.dir);
    std::filesystem::create_directories(lib.dir);
    auto model = std::make_shared<platform::ManagedObjectModel>();
    describeLibraryModel(*model);
    model->finalize();
    auto store = platform::PersistentStoreCoordinator::open(model, (lib.dir / "MediaDB.sqlite3").string(), nullptr);
    lib.root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
    lib.main = platform::ManagedObjectContext::makeChild(CT::MainQueue, lib.root);
    lib.server = createMediaProviderNamed(*lib.main, "Bench", 1);
    lib.main->save();
    lib.cache = FileCache::create((lib.dir / "media").string(), 1ull << 40, SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());

    // The files first: their keys go on the tracks.
    std::vector<std::string> keys(kCached);
    const auto incoming = lib.dir / "incoming";
    for (int i = 0; i < kCached; ++i) {
        std::ofstream(incoming) << "audio " << i;
        auto url = *platform::Url::parse(trackAddress(i));
        auto path = lib.cache->populateCacheForUrl(url, incoming.string());
        CachedAudioExtendedFileAttributes(*path).setCacheRequestUrl(trackAddress(i));
        keys[static_cast<std::size_t>(i)] = *lib.cache->cacheKeyForUrl(url);
    }
    lib.cache->flushPendingSaves();

    auto import = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, lib.main);
    const auto serverId = lib.server->objectID();
    import->performAndWait([&] {
        auto server = std::static_pointer_cast<MediaProvider>(import->existingObjectWithID(serverId));
        auto tracksRoot = server->tracksRoot(), artistsRoot = server->rootEntity(), albumsRoot = server->albumsRoot();
        AudioEntity::Ptr artist, album;
        for (int i = 0; i < kTracks; ++i) {
            if (i % 100 == 0) artist = createArtist(*import, platform::Value("ar" + std::to_string(i / 100)), artistsRoot);
            if (i % 10 == 0) {
                album = createAlbum(*import, platform::Value("al" + std::to_string(i / 10)), artist);
                album->addParent(albumsRoot);
                album->setFullyLoadedValue(true);
            }
            auto track = createTrack(*import, platform::Value("t" + std::to_string(i)), album);
            track->addParent(tracksRoot);
            track->setDurationValue(200);
            if (i < kCached) track->setCacheId(keys[static_cast<std::size_t>(i)]);
            // Records lost in a re-import: the files are still there.
            if (i >= kCached - kLostRecords && i < kCached) track->clearCacheData();
        }
        obtainPermanentIDsForInsertedObjects(*import);
        import->save();
    });
    // Files deleted by hand: their records remain.
    for (int i = 0; i < kDeletedFiles; ++i)
        std::filesystem::remove(*lib.cache->filePathForCacheKey(keys[static_cast<std::size_t>(i * 7)]));
    return lib;
}

void BM_FullCacheConsistencyCheck(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto lib = makeCheckedLibrary();
        auto checker = CacheConsistencyChecker::create({[&] { return lib.server; }, [&] { return lib.cache; }});
        checker->setTrackUrlFilter(kServer);
        platform::RunLoop::main().runUntilIdle();
        platform::turntrace::setEnabled(g_traceTurns);
        benchsupport::MainLoopStallProbe probe;
        state.ResumeTiming();

        auto t0 = Clock::now();
        bool ended = false;
        std::size_t unmatched = 0;
        // Started from a main-loop item, as the program starts it: its main-thread part is
        // then one traced item, not time the stall report cannot place.
        platform::RunLoop::main().post([&] {
            checker->checkWithCompletion([&](CacheConsistencyCheck&, const std::vector<std::string>& ids) {
                unmatched = ids.size();
                ended = true;
            });
        });
        platform::RunLoop::main().runUntil([&] { return ended; }, std::chrono::minutes(30));
        double checkSeconds = std::chrono::duration<double>(Clock::now() - t0).count();

        state.PauseTiming();
        probe.finish();
        const double besideRunQueueMs = probe.maxBesideRunQueueMs();
        if (g_traceTurns) {
            probe.printStalls();
            platform::turntrace::printLongHolds();
        }
        platform::turntrace::setEnabled(false);
        auto g0 = Clock::now();
        const double getfattrCpu = benchsupport::runChildCpuSeconds({"getfattr", "-R", "-d", (lib.dir / "media").string()});
        const double getfattrSeconds = std::chrono::duration<double>(Clock::now() - g0).count();
        const bool ranGetfattr = getfattrCpu >= 0;
        std::size_t cachedAfter = 0;
        for (const auto& t : lib.server->tracksRoot()->childrenWithCacheAttributes()) cachedAfter += t->isCached();
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        state.counters["check_s"] = checkSeconds;
        state.counters["getfattr_s"] = ranGetfattr ? getfattrSeconds : -1;
        state.counters["getfattr_cpu_s"] = getfattrCpu;
        state.counters["check_vs_getfattr"] = ranGetfattr ? checkSeconds / getfattrSeconds : -1;
        state.counters["max_main_stall_ms"] = probe.maxMs();
        if (g_traceTurns) state.counters["max_stall_beside_cpu_wait_ms"] = besideRunQueueMs;
        state.counters["cached_tracks_after"] = static_cast<double>(cachedAfter);
        state.counters["unmatched_ids"] = static_cast<double>(unmatched);
        state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        std::filesystem::remove_all(lib.dir);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_FullCacheConsistencyCheck)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The allocator as the program sets it up: one heap, no unmerged freed blocks.
    platform::configureProcessAllocator();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--trace-turns") g_traceTurns = true;
        else argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
