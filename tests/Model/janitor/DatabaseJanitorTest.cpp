#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Logging/Log.h"
#include "Model/DatabaseJanitor.h"
#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryFixture.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/objects/PendingServerOperation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "support/lib/Gate.h"

#include <sqlite3.h>

namespace tonaric {
namespace {

using platform::ManagedObjectContext;
using platform::RunLoop;
using platform::Value;

// What the store holds, by record kind.
struct StoreCounts {
    std::size_t items = 0, servers = 0, addresses = 0, operations = 0, albumInfos = 0, artistInfos = 0;
    bool operator==(const StoreCounts&) const = default;
};

std::ostream& operator<<(std::ostream& os, const StoreCounts& c) {
    return os << "{items " << c.items << ", servers " << c.servers << ", addresses " << c.addresses << ", operations "
              << c.operations << ", album infos " << c.albumInfos << ", artist infos " << c.artistInfos << "}";
}

class DatabaseJanitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("TONARIC_HOME");
        folder_ = std::filesystem::path(home ? home : "/tmp") /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        platform::Error error;
        store_ = platform::PersistentStoreCoordinator::open(test::libraryModel(), (folder_ / "MediaDB.sqlite3").string(),
                                                            &error);
        ASSERT_TRUE(store_) << error.description();
        root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store_);
        main = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::MainQueue, root);
        janitor = std::make_shared<DatabaseJanitor>(root, main);
        LogSettings settings;
        settings.folder = folder_ / "Logs";
        zzInitLogging(settings);
    }
    void TearDown() override {
        RunLoop::main().runUntil([&] { return !janitor->isCleaningUp(); });
        zzShutdownLogging();
    }

    std::string logText() {
        zzFlushLog();
        std::string text;
        for (const auto& f : std::filesystem::directory_iterator(folder_ / "Logs")) {
            std::ifstream in(f.path());
            std::stringstream s;
            s << in.rdbuf();
            text += s.str();
        }
        return text;
    }
    static std::size_t occurrences(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // A server with a library that touches every container: 120 tracks in one album (more
    // than two saving steps), a folder tree sharing one track with the tracks container and
    // holding one of its own, a playlist, genre, podcast with an episode, bookmark, media
    // folder, radio station, information records, an address and a queued operation.
    ProviderPtr makeServer(const std::string& name, int tracks) {
        ProviderPtr s;
        main->performAndWait([&] {
            auto& ctx = *main;
            s = createMediaProviderNamed(ctx, name, 1);
            addProviderAddress(ctx, "https://" + name + ".example:4040", "", *s);
            createGenresRootIfMissing(ctx, *s);
            createPodcastsContainerIfMissing(ctx, *s);
            createBookmarksContainerIfMissing(ctx, *s);
            createMediafoldersRootIfMissing(ctx, *s);
            createRadioStationsRootIfMissing(ctx, *s);
            auto artist = createArtist(ctx, Value("ar"), s->rootEntity());
            auto album = createAlbum(ctx, Value("al"), artist);
            album->addParent(s->albumsRoot());
            std::vector<EntityPtr> made;
            for (int i = 0; i < tracks; ++i) {
                auto t = createTrack(ctx, Value("t" + std::to_string(i)), album);
                t->addParent(s->tracksRoot());
                made.push_back(t);
            }
            auto folder = createFolder(ctx, Value("f1"), s->rootFolder());
            auto sub = createFolder(ctx, Value("f2"), folder);
            made.front()->addParent(folder);
            createTrack(ctx, Value("only-in-folder"), sub);
            auto playlist = createPlaylist(ctx, Value("pl"), s->playlistContainer());
            made.back()->addParent(playlist);
            made.front()->addParent(s->playQueue());
            made.front()->addParent(s->downloadQueue());
            made.back()->addParent(s->playHistory());
            auto genre = createGenre(ctx, Value("Rock"), s->genresRoot());
            album->addParent(genre);
            auto podcast = createPodcast(ctx, Value("pc"), s->podcastsContainer());
            auto episode = createPodcastEpisode(ctx, Value("ep"), podcast);
            episode->addParent(s->podcastEpisodesContainer());
            createBookmark(ctx, Value("bm"), s->bookmarksContainer());
            createMediaFolder(ctx, Value("mf"), s->mediaFolders());
            createRadioStation(ctx, Value("rs"), s->radioStations());
            createAlbumInfoForAlbum(ctx, album);
            createArtistInfoForArtist(ctx, artist);
            s->createPendingServerOperation(1, "t0", 3);
            ASSERT_TRUE(ctx.save());
        });
        return s;
    }

    void markDeleted(const ProviderPtr& server) {
        main->performAndWait([&] {
            server->setDeletedByUserValue(true);
            ASSERT_TRUE(main->save());
        });
    }

    StoreCounts counts() {
        StoreCounts c;
        auto reader = ManagedObjectContext::makeChild(ManagedObjectContext::ConcurrencyType::PrivateQueue, root);
        reader->performAndWait([&] {
            auto n = [&](const std::string& entity) { return reader->count(platform::FetchRequest(entity)); };
            c.items = n(AudioEntity::entityName());
            c.servers = n(MediaProvider::entityName());
            c.addresses = n(MediaProviderAddress::entityName());
            c.operations = n(PendingServerOperation::entityName());
            c.albumInfos = n(AlbumInfo::entityName());
            c.artistInfos = n(ArtistInfo::entityName());
        });
        return c;
    }

    void runToEnd() {
        janitor->executeCleanupTasks();
        ASSERT_TRUE(janitor->isCleaningUp());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !janitor->isCleaningUp(); }));
    }

    // Runs SQL on the store file over a connection of its own (to make the store refuse
    // deletions, as a full disk or a damaged file would).
    void storeSql(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder_ / "MediaDB.sqlite3").string().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 30000);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

    std::shared_ptr<ManagedObjectContext> root, main;
    std::shared_ptr<DatabaseJanitor> janitor;

