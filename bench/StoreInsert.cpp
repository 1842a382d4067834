// The object store on the import path: 100 000 tracks and 10 000 albums with parent links
// inserted through a child context and saved to the file, against a bare SQLite transaction
// writing the same rows in the same iteration (their ratio in wall and CPU time); the peak after
// 1, 2 and 10 imports in one process; then a sorted page of 500 out of them. The heap is never
// trimmed between imports: a player imports again in the same process with what the first
// import left behind, and the peak (VmHWM) says what that costs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/foundation/Allocator.h"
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

// The peak from now on, counted from what the process holds now (the allocator is not asked to
// give anything back first: a player never asks it either).
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peakMiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::string trackName(int i) { return "Track " + std::to_string(i * 7919 % kItems); }

// Runs `work` on the context's queue while the main run loop turns (saves climb through it) as
// the player's does: asleep until something is posted to it. A loop that looked every
// millisecond for the work to end (as runUntil does) would add its own wake-ups to the
// process's CPU time, a few hundred per import, which the player's main thread never makes.
void onQueue(const std::shared_ptr<ManagedObjectContext>& c, const std::function<void()>& work) {
    c->perform([&] {
        work();
        RunLoop::main().post([] { RunLoop::main().stop(); });
    });
    RunLoop::main().run();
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

// The same rows by hand into a store file laid out by the store: one transaction, prepared
// statements, the same tables and indexes.
void bareTransaction(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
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
    sqlite3_close(db);
}

struct Spent {
    double wallMs = 0, cpuMs = 0;
};

template <class F>
Spent measure(F&& work) {
    const double cpu = processCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
            (processCpuSeconds() - cpu) * 1000};
}

// The store's import and the bare transaction in turn, once each per iteration, so that both
// see the same machine: the iteration's time is the store's; store_vs_bare and
// store_vs_bare_cpu are the store's wall and CPU time over the bare transaction's, and
// peak_MiB the process's peak during the store's imports.
void BM_StoreInsertVsBareSqlite(benchmark::State& state) {
    Spent store, bare;
    resetPeak();
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<Stack>(scratch("store.sqlite3"));
        state.ResumeTiming();
        const Spent a = measure([&] { importThroughChild(*s); });
        state.PauseTiming();
        s.reset();
        const std::string barePath = scratch("bare.sqlite3");
        PersistentStoreCoordinator::open(benchModel(), barePath, nullptr);  // the same schema
        const double peak = peakMiB();
        const Spent b = measure([&] { bareTransaction(barePath); });
        state.counters["peak_MiB"] = std::max(state.counters["peak_MiB"].value, peak);
        store.wallMs += a.wallMs;
        store.cpuMs += a.cpuMs;
        bare.wallMs += b.wallMs;
        bare.cpuMs += b.cpuMs;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["store_ms"] = store.wallMs / n;
    state.counters["bare_ms"] = bare.wallMs / n;
    state.counters["store_cpu_ms"] = store.cpuMs / n;
    state.counters["bare_cpu_ms"] = bare.cpuMs / n;
    state.counters["store_vs_bare"] = store.wallMs / bare.wallMs;
    state.counters["store_vs_bare_cpu"] = store.cpuMs / bare.cpuMs;
    state.counters["items"] = kItems + kItems / kPerAlbum;
}
BENCHMARK(BM_StoreInsertVsBareSqlite)->Unit(benchmark::kMillisecond)->Iterations(5);

// One process importing ten times, each into a fresh file, as a player that refreshes its
// library does (the one-shot mode --imports runs it): writes its peak after the 1st, 2nd and
// 10th import to `out`, one number (MiB) a line. The peak is the process's own (VmHWM), read
// inside it: a spawned child's resource usage would also count its parent's peak from before
// the child's exec.
int importRepeatedly(const char* out) {
    std::ofstream report(out);
    for (int i = 1; i <= 10; ++i) {
        {
            Stack s(scratch("again.sqlite3"));
            importThroughChild(s);
        }
        if (i == 1 || i == 2 || i == 10) report << peakMiB() << "\n";
    }
    return report ? 0 : 1;
}

// The peak after 1, 2 and 10 imports in one fresh process: a second and a tenth import should
// cost what the first did.
void BM_StorePeakAfterRepeatedImports(benchmark::State& state) {
    static benchsupport::TempFolder dir("tonaric-store-peaks");
    const std::string out = dir.file("peaks.txt");
    for (auto _ : state) {
        if (!benchsupport::runProcess({benchsupport::selfPath(), "--imports", out}).ok()) {
            state.SkipWithError("the import process failed");
            return;
        }
        std::ifstream in(out);
        double after[3] = {0, 0, 0};
        if (!(in >> after[0] >> after[1] >> after[2])) {
            state.SkipWithError("the import process reported no peaks");
            return;
        }
        state.counters["peak_MiB_after_1"] = after[0];
        state.counters["peak_MiB_after_2"] = after[1];
        state.counters["peak_MiB_after_10"] = after[2];
    }
}
BENCHMARK(BM_StorePeakAfterRepeatedImports)->Unit(benchmark::kMillisecond)->Iterations(1);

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

int main(int argc, char** argv) {
    // Set up as the player sets it up.
    platform::configureProcessAllocator();
    if (argc == 3 && std::strcmp(argv[1], "--imports") == 0) return importRepeatedly(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
