// One server reply with every album at once: a getAlbumList2 answer of 10 000 and of 100 000
// albums (parsed before the clock starts) imported by the repository as a harvest does, after
// the artists' step (one artist for ten albums), from its start to its end. A server may send its whole library in one
// answer; the import must take time in proportion to its size, never to its square.
//
// BM_HugeReplyImport/N reports the time of N albums (wall and the CPU time of all threads, so
// that a busy machine shows in the difference), the peak growth of the resident memory over
// the level before (per album), what of it stays once the import is done and the allocator has
// given back what it can (the store's: the albums kept by the contexts and SQLite's pages), and
// the difference, the import's own memory beyond the store's. BM_HugeReplyScaling runs both
// sizes and reports the ratios of 100 000 to 10 000 albums (linear: 10). BM_StoreAlone writes
// the same albums through the store alone (made and saved in one context, no repository): the
// import's peak memory beyond that is its own.

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/BenchServer.h"
#include "support/PeakResident.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace {

using namespace tonaric;
using Clock = std::chrono::steady_clock;

std::string albumListReply(int n) {
    std::ostringstream json;
    json << R"({"subsonic-response":{"status":"ok","version":"1.16.1","albumList2":{"album":[)";
    for (int i = 0; i < n; ++i) {
        const int artist = i / 10;
        if (i) json << ',';
        json << R"({"id":"al-)" << i << R"(","name":"The Album Number )" << i << R"(","artist":"The Artist )" << artist
             << R"(","artistId":"ar-)" << artist << R"(","coverArt":"al-)" << i << R"(","songCount":12,"duration":)"
             << 2400 + i % 900 << R"(,"playCount":2,"created":"2020-03-01T10:00:00.000Z","year":)" << 1960 + i % 60
             << R"(,"genre":"Rock"})";
    }
    json << "]}}}";
    return json.str();
}

struct ImportFigures {
    double seconds = 0;
    double cpuSeconds = 0;         // of every thread
    double growthPerAlbum = 0;     // bytes of peak resident memory over the level before
    double retainedPerAlbum = 0;   // bytes still resident once it is done (the store's)
    double databasePerAlbum = 0;
    std::size_t stored = 0;
};

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// With `storeOnly` the same albums are written by the store alone: made in a private child of
// the main context from the same records and saved, as a baseline of what they cost the store.
ImportFigures importOnce(int albums, bool storeOnly = false) {
    const platform::Value reply = platform::parseJson(albumListReply(albums));
    const platform::Array& list = reply["subsonic-response"]["albumList2"]["album"].arrayItems();
    // The artists' step comes first in a harvest: the albums find their artists.
    platform::Array artists;
    for (int i = 0; i < std::max(1, albums / 10); ++i)
        artists.push_back(platform::Value::dictionary(
            {{"id", platform::Value("ar-" + std::to_string(i))}, {"name", platform::Value("The Artist " + std::to_string(i))}}));
    ImportFigures f;
    auto dir = std::filesystem::temp_directory_path() / ("tonaric-huge-reply-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        model->finalize();
        auto store = platform::PersistentStoreCoordinator::open(std::const_pointer_cast<const platform::ManagedObjectModel>(model),
                                                                (dir / "MediaDB.sqlite3").string(), nullptr);
        using CT = platform::ManagedObjectContext::ConcurrencyType;
        auto root = platform::ManagedObjectContext::makeRoot(CT::PrivateQueue, store);
        auto moc = platform::ManagedObjectContext::makeChild(CT::MainQueue, root);
        auto server = benchsupport::addBenchServer(*moc, "http://127.0.0.1:9/");
        moc->save();
        // Nothing is asked of the server: the reply is handed to the repository as it arrived.
        auto client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
        auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(moc, server);
        platform::RunLoop::main().runUntilIdle();

        ::malloc_trim(0);
        const long before = benchsupport::residentBytes();
        benchsupport::PeakResident peak;
        const double cpu0 = processCpuSeconds();
        const auto t0 = Clock::now();
        if (storeOnly) {
            auto child = platform::ManagedObjectContext::makeChild(CT::PrivateQueue, moc);
            const auto serverId = server->objectID();
            child->performAndWait([&] {
                auto albumsRoot = std::static_pointer_cast<MediaProvider>(child->existingObjectWithID(serverId))->albumsRoot();
                for (const platform::Value& item : list) {
                    auto album = createAlbum(*child, item["id"], nullptr);
                    album->addParent(albumsRoot);
                    album->updateFromDict(item);
                }
                child->save();
            });
            child.reset();
            platform::RunLoop::main().runUntilIdle();
        } else {
            repo->harvesterWillBegin(*client);
            repo->harvesterFoundArtists(*client, artists);
            repo->harvesterDidBeginAlbumHarvest(*client);
            repo->harvesterFoundAlbums(*client, list, std::nullopt);
            repo->harvesterDidFinish(*client, std::nullopt);
            platform::RunLoop::main().runUntil([&] { return !repo->isHarvesting(); }, std::chrono::milliseconds(1800000));
            platform::RunLoop::main().runUntilIdle();
        }
        f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        f.cpuSeconds = processCpuSeconds() - cpu0;
        f.growthPerAlbum = static_cast<double>(peak.finish() - before) / albums;
        ::malloc_trim(0);
        f.retainedPerAlbum = static_cast<double>(benchsupport::residentBytes() - before) / albums;
        f.stored = server->albumsRoot()->countOf("children");
        std::error_code ec;
        f.databasePerAlbum = static_cast<double>(std::filesystem::file_size(dir / "MediaDB.sqlite3", ec) +
                                                 std::filesystem::file_size(dir / "MediaDB.sqlite3-wal", ec)) /
                             albums;
        repo.reset();
        client.reset();
    }
    std::filesystem::remove_all(dir);
    return f;
}