private:
    std::filesystem::path folder_;
    std::shared_ptr<platform::PersistentStoreCoordinator> store_;
};

TEST_F(DatabaseJanitorTest, WithNothingToDoItLogsBeginAndEndAndChangesNothing) {
    makeServer("kept", 3);
    const StoreCounts before = counts();
    runToEnd();
    EXPECT_EQ(counts(), before);
    const std::string log = logText();
    EXPECT_NE(log.find("DatabaseJanitor: begin"), std::string::npos) << log;
    EXPECT_NE(log.find("DatabaseJanitor: end (cancelled=0)"), std::string::npos) << log;
}

TEST_F(DatabaseJanitorTest, ADeletedServerGoesWithEverythingItHadWhileOthersStayWhole) {
    auto kept = makeServer("kept", 5);
    const StoreCounts onlyKept = counts();
    auto gone = makeServer("gone", 120);
    const platform::ObjectID goneTrack = gone->tracksRoot()->children().front()->objectID();
    // The main context still holds the deleted server's objects; they must read as deleted.
    auto heldAlbum = gone->albumsRoot()->children().front();
    markDeleted(gone);
    ASSERT_NE(counts(), onlyKept);

    runToEnd();
    EXPECT_EQ(counts(), onlyKept);
    main->performAndWait([&] {
        EXPECT_TRUE(gone->isDeleted());
        EXPECT_TRUE(heldAlbum->isDeleted());
        EXPECT_FALSE(main->existingObjectWithID(goneTrack));
        EXPECT_FALSE(kept->isDeleted());
        EXPECT_EQ(kept->tracksRoot()->children().size(), 5u);
        EXPECT_FALSE(main->hasChanges());
    });
    EXPECT_NE(logText().find("DatabaseJanitor: end (cancelled=0)"), std::string::npos);
}

