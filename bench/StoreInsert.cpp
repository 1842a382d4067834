// The object store on the import path: 100 000 items with parent links inserted through a
// child context and saved to the file, against a bare SQLite transaction writing the same
// rows; then a sorted page of 500 out of them. Peak memory (VmHWM, reset before each run)
// is reported as a counter.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/store/ManagedObjectContext.h"
#include "support/BenchProcess.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr int kItems = 100000;
constexpr int kPerAlbum = 10;

std::shared_ptr<ManagedObjectModel> benchModel() {
    static auto m = [] {
        auto model = std::make_shared<ManagedObjectModel>();
        auto& e = model->addEntity("AudioEntity");
        e.attribute("providerId", AttributeType::String);
        e.attribute("entityType", AttributeType::Int16);
        e.attribute("name", AttributeType::String);
        e.attribute("nameForSorting", AttributeType::String);
        e.attribute("artistName", AttributeType::String);
        e.attribute("albumName", AttributeType::String);
        e.attribute("year", AttributeType::Int16);
        e.attribute("trackNo", AttributeType::Int32);
        e.attribute("duration", AttributeType::Int32);
        e.attribute("createdTime", AttributeType::Date);
        e.toMany("children", "AudioEntity", "parents");
        e.toMany("parents", "AudioEntity", "children");
        e.index({"providerId", "entityType"});
        e.index({"entityType", "nameForSorting"});  // as the library's model has
        model->finalize();
        return model;
    }();
    return m;
}

// A fresh database path in this run's temporary folder, which goes away when the run ends.
std::string scratch(const char* name) {
    static benchsupport::TempFolder dir("tonaric-store-bench");
    fs::path p = dir.path() / name;
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(p.string() + s);
    return p.string();
}

// CPU seconds of every thread of the process: the machine may be shared, so wall time alone
// says little; the store's work runs on its queues' threads.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peak from now on: what an earlier benchmark freed goes back to the system first, or the
// allocator's retained pages would count as this one's.
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::string trackName(int i) { return "Track " + std::to_string(i * 7919 % kItems); }

// Runs `work` on the context's queue while the main run loop turns (saves climb through it).
void onQueue(const std::shared_ptr<ManagedObjectContext>& c, const std::function<void()>& work) {
    std::atomic<bool> done{false};
    c->perform([&] {
        work();
        done = true;
        RunLoop::main().wake();
    });
    RunLoop::main().runUntil([&] { return done.load(); }, std::chrono::minutes(10));
}

struct Stack {
    std::shared_ptr<ManagedObjectContext> root, main;
    ObjectID tracksRoot;
    explicit Stack(const std::string& path) {
        auto store = PersistentStoreCoordinator::open(benchModel(), path, nullptr);
        root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
        main = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::MainQueue, root);
        auto container = main->insertNewObject("AudioEntity");
        container->setValue("name", "Tracks");
        container->setValue("entityType", 4);
        main->save();
        tracksRoot = container->objectID();
    }
};

// What an import does: every track under the tracks root and under its album.
void importThroughChild(Stack& s) {
    auto child = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, s.main);
    onQueue(child, [&] {
        auto tracks = child->objectWithID(s.tracksRoot);
        std::shared_ptr<ManagedObject> album;
        for (int i = 0; i < kItems; ++i) {
            if (i % kPerAlbum == 0) {
                album = child->insertNewObject("AudioEntity");
                album->setValue("providerId", "al" + std::to_string(i));
                album->setValue("entityType", 2);
                album->setValue("name", "Album " + std::to_string(i));
            }
            auto t = child->insertNewObject("AudioEntity");
            std::string name = trackName(i);
            t->setValue("providerId", std::to_string(i));
            t->setValue("entityType", 3);
            t->setValue("name", name);
            t->setValue("nameForSorting", name);
            t->setValue("artistName", "Artist");
            t->setValue("albumName", "Album");
            t->setValue("year", 1990 + i % 30);
            t->setValue("trackNo", i % kPerAlbum + 1);
            t->setValue("duration", 180 + i % 120);
            t->setValue("createdTime", Date(1.7e9 + i));
            t->addObject("parents", tracks);
            t->addObject("parents", album);
        }
        if (!child->save()) std::fprintf(stderr, "save failed\n");
    });
}

