// The library search on the device while typing, over a library of 30 000 tracks (3 000
// albums): one pass of the search summary per keystroke of "track 12" (each a new text, so all
// nine categories are counted), the nine counts running off the main thread. Beside it, the
// same nine counts through bare SQLite on the same file ("bare"), for the ratio. While the
// passes run, a thread posts a heartbeat to the main loop every millisecond; the longest wait
// of one is the longest main-loop stall while typing ("main_stall_max_ms").
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/LibrarySearchSummaries.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PredicateCompiler.h"
#include "platform/store/SqlFunctions.h"

namespace {

using namespace tonaric;
using platform::AttributeValue;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 30000;
constexpr int kPerAlbum = 10;
const std::vector<std::string> kKeystrokes{"t", "tr", "tra", "trac", "track", "track ", "track 1", "track 12"};

void waitOnMain(const std::function<bool()>& done) { platform::RunLoop::main().runUntil(done, std::chrono::minutes(10)); }

struct Library {
    std::string path;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> root, main;
    MediaProvider::Ptr server;

    Library() {
        namespace fs = std::filesystem;
        fs::path dir = fs::temp_directory_path() / ("tonaric-bench-search-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        path = (dir / "library.sqlite3").string();
        for (const char* s : {"", "-wal", "-shm"}) fs::remove(path + s);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        model->finalize();
        store = platform::PersistentStoreCoordinator::open(model, path, nullptr);
        root = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
        main = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::MainQueue, root);
        server = createMediaProviderNamed(*main, "Bench", 1);
        main->save();
        fill();
        DataSourceEnvironment environment;
        environment.offlineMode = [] { return false; };
        environment.libraryRoots = [this] {
            DataSourceEnvironment::LibraryRoots roots;
            roots.tracksRoot = server->tracksRoot();
            roots.albumsRoot = server->albumsRoot();
            roots.mediaRoot = server->rootEntity();
            roots.mediaRootFolder = server->rootFolder();
            roots.playlists = server->playlistContainer();
            roots.genresRoot = server->genresRoot();
            roots.podcastsRoot = server->podcastsContainer();
            roots.podcastsEpisodesRoot = server->podcastEpisodesContainer();
            roots.radioStations = server->radioStations();
            return roots;
        };
        DataSourceEnvironment::set(std::move(environment));
    }

    void fill() {
        auto child = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, main);
        const auto tracksId = server->tracksRoot()->objectID();
        const auto albumsId = server->albumsRoot()->objectID();
        std::atomic<bool> done{false};
        child->perform([&] {
            auto tracks = std::static_pointer_cast<AudioEntity>(child->objectWithID(tracksId));
            auto albums = std::static_pointer_cast<AudioEntity>(child->objectWithID(albumsId));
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
                    album = insert(AudioEntityTypeAlbum, "al" + std::to_string(i), "Album " + std::to_string(i));
                    album->addObject("parents", albums);
                }
                auto t = insert(AudioEntityTypeTrack, std::to_string(i), "Track " + std::to_string(i));
                t->setOfflineAvailabilityCountValue(0);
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

// Heartbeats posted to the main loop every millisecond; the longest wait of one counts.
class StallProbe {
public:
    StallProbe() : thread_([this] { beat(); }) {}
    ~StallProbe() {
        running_ = false;
        thread_.join();
        waitOnMain([this] { return pending_.load() == 0; });
    }
    double longestWaitMs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }

private:
    void beat() {
        while (running_) {
            const auto sent = Clock::now();
            ++pending_;
            platform::RunLoop::main().post([this, sent] {
                std::lock_guard<std::mutex> lock(mutex_);
                longest_ = std::max(longest_, Clock::now() - sent);
                --pending_;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<bool> running_{true};
    std::atomic<int> pending_{0};
    std::mutex mutex_;
    Clock::duration longest_{};
    std::thread thread_;
};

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
    sqlite3* db = nullptr;
    sqlite3_open_v2(lib.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    platform::registerSqlFunctions(db);
    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        std::vector<AttributeValue> params;
    };
    std::vector<Statement> statements;
    const auto* entity = lib.store->model().entity(AudioEntity::entityName());
    for (const auto& text : kKeystrokes) {
        list->setSearchString(text);
        for (auto category : LocalLibrarySearchSummaryDataSource::searchDef()) {
            auto request = list->fetchRequestForCategory(category);
            if (!request) continue;
            platform::CompiledSql compiled;
            const std::string problem = platform::compilePredicate(*request->predicate, *entity, compiled);
            if (!problem.empty()) std::fprintf(stderr, "compile: %s\n", problem.c_str());
            const std::string sql = "SELECT count(*) FROM " + entity->table() + " t WHERE " + compiled.where;
            Statement s;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK)
                std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
            s.params = compiled.params;
            statements.push_back(std::move(s));
        }
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (auto& s : statements) {
            sqlite3_reset(s.stmt);
            for (std::size_t i = 0; i < s.params.size(); ++i) {
                const auto& v = s.params[i];
                const int index = static_cast<int>(i + 1);
                if (v.kind() == AttributeValue::Kind::String)
                    sqlite3_bind_text(s.stmt, index, v.string().c_str(), -1, SQLITE_TRANSIENT);
                else if (v.kind() == AttributeValue::Kind::Integer || v.kind() == AttributeValue::Kind::Bool)
                    sqlite3_bind_int64(s.stmt, index, v.toInt64());
                else
                    sqlite3_bind_null(s.stmt, index);
            }
            if (sqlite3_step(s.stmt) == SQLITE_ROW) rows += static_cast<std::size_t>(sqlite3_column_int64(s.stmt, 0));
        }
    }
    for (auto& s : statements) sqlite3_finalize(s.stmt);
    sqlite3_close(db);
    state.counters["counted"] = static_cast<double>(rows);
    state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_LibrarySearchBareSqlite)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
