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
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <ctime>

#include "Categories/RandomSequence.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Model.h"
#include "platform/store/PredicateCompiler.h"
#include "platform/store/SqlFunctions.h"

namespace {

using namespace tonaric;
using platform::AttributeValue;
using Clock = std::chrono::steady_clock;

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

std::shared_ptr<platform::ManagedObjectModel> libraryModelForBench() {
    static auto m = [] {
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        model->finalize();
        return model;
    }();
    return m;
}

void waitOnMain(const std::function<bool()>& done) {
    platform::RunLoop::main().runUntil(done, std::chrono::minutes(10));
}

// The library database as the app holds it (a root context writing the file, the main
// context under it), one server with 100 000 tracks, and its repository.
struct Library {
    std::string path;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> root, main;
    MediaProvider::Ptr server;
    AudioEntityRepository::Ptr repo;

    Library() {
        namespace fs = std::filesystem;
        fs::path dir = fs::temp_directory_path() / ("tonaric-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = (dir / "library.sqlite3").string();
        for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
        store = platform::PersistentStoreCoordinator::open(libraryModelForBench(), path, nullptr);
        root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
        main = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, root);
        server = createMediaProviderNamed(*main, "Bench", 1);
        main->save();
        fill();
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(main, server);
        waitOnMain([&] { return repo->albumCountsPerYear() != nullptr; });
    }