void BM_StoreInsertThroughChildContext(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = scratch("store.sqlite3");
        auto s = std::make_unique<Stack>(path);
        resetPeak();
        double cpu = processCpuSeconds();
        state.ResumeTiming();
        importThroughChild(*s);
        state.PauseTiming();
        state.counters["process_cpu_ms"] = (processCpuSeconds() - cpu) * 1000;
        state.counters["peak_MiB"] = peakMiB();
        s.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = kItems + kItems / kPerAlbum;
}
BENCHMARK(BM_StoreInsertThroughChildContext)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same rows by hand: one transaction, prepared statements, the same tables and indexes.
void BM_BareSqliteTransaction(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string path = scratch("bare.sqlite3");
        {
            // The same schema the store lays out.
            auto store = PersistentStoreCoordinator::open(benchModel(), path, nullptr);
        }
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        resetPeak();
        double cpu = processCpuSeconds();
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *ins = nullptr, *link = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO \"ZAudioEntity\" (\"Z_PK\", \"providerId\", \"entityType\", \"name\", "
                           "\"nameForSorting\", \"artistName\", \"albumName\", \"year\", \"trackNo\", \"duration\", "
                           "\"createdTime\") VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &ins, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO \"Z_AudioEntity_children\" (\"Z_SRC\", \"Z_DST\") VALUES (?, ?)", -1, &link,
                           nullptr);
        sqlite3_int64 key = 10, album = 0;
        auto linkRow = [&](sqlite3_int64 parent, sqlite3_int64 child) {
            sqlite3_bind_int64(link, 1, parent);
            sqlite3_bind_int64(link, 2, child);
            sqlite3_step(link);
            sqlite3_reset(link);
        };
        for (int i = 0; i < kItems; ++i) {
            if (i % kPerAlbum == 0) {
                album = ++key;
                std::string pid = "al" + std::to_string(i), name = "Album " + std::to_string(i);
                sqlite3_bind_int64(ins, 1, album);
                sqlite3_bind_text(ins, 2, pid.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(ins, 3, 2);
                sqlite3_bind_text(ins, 4, name.c_str(), -1, SQLITE_TRANSIENT);
                for (int c = 5; c <= 11; ++c) sqlite3_bind_null(ins, c);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            sqlite3_int64 me = ++key;
            std::string pid = std::to_string(i), name = trackName(i);
            sqlite3_bind_int64(ins, 1, me);
            sqlite3_bind_text(ins, 2, pid.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 3, 3);
            sqlite3_bind_text(ins, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 5, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 6, "Artist", -1, SQLITE_STATIC);
            sqlite3_bind_text(ins, 7, "Album", -1, SQLITE_STATIC);
            sqlite3_bind_int(ins, 8, 1990 + i % 30);
            sqlite3_bind_int(ins, 9, i % kPerAlbum + 1);
            sqlite3_bind_int(ins, 10, 180 + i % 120);
            sqlite3_bind_double(ins, 11, 1.7e9 + i);
            sqlite3_step(ins);
            sqlite3_reset(ins);
            linkRow(1, me);
            linkRow(album, me);
        }
        sqlite3_finalize(ins);
        sqlite3_finalize(link);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        state.counters["process_cpu_ms"] = (processCpuSeconds() - cpu) * 1000;
        state.counters["peak_MiB"] = peakMiB();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["items"] = kItems + kItems / kPerAlbum;
}
BENCHMARK(BM_BareSqliteTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

// A page of 500 out of the middle of the library's 100 000 tracks, sorted by the sort name,
// in a fresh worker context (as the screens' queries run), beside the same page read by hand
// from the same file with the same index: store_ms, bare_ms and store_vs_bare (their ratio).
void BM_StoreFetchSortedPage(benchmark::State& state) {
    std::string path = scratch("page.sqlite3");
    Stack s(path);
    importThroughChild(s);
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* bare = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT t.\"Z_PK\", t.\"providerId\", t.\"entityType\", t.\"name\", t.\"nameForSorting\", "
                       "t.\"artistName\", t.\"albumName\", t.\"year\", t.\"trackNo\", t.\"duration\", t.\"createdTime\" "
                       "FROM \"ZAudioEntity\" t CROSS JOIN \"Z_AudioEntity_children\" j WHERE t.\"entityType\" = 3 AND "
                       "j.\"Z_SRC\" = ? AND j.\"Z_DST\" = t.\"Z_PK\" ORDER BY t.\"nameForSorting\", t.\"Z_PK\" "
                       "LIMIT 500 OFFSET ?",
                       -1, &bare, nullptr);
    resetPeak();
    double store = 0, hand = 0;
    for (auto _ : state) {
        auto worker = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, s.main);
        std::size_t n = 0;
        const auto t0 = std::chrono::steady_clock::now();
        onQueue(worker, [&] {
            FetchRequest r("AudioEntity");
            r.predicate = key("entityType") == 3 && any("parents") == s.tracksRoot;
            r.sortDescriptors.emplace_back("nameForSorting");
            r.fetchOffset = kItems / 2;
            r.fetchLimit = 500;
            n = worker->fetch(r).size();
        });
        const auto t1 = std::chrono::steady_clock::now();
        sqlite3_bind_int64(bare, 1, s.tracksRoot.key());
        sqlite3_bind_int(bare, 2, kItems / 2);
        std::size_t m = 0;
        while (sqlite3_step(bare) == SQLITE_ROW) ++m;
        sqlite3_reset(bare);
        const auto t2 = std::chrono::steady_clock::now();
        if (n != 500 || m != 500) state.SkipWithError("short page");
        store += std::chrono::duration<double, std::milli>(t1 - t0).count();
        hand += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    sqlite3_finalize(bare);
    sqlite3_close(db);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["store_ms"] = store / iterations;
    state.counters["bare_ms"] = hand / iterations;
    state.counters["store_vs_bare"] = store / hand;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_StoreFetchSortedPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
