// The library database stack: where the file lives, what happens when it cannot be opened,
// and the saves the rest of the library relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Database/MediaDB.h"
#include "platform/foundation/BackgroundTask.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {
namespace {

namespace fs = std::filesystem;
using platform::FetchRequest;
using platform::ManagedObjectContext;
using platform::RunLoop;
using platform::key;

// A one-entity model that stands in for the full library model. Each case calls this before it
// makes a database, because opening a store needs the model. The two relationships name each other
// as inverses.
void registerTestModel() {
    MediaDB::registerModel([](platform::ManagedObjectModel& m) {
        auto& e = m.addEntity("AudioEntity");
        e.attribute("providerId", platform::AttributeType::String);
        e.attribute("name", platform::AttributeType::String);
        e.toMany("children", "AudioEntity", "parents");
        e.toMany("parents", "AudioEntity", "children");
    });
}

// Reads the variable on every call, so the result follows a setenv made during a test.
// TONARIC_HOME must be set, as there is no fallback.
fs::path home() { return fs::path(std::getenv("TONARIC_HOME")); }

// The names in the file, read by a coordinator of its own as another process would.
std::vector<std::string> namesOnDisk(const fs::path& file) {
    // A separate coordinator sees only what has been written to the file, not changes still
    // waiting in the contexts under test. A failed open gives a marker entry, so it cannot pass
    // for an empty database.
    auto store = platform::PersistentStoreCoordinator::open(MediaDB::model(), file.string(), nullptr);
    if (!store) return {"<unreadable>"};
    // A private queue lets this helper be called from the main thread as well as from inside a
    // child context's block.
    auto root = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
    std::vector<std::string> names;
    FetchRequest r("AudioEntity");
    r.sortDescriptors.emplace_back("name");
    // Blocks until the fetch is done, so the names are complete before they are returned and the
    // captured references stay valid.
    root->performAndWait([&] {
        for (auto& o : root->fetch(r)) names.push_back(o->stringValue("name"));
    });
    return names;
}

// Inserts into the context only; nothing reaches the file until a save. Call it on the context's
// own queue.
void insertNamed(ManagedObjectContext& c, const std::string& name) {
    insertNewObjectForEntityForName(c, "AudioEntity")->setValue("name", name);
}

TEST(MediaDB, FirstLaunchCreatesTheFolderAndTheFileOnFirstUse) {
    registerTestModel();
    fs::path folder = home() / "fresh" / "tonaric";
    // Construction makes the folder, both missing levels of it, but not the file. The file appears
    // with the first request for the main context, and later requests return that same context.
    MediaDB db("MediaDB.sqlite3", folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(folder / "MediaDB.sqlite3"));
    auto main = db.mainThreadContext();
    EXPECT_EQ(main, db.mainThreadContext());
    EXPECT_TRUE(fs::exists(folder / "MediaDB.sqlite3"));
    EXPECT_EQ(db.coreDataStack().openState(), platform::StoreStack::OpenState::Opened);
}

TEST(MediaDB, SharedDbLivesInTheDataFolder) {
    registerTestModel();
    MediaDB& db = MediaDB::sharedDB();
    EXPECT_EQ(&db, &MediaDB::sharedDB());
    EXPECT_EQ(db.storeURL(), platform::files::dataFolder() / "MediaDB.sqlite3");
    EXPECT_TRUE(db.mainThreadContext());
}

TEST(MediaDB, ADroppedSharedDbFinishesItsSaveAndTheNextOneOpensInTheDataFolderOfThatTime) {
    registerTestModel();
    // Any shared database an earlier case of this process opened goes first.
    MediaDB::resetSharedForTesting();
    const fs::path first = MediaDB::sharedDB().storeURL();
    ASSERT_EQ(first, platform::files::dataFolder() / "MediaDB.sqlite3");
    // Held past the drop on purpose: while the old context is alive, a new one cannot get its
    // address, so the later pointer comparison is meaningful.
    auto main = MediaDB::sharedDB().mainThreadContext();
    insertNamed(*main, "saved before the drop");
    bool completed = false;
    MediaDB::sharedDB().saveMainMOCWithCompletionHandler([&](bool ok, const platform::Error&) { completed = ok; });
    EXPECT_FALSE(completed) << "the save runs asynchronously";

    // The drop has to bring the running save to its end, completion included, before it returns:
    // the run loop is not run here, and the very next line expects the flag to be set.
    EXPECT_TRUE(MediaDB::resetSharedForTesting());
    EXPECT_TRUE(completed);
    EXPECT_EQ(namesOnDisk(first), std::vector<std::string>{"saved before the drop"});

    ::setenv("TONARIC_HOME", (home() / "second").c_str(), 1);
    // The path is worked out when the shared database is created anew, so the variable had to
    // change before this call. The zero count below confirms that the row saved in the first file
    // did not come along.
    const fs::path second = MediaDB::sharedDB().storeURL();
    EXPECT_EQ(second, platform::files::dataFolder() / "MediaDB.sqlite3");
    EXPECT_NE(second, first);
    auto fresh = MediaDB::sharedDB().mainThreadContext();
    EXPECT_NE(fresh, main);
    EXPECT_EQ(fresh->count(FetchRequest("AudioEntity")), 0u);
    EXPECT_TRUE(MediaDB::resetSharedForTesting());
}

TEST(MediaDB, AFileWhereTheFolderShouldBeLeavesAWorkingStoreInMemory) {
    registerTestModel();
    fs::path folder = home() / "blocked";
    // A plain file under the folder's name makes creating the folder impossible. The temporary
    // stream closes at the end of the statement, so the file is there before the database is made.
    std::ofstream(folder) << "not a folder";
    MediaDB db("MediaDB.sqlite3", folder);
    auto main = db.mainThreadContext();
    EXPECT_EQ(db.coreDataStack().openState(), platform::StoreStack::OpenState::InMemory);
    // The error stays readable although the store works, so a caller can tell that this data will
    // not outlive the process.
    EXPECT_FALSE(db.coreDataStack().openError().domain.empty());
    insertNamed(*main, "kept in memory");
    EXPECT_TRUE(saveIfChanged(*main));
    EXPECT_EQ(main->count(FetchRequest("AudioEntity")), 1u);
}

TEST(MediaDB, AnUnreadableFileIsMovedAsideAndANewOneStarted) {
    registerTestModel();
    fs::path folder = home() / "db";
    fs::create_directories(folder);
    // 4096 bytes without an SQLite header, so the file exists but cannot be opened as a database.
    std::ofstream(folder / "MediaDB.sqlite3") << std::string(4096, 'x');
    MediaDB db("MediaDB.sqlite3", folder);
    auto main = db.mainThreadContext();
    EXPECT_EQ(db.coreDataStack().openState(), platform::StoreStack::OpenState::RecreatedAfterFailure);
    // The old file is kept under a suffix rather than deleted, and the new database takes over the
    // original name, which the read at the end confirms.
    EXPECT_TRUE(fs::exists(folder / "MediaDB.sqlite3.unreadable"));
    insertNamed(*main, "fresh");
    ASSERT_TRUE(saveIfChanged(*main));
    EXPECT_EQ(namesOnDisk(folder / "MediaDB.sqlite3"), std::vector<std::string>{"fresh"});
}

TEST(MediaDB, TheFileIsIncludedInBackupsAgain) {
    registerTestModel();
    fs::path folder = home() / "db";
    fs::create_directories(folder);
    fs::path file = folder / "MediaDB.sqlite3";
    // The file must exist before an attribute can be set on it. Being empty it still opens
    // normally, so it is not moved aside and the attribute is checked on the same file.
    std::ofstream(file).close();  // an empty file is an empty database
    if (!platform::files::setExtendedAttribute(file, "excluded-from-backup", "1"))
        GTEST_SKIP() << "no extended attributes on this file system";
    MediaDB db("MediaDB.sqlite3", folder);
    // Called only for its effect: opening the store is what clears the attribute.
    db.mainThreadContext();
    EXPECT_FALSE(platform::files::extendedAttribute(file, "excluded-from-backup"));
}

TEST(MediaDB, MainContextSavesAsynchronouslyWithoutACompletion) {
    registerTestModel();
    MediaDB db("MediaDB.sqlite3", home() / "db");
    auto main = db.mainThreadContext();
    insertNamed(*main, "from main");
    db.saveMainMOCWithCompletionHandler();
    // With no completion to wait for, the test polls. Changes pass from the main context to the
    // root and then to the file, and the costly read of the file comes last, so it is skipped
    // while either context still has changes.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return !db.coreDataStack().rootContext()->hasChanges() &&
                                                      !main->hasChanges() &&
                                                      namesOnDisk(db.storeURL()).size() == 1; }));
    EXPECT_EQ(namesOnDisk(db.storeURL()), std::vector<std::string>{"from main"});
}

