// The file cache with 50 000 entries: insertion, marking used, eviction, and the index write
// (its copy on the caller's thread and its encoding and writing on the writer's thread).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "Cache/CacheIndexWriter.h"
#include "Cache/FileCache.h"
#include "platform/foundation/PropertyList.h"

namespace fs = std::filesystem;
using tonaric::FileCache;

namespace {

constexpr int kEntries = 50'000;

platform::Url trackUrl(int id) {
    return *platform::Url::parse("http://music.local:4040/rest/stream.view?u=alice&t=5f4dcc3b5aa765d61d8327deb882cf99"
                                 "&s=a1b2c3&v=1.9.0&c=Tonaric&id=" + std::to_string(id));
}

fs::path scratch(const char* name) {
    fs::path p = fs::temp_directory_path() / ("tonaric-bench-" + std::to_string(::getpid())) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::string makeDownload(const fs::path& dir, int id) {
    fs::path p = dir / ("dl-" + std::to_string(id) + ".mp3");
    std::ofstream(p, std::ios::binary) << "0123456789";
    return p.string();
}

tonaric::CacheIndex makeIndex() {
    tonaric::CacheIndex index;
    for (int i = 0; i < kEntries; ++i) {
        std::string key = tonaric::SubsonicUrlToKeyMapper().keyForUrl(trackUrl(i)).value();
        index.insert(key, {key + ".mp3", 5'000'000,
                           "http://music.local:4040/rest/stream.view?v=1.9.0&c=Tonaric&id=" + std::to_string(i)});
    }
    return index;
}

// A cache holding kEntries ten-byte files, made once and shared by the benchmarks.
struct Filled {
    fs::path folder = scratch("media");
    fs::path downloads = scratch("downloads");
    std::shared_ptr<FileCache> cache;
    int nextId = 0;

    Filled() {
        cache = FileCache::create(folder.string(), UINT64_MAX, tonaric::SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        cache->setFreeDiskSpaceProvider([] { return std::optional<std::uint64_t>(); });
        for (; nextId < kEntries; ++nextId) cache->populateCacheForUrl(trackUrl(nextId), makeDownload(downloads, nextId));
        cache->flushPendingSaves();
    }
    static Filled& shared() {
        static Filled filled;
        return filled;
    }
};

void BM_InsertInto50k(benchmark::State& state) {
    auto& f = Filled::shared();
    f.cache->setMaxSize(UINT64_MAX);
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = makeDownload(f.downloads, f.nextId);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.cache->populateCacheForUrl(trackUrl(f.nextId++), file));
    }
    f.cache->flushPendingSaves();
    state.counters["entries"] = static_cast<double>(f.cache->currentCount());
}
BENCHMARK(BM_InsertInto50k)->Unit(benchmark::kMicrosecond)->Iterations(200);

// Each insertion pushes the cache over its limit, so the oldest entry is evicted (and its
// file deleted) as part of it.
void BM_InsertAndEvictAt50k(benchmark::State& state) {
    auto& f = Filled::shared();
    f.cache->setMaxSize(f.cache->currentSize());
    for (auto _ : state) {
        state.PauseTiming();
        std::string file = makeDownload(f.downloads, f.nextId);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.cache->populateCacheForUrl(trackUrl(f.nextId++), file));
    }
    f.cache->flushPendingSaves();
    state.counters["entries"] = static_cast<double>(f.cache->currentCount());
}
BENCHMARK(BM_InsertAndEvictAt50k)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_MarkUsedAt50k(benchmark::State& state) {
    auto& f = Filled::shared();
    auto keys = f.cache->allCacheIds();
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
    for (auto _ : state) f.cache->cacheUsedByApplication(keys[pick(rng)]);
}
BENCHMARK(BM_MarkUsedAt50k);

void BM_EvictAt50k(benchmark::State& state) {
    auto& f = Filled::shared();
    for (auto _ : state) {
        state.PauseTiming();
        std::string key = *f.cache->allCacheIds().begin();
        state.ResumeTiming();
        f.cache->evictFromCache(key);
    }
}
BENCHMARK(BM_EvictAt50k)->Unit(benchmark::kMicrosecond)->Iterations(200);

// What saveCacheInfo costs the caller's (main) thread.
void BM_SaveCallerSideAt50k(benchmark::State& state) {
    auto& f = Filled::shared();
    for (auto _ : state) f.cache->saveCacheInfo();
    f.cache->flushPendingSaves();
}
BENCHMARK(BM_SaveCallerSideAt50k);

// The writer's copy of the index, taken under the index lock (the most the main thread can be
// held up by a write).
void BM_IndexCopyAt50k(benchmark::State& state) {
    auto index = makeIndex();
    for (auto _ : state) benchmark::DoNotOptimize(index.copy());
}
BENCHMARK(BM_IndexCopyAt50k)->Unit(benchmark::kMillisecond);

// The write itself, on the writer's thread: encoding 50 000 entries and writing the file.
void BM_IndexWriteOffMainAt50k(benchmark::State& state) {
    fs::path out = scratch("write") / "cache.plist";
    auto copy = makeIndex().copy();
    for (auto _ : state) {
        platform::Error error;
        if (!tonaric::CacheIndexWriter::writeIndex(out, copy, &error)) state.SkipWithError("write failed");
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(out));
}
BENCHMARK(BM_IndexWriteOffMainAt50k)->Unit(benchmark::kMillisecond)->Iterations(10);

// Reading the index back at start-up (on the thread that creates the cache).
void BM_IndexLoadAt50k(benchmark::State& state) {
    fs::path file = scratch("load") / "cache.plist";
    tonaric::CacheIndexWriter::writeIndex(file, makeIndex().copy(), nullptr);
    for (auto _ : state) {
        auto index = tonaric::CacheIndex::decode(platform::readPropertyListFile(file));
        if (index.count() != kEntries) state.SkipWithError("index not read back");
    }
}
BENCHMARK(BM_IndexLoadAt50k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
