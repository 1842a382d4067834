// The library repository's queries on 100 000 tracks, each track under the tracks root and
// its album as the import stores them: random offline tracks of a year span, and a name
// search with a common and a rare pattern. Each runs beside the statement the store runs,
// through bare SQLite on the same file in the same process (with the store's text functions
// registered, since the name match is one of them). While the repository's queries run, a
// second thread posts a heartbeat to the main loop every millisecond: the longest wait of a
// heartbeat is the longest main-loop stall ("main_stall_max_ms"). The main thread's CPU time
// for one work item of its loop is the longest piece of work it did at once
// ("main_busy_max_ms"; unlike the stall, it does not grow when the machine is busy).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "Categories/RandomSequence.h"
#include "Model/objects/AudioEntity.h"
#include "Model/repository/AudioEntityRepository.h"
#include "support/LocalLibraryBench.h"

namespace {

using namespace tonaric;
using benchsupport::StallProbe;
using benchsupport::waitOnMain;
using platform::AttributeValue;

constexpr int kTracks = 100000;
constexpr int kPerAlbum = 10;

// Repeatable pseudo-words, as the SQLite baseline makes them: "*ka*" is common, "*zeph*" rare.
struct Words {
    unsigned long long state = 88172645463325252ULL;
    unsigned long long next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::string word(int syllables) {
        static const char* syl[] = {"ka", "lo", "mi", "ra", "ne", "to", "su", "vi", "an", "el",
                                    "or", "da", "qu", "ze", "pho", "ny", "st", "ar", "be", "ix"};
        std::string w;
        for (int i = 0; i < syllables; ++i) w += syl[next() % 20];
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
        return w;
    }
};

Words g_words;

// The library database as the app holds it, one server with 100 000 tracks as an import stores
// them (one in five cached, offline count -1; years from 1990 to 2019), and its repository.
struct Library : benchsupport::LocalLibrary {
    AudioEntityRepository::Ptr repo;

    Library() : LocalLibrary("queries", kTracks, kPerAlbum, nameAlbum, dressTrack) {
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(main, server);
        waitOnMain([&] { return repo->albumCountsPerYear() != nullptr; });
    }

    static void nameAlbum(AudioEntity& album, int) { album.setNameAndSortingForms(g_words.word(2)); }
    static void dressTrack(AudioEntity& t, int i) {
        t.setNameAndSortingForms(g_words.word(2 + static_cast<int>(g_words.next() % 3)) + " " +
                                 g_words.word(1 + static_cast<int>(g_words.next() % 3)));
        t.setYearValue(static_cast<std::int16_t>(1990 + i % 30));
        t.setTrackNoValue(i % kPerAlbum + 1);
        t.setDurationValue(180 + i % 120);
        if (i % 5 == 0) {
            std::string cacheId = std::to_string(i);
            cacheId.insert(cacheId.begin(), 'c');
            t.setPrimitive(AudioEntityAttribute::cacheId, AttributeValue(std::move(cacheId)));
            t.setOfflineAvailabilityCountValue(-1);
        }
    }
};

Library& library() {
    static Library lib;
    return lib;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs one repository query per iteration while the probe watches the main loop.
template <class Query>
void runRepositoryQuery(benchmark::State& state, Query query) {
    Library& lib = library();
    StallProbe probe;
    std::size_t found = 0;
    double longestItemMs = 0;
    for (auto _ : state) {
        bool done = false;
        AudioEntityRepository::Items answer;
        query(*lib.repo, [&](AudioEntityRepository::Items items) {
            answer = std::move(items);
            done = true;
        });
        // The loop asks before each work item whether it is done: the main thread's CPU time
        // between two questions is what one item of work cost it.
        double lastCpu = threadCpuMs();
        waitOnMain([&] {
            const double cpu = threadCpuMs();
            longestItemMs = std::max(longestItemMs, cpu - lastCpu);
            lastCpu = cpu;
            return done;
        });
        // Letting go of thousands of items is the caller's work, not the query's; and each
        // query starts with none of its items held by the main context.
        state.PauseTiming();
        probe.setWatching(false);
        found = answer.size();
        answer.clear();
        probe.setWatching(true);
        state.ResumeTiming();
    }
    probe.stop();
    state.counters["main_stall_max_ms"] = probe.longestWaitMs();
    state.counters["main_busy_max_ms"] = longestItemMs;
    state.counters["items"] = static_cast<double>(found);
}

// The store's statement for a request over the library items, run by hand: the keys of every
// matching row, in the request's order.
class BareStatement {
public:
    explicit BareStatement(const platform::FetchRequest& request) : statements_(library()) {
        statements_.add(request, "SELECT t.\"Z_PK\"", true);
    }
    std::vector<sqlite3_int64> run() {
        std::vector<sqlite3_int64> keys;
        statements_.runAll([&](sqlite3_stmt* s) { return keys.push_back(sqlite3_column_int64(s, 0)), true; });
        return keys;
    }

private:
    benchsupport::BareStatements statements_;
};

// The repository's random-track statement: identifiers only, in no particular order.
platform::FetchRequest offlineTracksInSpan() {
    platform::FetchRequest request(AudioEntity::entityName());
    request.predicate = library().server->tracksRoot()->childrenPredicate() &&
                        (platform::key("offlineAvailabilityCount") > AttributeValue(0) ||
                         platform::key("offlineAvailabilityCount") < AttributeValue(0)) &&
                        platform::key("year") >= AttributeValue(1995) && platform::key("year") < AttributeValue(2005);
    return request;
}

// ---- random offline tracks of 1995 to 2004

void BM_RepositoryRandomOfflineTracksInYearSpan(benchmark::State& state) {
    runRepositoryQuery(state, [](AudioEntityRepository& repo, AudioEntityRepository::ItemsCompletion done) {
        repo.loadRandomSongs(50, true, 1995, 2005, std::move(done));
    });
}
BENCHMARK(BM_RepositoryRandomOfflineTracksInYearSpan)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_BareSqliteRandomOfflineTracksInYearSpan(benchmark::State& state) {
    BareStatement statement(offlineTracksInSpan());
    std::size_t found = 0;
    for (auto _ : state) {
        auto keys = statement.run();
        found = randomItems(keys, 50).size();
    }
    state.counters["items"] = static_cast<double>(found);
}
BENCHMARK(BM_BareSqliteRandomOfflineTracksInYearSpan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- name search among the tracks

const char* patternOf(const benchmark::State& state) { return state.range(0) == 0 ? "*ka*" : "*zeph*"; }

void BM_RepositoryTrackNameSearch(benchmark::State& state) {
    const std::string pattern = patternOf(state);
    state.SetLabel(pattern);
    runRepositoryQuery(state, [&](AudioEntityRepository& repo, AudioEntityRepository::ItemsCompletion done) {
        repo.fetchChildrenNamed(pattern, true, repo.tracksContainerId(), std::move(done));
    });
}
BENCHMARK(BM_RepositoryTrackNameSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_BareSqliteTrackNameSearch(benchmark::State& state) {
    const std::string pattern = patternOf(state);
    state.SetLabel(pattern);
    BareStatement statement(library().server->tracksRoot()->fetchRequestForChildrenNamed(pattern, true));
    std::size_t found = 0;
    for (auto _ : state) found = statement.run().size();
    state.counters["items"] = static_cast<double>(found);
}
BENCHMARK(BM_BareSqliteTrackNameSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
