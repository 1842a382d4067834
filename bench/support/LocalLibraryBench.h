#pragma once
// What the benchmarks of lists over the library database share: a library of generated albums
// and tracks in a file of its own (a private root that writes, the main context below it, the
// lists' environment pointed at its server's roots), a heartbeat probe of the main loop, and
// the same statements a list runs prepared on a bare SQLite connection for the ratio.
//
// Threads: main thread; the library is filled on a child context's queue.

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/PredicateCompiler.h"
#include "platform/store/SqlFunctions.h"

namespace benchsupport {

inline void waitOnMain(const std::function<bool()>& done) {
    platform::RunLoop::main().runUntil(done, std::chrono::minutes(10));
}

struct LocalLibrary {
    // Called for each album and track made, with the track's number (the album's first track's
    // for an album), before they are saved.
    using Dress = std::function<void(tonaric::AudioEntity& item, int index)>;

    std::string path;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> root, main;
    tonaric::MediaProvider::Ptr server;

    // `tracks` tracks "Track <i>" (id "<i>") in albums of `perAlbum` ("Album <i>", id "al<i>"),
    // in a folder named after `name` in the temporary folder.
    LocalLibrary(const std::string& name, int tracks, int perAlbum, const Dress& dressAlbum = {},
                 const Dress& dressTrack = {}) {
        using namespace tonaric;
        namespace fs = std::filesystem;
        fs::path dir = fs::temp_directory_path() / ("tonaric-bench-" + name + "-" + std::to_string(::getpid()));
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
        fill(tracks, perAlbum, dressAlbum, dressTrack);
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

private:
    void fill(int count, int perAlbum, const Dress& dressAlbum, const Dress& dressTrack) {
        using namespace tonaric;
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
            for (int i = 0; i < count; ++i) {
                if (i % perAlbum == 0) {
                    album = insert(AudioEntityTypeAlbum, "al" + std::to_string(i), "Album " + std::to_string(i));
                    album->addObject("parents", albums);
                    if (dressAlbum) dressAlbum(*album, i);
                }
                auto t = insert(AudioEntityTypeTrack, std::to_string(i), "Track " + std::to_string(i));
                t->setOfflineAvailabilityCountValue(0);
                if (dressTrack) dressTrack(*t, i);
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

// Heartbeats posted to the main loop every millisecond; the longest wait of one counts.
class StallProbe {
public:
    using Clock = std::chrono::steady_clock;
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

// A list's fetch requests as statements on a read-only connection of their own to the file.
class BareStatements {
public:
    explicit BareStatements(const LocalLibrary& library) : entity_(library.store->model().entity(tonaric::AudioEntity::entityName())) {
        sqlite3_open_v2(library.path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
        platform::registerSqlFunctions(db_);
    }
    ~BareStatements() {
        for (auto& s : statements_) sqlite3_finalize(s.stmt);
        sqlite3_close(db_);
    }
    BareStatements(const BareStatements&) = delete;
    BareStatements& operator=(const BareStatements&) = delete;

    // The request's predicate behind `select` ("SELECT count(*)", "SELECT t.\"Z_PK\"").
    void add(const platform::FetchRequest& request, const std::string& select) {
        platform::CompiledSql compiled;
        const std::string problem = platform::compilePredicate(*request.predicate, *entity_, compiled);
        if (!problem.empty()) std::fprintf(stderr, "compile: %s\n", problem.c_str());
        const std::string sql = select + " FROM " + entity_->table() + " t WHERE " + compiled.where;
        Statement s;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db_));
        s.params = compiled.params;
        statements_.push_back(std::move(s));
    }
    std::size_t size() const { return statements_.size(); }
    // Runs every statement once; `row` is called for each row a statement answers, and the
    // statement stops after a row for which it answers false.
    void runAll(const std::function<bool(sqlite3_stmt*)>& row) {
        using platform::AttributeValue;
        for (auto& s : statements_) {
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
            while (sqlite3_step(s.stmt) == SQLITE_ROW && row(s.stmt)) {
            }
        }
    }

private:
    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        std::vector<platform::AttributeValue> params;
    };
    sqlite3* db_ = nullptr;
    const platform::EntityDescription* entity_;
    std::vector<Statement> statements_;
};

}  // namespace benchsupport