    // What an import does: every track under the tracks root and its album; one in five is
    // cached (offline count -1), years run from 1990 to 2019.
    void fill() {
        auto child = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue,
                                                               main);
        const auto tracksId = server->tracksRoot()->objectID();
        const auto albumsId = server->albumsRoot()->objectID();
        std::atomic<bool> done{false};
        child->perform([&] {
            auto tracks = std::static_pointer_cast<AudioEntity>(child->objectWithID(tracksId));
            auto albums = std::static_pointer_cast<AudioEntity>(child->objectWithID(albumsId));
            Words words;
            AudioEntity::Ptr album;
            auto insert = [&](AudioEntityType type, const std::string& id, const std::string& name) {
                auto e = std::static_pointer_cast<AudioEntity>(child->insertNewObject(AudioEntity::entityName()));
                e->setEntityTypeValue(static_cast<std::int16_t>(type));
                e->setProviderId(id);
                e->setNameAndSortingForms(name);
                return e;
            };
            for (int i = 0; i < kTracks; ++i) {
                if (i % kPerAlbum == 0) {
                    album = insert(AudioEntityTypeAlbum, "al" + std::to_string(i), words.word(2));
                    album->addObject("parents", albums);
                }
                auto t = insert(AudioEntityTypeTrack, std::to_string(i),
                                words.word(2 + static_cast<int>(words.next() % 3)) + " " +
                                    words.word(1 + static_cast<int>(words.next() % 3)));
                t->setYearValue(static_cast<std::int16_t>(1990 + i % 30));
                t->setTrackNoValue(i % kPerAlbum + 1);
                t->setDurationValue(180 + i % 120);
                if (i % 5 == 0) {
                    std::string cacheId = std::to_string(i);
                    cacheId.insert(cacheId.begin(), 'c');
                    t->setPrimitive(AudioEntityAttribute::cacheId, AttributeValue(std::move(cacheId)));
                    t->setOfflineAvailabilityCountValue(-1);
                } else {
                    t->setOfflineAvailabilityCountValue(0);
                }
                t->addObject("parents", tracks);
                t->addObject("parents", album);
            }
            obtainPermanentIDsForInsertedObjects(*child);
            if (!child->save()) std::fprintf(stderr, "save failed\n");
            child->reset();
            done = true;
            platform::RunLoop::main().wake();
        });
        waitOnMain([&] { return done.load(); });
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

// Heartbeats posted to the main loop every millisecond; the longest wait of one counts.
// Created, paused and stopped on the main thread.
class StallProbe {
public:
    StallProbe() : thread_([this] { beat(); }) {}
    ~StallProbe() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        running_ = false;
        thread_.join();
        // Heartbeats still queued are waited for, so none outlives the probe.
        waitOnMain([this] { return pending_.load() == 0; });
    }
    double longestWaitMs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::chrono::duration<double, std::milli>(longestWait_).count();
    }
    // Heartbeats sent while not watching count for nothing.
    void setWatching(bool on) {
        std::lock_guard<std::mutex> lock(mutex_);
        watching_ = on;
        watchedSince_ = Clock::now();
    }

private:
    void beat() {
        while (running_) {
            const auto sent = Clock::now();
            ++pending_;
            platform::RunLoop::main().post([this, sent] {
                const auto waited = Clock::now() - sent;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (watching_ && sent >= watchedSince_) longestWait_ = std::max(longestWait_, waited);
                }
                --pending_;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> running_{true};
    std::atomic<int> pending_{0};
    std::mutex mutex_;
    Clock::duration longestWait_{};
    bool watching_ = true;
    Clock::time_point watchedSince_ = Clock::now();
    std::thread thread_;
};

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

// The store's statement for a predicate over the library items, run by hand.
class BareStatement {
public:
    explicit BareStatement(const platform::FetchRequest& request) {
        Library& lib = library();
        const auto* entity = lib.store->model().entity(AudioEntity::entityName());
        platform::CompiledSql compiled;
        std::string problem = platform::compilePredicate(*request.predicate, *entity, compiled);
        if (!problem.empty()) std::fprintf(stderr, "compile: %s\n", problem.c_str());
        sql_ = "SELECT t.\"Z_PK\" FROM " + entity->table() + " t WHERE " + compiled.where + " ORDER BY ";
        for (const auto& d : request.sortDescriptors)
            sql_ += "t.\"" + d.key + "\" COLLATE " + collationOf(d.comparison) + (d.ascending ? " ASC, " : " DESC, ");
        sql_ += "t.\"Z_PK\"";
        params_ = compiled.params;
        sqlite3_open_v2(lib.path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        platform::registerSqlFunctions(db_);
        if (sqlite3_prepare_v2(db_, sql_.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db_));
    }
    ~BareStatement() {
        sqlite3_finalize(stmt_);
        sqlite3_close(db_);
    }
    // The keys of every matching row, in the statement's order.
    std::vector<sqlite3_int64> run() {
        std::vector<sqlite3_int64> keys;
        sqlite3_reset(stmt_);
        for (std::size_t i = 0; i < params_.size(); ++i) bind(static_cast<int>(i + 1), params_[i]);
        while (sqlite3_step(stmt_) == SQLITE_ROW) keys.push_back(sqlite3_column_int64(stmt_, 0));
        return keys;
    }

private:
    static const char* collationOf(platform::SortDescriptor::Comparison c) {
        switch (c) {
            case platform::SortDescriptor::Comparison::Default: return "BINARY";
            case platform::SortDescriptor::Comparison::CaseInsensitive: return "TN_CASELESS";
            case platform::SortDescriptor::Comparison::Localized: return "TN_LOCALIZED";
            case platform::SortDescriptor::Comparison::LocalizedCaseInsensitive: return "TN_LOCALIZED_CI";
            case platform::SortDescriptor::Comparison::LocalizedStandard: return "TN_STANDARD";
        }
        return "BINARY";
    }
    void bind(int index, const AttributeValue& v) {
        using K = AttributeValue::Kind;
        switch (v.kind()) {
            case K::Bool:
            case K::Integer: sqlite3_bind_int64(stmt_, index, v.toInt64()); break;
            case K::Double: sqlite3_bind_double(stmt_, index, v.toDouble()); break;
            case K::Date: sqlite3_bind_double(stmt_, index, v.getDate()->secondsSince1970); break;
            case K::String: sqlite3_bind_text(stmt_, index, v.string().c_str(), -1, SQLITE_TRANSIENT); break;
            default: sqlite3_bind_null(stmt_, index); break;
        }
    }
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::string sql_;
    std::vector<AttributeValue> params_;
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
