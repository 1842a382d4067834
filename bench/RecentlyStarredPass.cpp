// One pass of the recently starred list over a library of 100 000 tracks of which 2 000 are
// starred (and 100 of their 10 000 albums): the list's nine category fetches run off the main
// thread and the merged, ordered rows come back to it. Beside it, the same nine statements
// through bare SQLite on the same file ("bare"), for the ratio. While the pass runs, a thread
// posts a heartbeat to the main loop every millisecond; the longest wait of one is the longest
// main-loop stall ("main_stall_max_ms").
#include <benchmark/benchmark.h>

#include <algorithm>

#include "ViewControllers/DataSources/RecentlyStarredDataSource.h"
#include "support/LocalLibraryBench.h"

namespace {

using namespace tonaric;
using benchsupport::BareStatements;
using benchsupport::StallProbe;
using benchsupport::waitOnMain;
using Library = benchsupport::LocalLibrary;

constexpr int kTracks = 100000;
constexpr int kPerAlbum = 10;
constexpr int kStarEvery = 50;  // 2 000 starred tracks

Library& library() {
    static Library lib("starred", kTracks, kPerAlbum,
                       [](AudioEntity& album, int i) {
                           if (i % (kStarEvery * kPerAlbum * 2) == 0) album.setStarredDate(platform::Date(1.6e9 + i));
                       },
                       // Starred in runs of equal moments, so the name order matters as well.
                       [](AudioEntity& track, int i) {
                           if (i % kStarEvery == 0) track.setStarredDate(platform::Date(1.6e9 + (i / 500) * 10));
                       });
    return lib;
}

void BM_RecentlyStarredPass(benchmark::State& state) {
    library();
    auto list = RecentlyStarredDataSource::dataSource({}, {}, MediaFilterState());
    double stall = 0;
    for (auto _ : state) {
        StallProbe probe;
        list->performFetch();
        waitOnMain([&] { return list->pendingFetchCount() == 0; });
        state.PauseTiming();
        stall = std::max(stall, probe.longestWaitMs());
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(list->items().size());
    state.counters["main_stall_max_ms"] = stall;
}
BENCHMARK(BM_RecentlyStarredPass)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The nine statements the pass runs, prepared once on a connection of their own.
void BM_RecentlyStarredBareSqlite(benchmark::State& state) {
    Library& lib = library();
    auto list = RecentlyStarredDataSource::dataSource({}, {}, MediaFilterState());
    BareStatements statements(lib);
    for (auto category : RecentlyStarredDataSource::searchDef())
        if (auto request = list->fetchRequestForCategory(category)) statements.add(*request, "SELECT t.\"Z_PK\"");
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        statements.runAll([&](sqlite3_stmt*) { return ++rows, true; });
    }
    state.counters["items"] = static_cast<double>(rows);
    state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_RecentlyStarredBareSqlite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