void BM_StoreAlone(benchmark::State& state) {
    const int albums = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const ImportFigures f = importOnce(albums, true);
        state.SetIterationTime(f.seconds);
        state.counters["cpu_s"] = f.cpuSeconds;
        state.counters["rss_peak_growth_B_per_album"] = f.growthPerAlbum;
        state.counters["albums_stored"] = static_cast<double>(f.stored);
    }
}

void BM_HugeReplyImport(benchmark::State& state) {
    const int albums = static_cast<int>(state.range(0));
    for (auto _ : state) {
        const ImportFigures f = importOnce(albums);
        state.SetIterationTime(f.seconds);
        state.counters["import_s"] = f.seconds;
        state.counters["albums_stored"] = static_cast<double>(f.stored);
        state.counters["cpu_s"] = f.cpuSeconds;
        state.counters["rss_peak_growth_B_per_album"] = f.growthPerAlbum;
        state.counters["rss_retained_B_per_album"] = f.retainedPerAlbum;
        state.counters["beyond_store_B_per_album"] = f.growthPerAlbum - f.retainedPerAlbum;
        state.counters["database_B_per_album"] = f.databasePerAlbum;
    }
}

void BM_HugeReplyScaling(benchmark::State& state) {
    for (auto _ : state) {
        importOnce(2000);  // the process's first import warms its allocator and caches up
        const ImportFigures small = importOnce(10000);
        const ImportFigures large = importOnce(100000);
        const ImportFigures store = importOnce(100000, true);
        state.counters["import_10k_s"] = small.seconds;
        state.counters["import_100k_s"] = large.seconds;
        state.counters["time_ratio_10x"] = large.seconds / small.seconds;
        state.counters["cpu_ratio_10x"] = large.cpuSeconds / small.cpuSeconds;
        state.counters["beyond_store_B_per_album_10k"] = small.growthPerAlbum - small.retainedPerAlbum;
        state.counters["beyond_store_B_per_album_100k"] = large.growthPerAlbum - large.retainedPerAlbum;
        state.counters["rss_retained_B_per_album_100k"] = large.retainedPerAlbum;
        // The import's peak over the store's own for the same albums.
        state.counters["beyond_store_alone_B_per_album_100k"] = large.growthPerAlbum - store.growthPerAlbum;
        state.counters["store_alone_peak_B_per_album_100k"] = store.growthPerAlbum;
        state.counters["albums_stored_100k"] = static_cast<double>(large.stored);
    }
}

BENCHMARK(BM_StoreAlone)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeReplyImport)->Arg(10000)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeReplyScaling)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
