#pragma once
// What the benchmarks of queries over the library database share: a library of generated
// albums and tracks in a file of its own (a private root that writes, the main context below
// it, the lists' environment pointed at its server's roots), a heartbeat probe of the main
// loop, and the same statements a list or a repository runs, prepared on a bare SQLite
// connection for the ratio.
//
// Threads: main thread; the library is filled on a child context's queue.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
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
#include "support/BenchHome.h"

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
        store = platform::PersistentStoreCoordinator::open(libraryModel(), path, nullptr);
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
// Created, paused and stopped on the main thread.
class StallProbe {
public:
    using Clock = std::chrono::steady_clock;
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

    // The request's predicate behind `select` ("SELECT count(*)", "SELECT t.\"Z_PK\""), in the
    // request's sort order when `ordered` (as the store sorts: the key last).
    void add(const platform::FetchRequest& request, const std::string& select, bool ordered = false) {
        platform::CompiledSql compiled;
        const std::string problem = platform::compilePredicate(*request.predicate, *entity_, compiled);
        if (!problem.empty()) std::fprintf(stderr, "compile: %s\n", problem.c_str());
        std::string sql = select + " FROM " + entity_->table() + " t WHERE " + compiled.where;
        if (ordered) {
            sql += " ORDER BY ";
            for (const auto& d : request.sortDescriptors)
                sql += "t.\"" + d.key + "\" COLLATE " + collationOf(d.comparison) + (d.ascending ? " ASC, " : " DESC, ");
            sql += "t.\"Z_PK\"";
        }
        Statement s;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.stmt, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db_));
        s.params = compiled.params;
        statements_.push_back(std::move(s));
    }
    std::size_t size() const { return statements_.size(); }
    // Runs every statement once; `row` is called for each row a statement answers, and the
    // statement stops after a row for which it answers false.
    template <class Row>
    void runAll(Row&& row) {
        for (auto& s : statements_) {
            sqlite3_reset(s.stmt);
            for (std::size_t i = 0; i < s.params.size(); ++i) bind(s.stmt, static_cast<int>(i + 1), s.params[i]);
            while (sqlite3_step(s.stmt) == SQLITE_ROW && row(s.stmt)) {
            }
        }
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
    static void bind(sqlite3_stmt* stmt, int index, const platform::AttributeValue& v) {
        using K = platform::AttributeValue::Kind;
        switch (v.kind()) {
            case K::Bool:
            case K::Integer: sqlite3_bind_int64(stmt, index, v.toInt64()); break;
            case K::Double: sqlite3_bind_double(stmt, index, v.toDouble()); break;
            case K::Date: sqlite3_bind_double(stmt, index, v.getDate()->secondsSince1970); break;
            case K::String: sqlite3_bind_text(stmt, index, v.string().c_str(), -1, SQLITE_TRANSIENT); break;
            default: sqlite3_bind_null(stmt, index); break;
        }
    }
    struct Statement {
        sqlite3_stmt* stmt = nullptr;
        std::vector<platform::AttributeValue> params;
    };
    sqlite3* db_ = nullptr;
    const platform::EntityDescription* entity_;
    std::vector<Statement> statements_;
};

}  // namespace benchsupport
