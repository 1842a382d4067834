// The library search on the device while typing, over a library of 30 000 tracks (3 000
// albums): one pass of the search summary per keystroke of "track 12" (each a new text, so all
// nine categories are counted), the nine counts running off the main thread. Beside it, the
// same nine counts through bare SQLite on the same file ("bare"), for the ratio. While the
// passes run, a thread posts a heartbeat to the main loop every millisecond; the longest wait
// of one is the longest main-loop stall while typing ("main_stall_max_ms").
#include <benchmark/benchmark.h>

#include <algorithm>

#include "ViewControllers/DataSources/LibrarySearchSummaries.h"
#include "support/LocalLibraryBench.h"

namespace {

using namespace tonaric;
using benchsupport::BareStatements;
using benchsupport::StallProbe;
using benchsupport::waitOnMain;
using Library = benchsupport::LocalLibrary;

constexpr int kTracks = 30000;
constexpr int kPerAlbum = 10;
const std::vector<std::string> kKeystrokes{"t", "tr", "tra", "trac", "track", "track ", "track 1", "track 12"};

Library& library() {
    static Library lib("search", kTracks, kPerAlbum);
    return lib;
}

void BM_LibrarySearchTyping(benchmark::State& state) {
    library();
    auto list = LocalLibrarySearchSummaryDataSource::dataSource({}, {}, MediaFilterState());
    double stall = 0;
    std::int64_t songs = 0;
    for (auto _ : state) {
        StallProbe probe;
        for (const auto& text : kKeystrokes) {
            list->setSearchString(text);
            list->doTheSearch();
            waitOnMain([&] { return list->pendingFetchCount() == 0; });
        }
        state.PauseTiming();
        stall = std::max(stall, probe.longestWaitMs());
        songs = list->searchResults().at(AudioEntityTypeTrack)->resultCount();
        state.ResumeTiming();
    }
    state.counters["keystrokes"] = static_cast<double>(kKeystrokes.size());
    state.counters["songs_last"] = static_cast<double>(songs);
    state.counters["main_stall_max_ms"] = stall;
}
BENCHMARK(BM_LibrarySearchTyping)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The nine counts of every keystroke, prepared once per text on a connection of their own.
void BM_LibrarySearchBareSqlite(benchmark::State& state) {
    Library& lib = library();
    auto list = LocalLibrarySearchSummaryDataSource::dataSource({}, {}, MediaFilterState());
    BareStatements statements(lib);
    for (const auto& text : kKeystrokes) {
        list->setSearchString(text);
        for (auto category : LocalLibrarySearchSummaryDataSource::searchDef())
            if (auto request = list->fetchRequestForCategory(category)) statements.add(*request, "SELECT count(*)");
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        statements.runAll([&](sqlite3_stmt* s) {
            rows += static_cast<std::size_t>(sqlite3_column_int64(s, 0));
            return false;
        });
    }
    state.counters["counted"] = static_cast<double>(rows);
    state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_LibrarySearchBareSqlite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