TEST(MediaDB, ChildSaveReachesTheFileBeforeReturningAndANewChildSeesIt) {
    registerTestModel();
    MediaDB db("MediaDB.sqlite3", home() / "db");
    auto child = db.createChildBackgroundContext();
    EXPECT_EQ(child->parent(), db.mainThreadContext());
    // Atomic because the child's queue writes it while the main thread reads it.
    std::atomic<bool> done{false};
    child->perform([&] {
        insertNamed(*child, "imported");
        EXPECT_TRUE(child->save());
        // Read straight after the save, still in the same block, so the data must have gone
        // through the parent contexts to the file before save returned.
        EXPECT_EQ(namesOnDisk(db.storeURL()), std::vector<std::string>{"imported"});
        done = true;
    });
    // The child's parent is the main context, so the main thread waits by running its loop;
    // blocking it could hold up the very save it waits for.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
    auto second = db.createChildBackgroundContext();
    std::atomic<std::size_t> seen{0};
    second->perform([&] { seen = second->count(FetchRequest("AudioEntity")); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.load() == 1; }));
    // The main context has the imported item too.
    EXPECT_EQ(db.mainThreadContext()->fetch(FetchRequest("AudioEntity")).at(0)->stringValue("name"), "imported");
}

TEST(MediaDB, SaveMocCallsBackOnTheContextsQueueAfterTheFileIsWritten) {
    registerTestModel();
    MediaDB db("MediaDB.sqlite3", home() / "db");
    auto child = db.createChildBackgroundContext();
    std::atomic<bool> done{false};
    child->perform([&] {
        insertNamed(*child, "async");
        // The completion arrives on the child's queue once the file is written. The flag is set
        // last, since the test may return and destroy the captured locals as soon as it sees it.
        db.saveMOC(child, [&](bool ok, const platform::Error& e) {
            EXPECT_TRUE(ok) << e.description();
            EXPECT_TRUE(child->queue()->isCurrent());
            EXPECT_EQ(namesOnDisk(db.storeURL()), std::vector<std::string>{"async"});
            done = true;
        });
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done.load(); }));
}

