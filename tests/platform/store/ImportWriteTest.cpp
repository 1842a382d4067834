// Saves of import contexts written straight to the file: the main thread keeps using the main
// context while such a write waits for the disk, and what the main context shows after the
// merges agrees with the file however saves of several contexts interleave.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "StoreFixture.h"

namespace storetest {
namespace {

// Another connection holding the file's write lock, as a maintenance tool in the middle of a
// transaction would: the store's own writes wait for it.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const std::string& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~WriteLockHolder() { release(); }
    void release() {
        if (!db_) return;
        EXPECT_EQ(sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
};

TEST(ImportWrite, TheMainContextStaysUsableWhileAnImportWaitsToWriteAndShowsTheSaveAfterItsMerge) {
    const std::string path = storePath();
    Stack s(path);
    std::shared_ptr<ManagedObject> shown;
    ObjectID otherId;
    on(s.main, [&] {
        shown = newItem(*s.main, "1", "old");
        otherId = newItem(*s.main, "2", "other")->objectID();
        ASSERT_TRUE(s.main->save());
    });
    const ObjectID shownId = shown->objectID();

    WriteLockHolder holder(path);
    auto import = s.child();
    std::atomic<bool> saved{false}, ok{false};
    import->perform([&] {
        import->existingObjectWithID(shownId)->setValue("name", "new");
        newItem(*import, "3", "added");
        ok = import->save();
        saved = true;
        RunLoop::main().wake();
    });
    // While the import's write waits for the lock, the main thread fetches, counts and loads
    // an object it did not hold: none of it may wait for the write. Had one waited, it would
    // have waited for the lock this thread holds, until the write gave up (after 10 s) and the
    // save ended.
    for (int rounds = 0; rounds < 20 && !saved.load(); ++rounds) {
        EXPECT_EQ(s.main->count(items()), 2u);
        EXPECT_EQ(s.main->fetch(items(key("name") == AttributeValue(std::string("old")))).size(), 1u);
        auto other = s.main->existingObjectWithID(otherId);
        ASSERT_TRUE(other);
        EXPECT_EQ(other->stringValue("name"), "other");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(saved.load()) << "the save did not wait for the other connection's write lock, or the main thread waited for it";
    EXPECT_EQ(shown->stringValue("name"), "old");

    holder.release();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return saved.load(); }));
    EXPECT_TRUE(ok.load());
    RunLoop::main().runUntilIdle();
    on(s.main, [&] {
        EXPECT_EQ(shown->stringValue("name"), "new");
        EXPECT_EQ(s.main->count(items()), 3u);
        EXPECT_FALSE(s.main->hasChanges());
    });
}

TEST(ImportWrite, InterleavedSavesOfImportsAndTheMainContextLeaveItAgreeingWithTheFile) {
    const std::string path = storePath();
    Stack s(path);
    constexpr int kItems = 8, kWorkers = 3, kRounds = 15;
    std::vector<std::shared_ptr<ManagedObject>> shown;
    std::vector<ObjectID> ids;
    on(s.main, [&] {
        for (int i = 0; i < kItems; ++i) shown.push_back(newItem(*s.main, std::to_string(i), "start"));
        ASSERT_TRUE(s.main->save());
        for (const auto& o : shown) ids.push_back(o->objectID());
    });
    // Every writer renames every item in each round, so each save overwrites the others'.
    std::atomic<int> finished{0};
    std::vector<std::shared_ptr<ManagedObjectContext>> workers;
    for (int w = 0; w < kWorkers; ++w) {
        auto worker = s.child();
        workers.push_back(worker);
        worker->perform([&, worker, w] {
            for (int r = 0; r < kRounds; ++r) {
                for (const auto& id : ids)
                    if (auto o = worker->existingObjectWithID(id))
                        o->setValue("name", "w" + std::to_string(w) + "-" + std::to_string(r));
                newItem(*worker, "n" + std::to_string(w) + "-" + std::to_string(r), "new");
                EXPECT_TRUE(worker->save());
            }
            ++finished;
            RunLoop::main().wake();
        });
    }
    int round = 0;
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        if (round < kRounds) {
            for (const auto& o : shown) o->setValue("name", "main-" + std::to_string(round));
            EXPECT_TRUE(s.main->save());
            ++round;
        }
        return finished.load() == kWorkers && round == kRounds;
    }));
    RunLoop::main().runUntilIdle();

    auto store = openStore(path);
    auto reader = ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
    reader->performAndWait([&] {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto onDisk = reader->existingObjectWithID(ids[i]);
            ASSERT_TRUE(onDisk);
            EXPECT_EQ(shown[i]->stringValue("name"), onDisk->stringValue("name")) << "item " << i;
        }
        EXPECT_EQ(reader->count(items()), static_cast<std::size_t>(kItems + kWorkers * kRounds));
    });
    EXPECT_FALSE(s.main->hasChanges());
}

// An import that saves faster than the main thread reports its saves: each save waits until
// the main context has reported the one before, so what follows the main context (the lists on
// screen) gets one change per save, never a pile of many, which a list of a whole library took
// seconds over. A main thread that does not come round holds a save only a bounded while.
TEST(ImportWrite, EachSaveOfAnImportReachesTheMainContextsObserversAsAChangeOfItsOwn) {
    Stack s(storePath());
    std::vector<std::size_t> reported;  // the objects inserted by each change told on the main thread
    const auto token =
        s.main->addObjectsDidChangeObserver([&](ManagedObjectContext&, const ChangeSet& c) { reported.push_back(c.inserted.size()); });
    constexpr int kPerSave = 600;  // more than a turn's own edits
    auto importTwice = [&](const std::string& prefix, std::atomic<int>& saves) {
        auto import = s.child();
        import->perform([&, import, prefix] {
            for (int save = 0; save < 2; ++save) {
                for (int i = 0; i < kPerSave; ++i) newItem(*import, prefix + std::to_string(save) + "-" + std::to_string(i), "x");
                EXPECT_TRUE(import->save());
                ++saves;
                RunLoop::main().wake();
            }
        });
    };
    auto waitWithoutTheMainLoop = [](const std::function<bool()>& done, std::chrono::milliseconds most) {
        const auto until = std::chrono::steady_clock::now() + most;
        while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };

    std::atomic<int> saves{0};
    importTwice("a", saves);
    ASSERT_TRUE(waitWithoutTheMainLoop([&] { return saves.load() >= 1; }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(saves.load(), 1) << "the second save went ahead of the main context's report of the first";
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return saves.load() == 2; }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(reported, (std::vector<std::size_t>{kPerSave, kPerSave}));

    // With the main loop held up, the saves go on after their wait.
    reported.clear();
    std::atomic<int> more{0};
    importTwice("b", more);
    EXPECT_TRUE(waitWithoutTheMainLoop([&] { return more.load() == 2; }, std::chrono::seconds(30)));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(reported, (std::vector<std::size_t>{2 * kPerSave}));
    s.main->removeObserver(token);
}

}  // namespace
}  // namespace storetest