TEST_F(DatabaseJanitorTest, ACancelDuringTheTracksKeepsTheRestAndTheNextRunFinishes) {
    makeServer("kept", 2);
    const StoreCounts onlyKept = counts();
    auto gone = makeServer("gone", 120);
    markDeleted(gone);
    const StoreCounts full = counts();

    // Hold the clean-up at its first saved step inside the tracks container; cancel there.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    const auto token = root->addDidSaveObserver([reached, gate](ManagedObjectContext&, const platform::ChangeSet& c) {
        if (c.deleted.empty() || reached->exchange(true)) return;
        RunLoop::main().wake();
        gate->wait();
    });
    janitor->executeCleanupTasks();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return reached->load(); }));
    janitor->cancelCleanupTasks();
    gate->release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !janitor->isCleaningUp(); }));
    root->removeObserver(token);

    const StoreCounts afterCancel = counts();
    EXPECT_EQ(afterCancel.servers, 2u);
    EXPECT_EQ(afterCancel.addresses, 2u);
    EXPECT_EQ(afterCancel.operations, 2u);
    // 50 tracks went in the first step and one more before the cancel was seen.
    EXPECT_EQ(afterCancel.items, full.items - 51);
    main->performAndWait([&] {
        EXPECT_FALSE(gone->isDeleted());
        EXPECT_EQ(gone->tracksRoot()->children().size(), 120u - 51u);
    });
    EXPECT_NE(logText().find("DatabaseJanitor: end (cancelled=1)"), std::string::npos);

    runToEnd();
    EXPECT_EQ(counts(), onlyKept);
    main->performAndWait([&] { EXPECT_TRUE(gone->isDeleted()); });
}

TEST_F(DatabaseJanitorTest, AStartWhileRunningStartsNothingAndACancelWhileIdleIsIgnored) {
    janitor->cancelCleanupTasks();  // idle: must not leak into the next run
    auto gone = makeServer("gone", 3);
    markDeleted(gone);
    auto gate = std::make_shared<testsupport::Gate>();
    testsupport::ReleaseGateAtEnd releaseAtEnd{gate};
    root->perform([gate] { gate->wait(); });  // keeps the first run from starting yet
    janitor->executeCleanupTasks();
    janitor->executeCleanupTasks();
    EXPECT_TRUE(janitor->isCleaningUp());
    gate->release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !janitor->isCleaningUp(); }));
    EXPECT_EQ(counts(), StoreCounts{});
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "DatabaseJanitor: begin"), 1u) << log;
    EXPECT_EQ(occurrences(log, "DatabaseJanitor: end (cancelled=0)"), 1u) << log;
}

TEST_F(DatabaseJanitorTest, ASaveTheStoreRefusesRollsBackStopsTheRunAndIsReported) {
    makeServer("kept", 2);
    const StoreCounts onlyKept = counts();
    auto first = makeServer("gone1", 60);
    auto second = makeServer("gone2", 60);
    markDeleted(first);
    markDeleted(second);
    const StoreCounts full = counts();

    // Where the store refuses: while deleting the library (the first incremental save), or
    // at the very end, when the record itself goes.
    struct Case {
        const char* where;
        const char* table;
    };
    const Case cases[] = {{"library", "ZAudioEntity"}, {"record", "ZMediaProvider"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.where);
        storeSql(std::string("CREATE TRIGGER refuse_deletes BEFORE DELETE ON \"") + k.table +
                 "\" BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
        runToEnd();
        ASSERT_TRUE(janitor->lastError());
        EXPECT_NE(logText().find("[E] DatabaseJanitor: stopped, the store refused a save: platform.store 2: "),
                  std::string::npos);
        EXPECT_NE(logText().find("the disk is full"), std::string::npos);
        root->performAndWait([&] { EXPECT_FALSE(root->hasChanges()); });
        // The run stopped at the first server: the other one has all its tracks still.
        std::size_t whole = 0;
        main->performAndWait([&] {
            for (const auto& s : {first, second})
                if (!s->isDeleted() && s->tracksRoot() && s->tracksRoot()->children().size() == 60u) ++whole;
        });
        EXPECT_EQ(whole, k.table == std::string("ZAudioEntity") ? 2u : 1u);
        storeSql("DROP TRIGGER refuse_deletes");

        // Nothing the failed run left behind is written by the next save of the app.
        main->performAndWait([&] {
            first->setName(std::string("renamed"));
            platform::Error error;
            ASSERT_TRUE(main->save(&error)) << (error.userInfo ? (*error.userInfo)["NSLocalizedDescription"].getString()->c_str() : "");
        });
        EXPECT_EQ(counts().servers, 3u);
        EXPECT_EQ(counts().addresses, 3u);
    }
    EXPECT_LT(counts().items, full.items);

    // The store takes saves again: the next run finishes the job and reports nothing.
    runToEnd();
    EXPECT_FALSE(janitor->lastError());
    EXPECT_EQ(counts(), onlyKept);
}

}  // namespace
}  // namespace tonaric