TEST(MediaDB, GoingToTheBackgroundSavesTheMainContextInsideABackgroundTask) {
    registerTestModel();
    MediaDB db("MediaDB.sqlite3", home() / "db");
    auto& tasks = platform::BackgroundTasks::shared();
    insertNamed(*db.mainThreadContext(), "unsaved");
    // Shows that the row is still only in the context, so its later presence on disk comes from
    // the notification.
    ASSERT_TRUE(namesOnDisk(db.storeURL()).empty());

    platform::NotificationCenter::defaultCenter().post("UIApplicationDidEnterBackgroundNotification");
    // Checked without running the loop in between: the task must already be held when the post
    // returns, and a count of zero then marks the end of the save.
    EXPECT_EQ(tasks.runningCount(), 1u) << "the save holds a background task until it is on disk";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return tasks.runningCount() == 0; }));
    // On disk for any other connection (or a process started after this one was killed).
    EXPECT_EQ(namesOnDisk(db.storeURL()), std::vector<std::string>{"unsaved"});

    // Nothing new: going to the background again saves nothing.
    platform::NotificationCenter::defaultCenter().post("UIApplicationDidEnterBackgroundNotification");
    EXPECT_EQ(tasks.runningCount(), 0u);
}

TEST(MediaDB, SaveIfChangedWithoutChangesLeavesTheStoreAlone) {
    registerTestModel();
    MediaDB db("MediaDB.sqlite3", home() / "db");
    auto main = db.mainThreadContext();
    int rootSaves = 0, mainSaves = 0;
    // Counts saves at both levels. An unchanged context must report success without a save; after
    // one insert, a single call saves main and root once each, and the file can be read at once
    // without running the loop.
    db.coreDataStack().rootContext()->addDidSaveObserver([&](auto&, auto&) { ++rootSaves; });
    main->addDidSaveObserver([&](auto&, auto&) { ++mainSaves; });
    EXPECT_TRUE(saveIfChanged(*main));
    EXPECT_EQ(mainSaves, 0);
    insertNamed(*main, "x");
    EXPECT_TRUE(saveIfChanged(*main));
    EXPECT_EQ(mainSaves, 1);
    EXPECT_EQ(rootSaves, 1);
    EXPECT_EQ(namesOnDisk(db.storeURL()), std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace tonaric
