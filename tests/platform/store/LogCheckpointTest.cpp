// The store's log (WAL) while saves come: moved into the database file in the background, and
// started over, so that neither the log nor the time to move it at the end grows with all that
// was ever saved.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "StoreFixture.h"
#include "platform/foundation/Clock.h"
#include "platform/store/sqlite/LogBacklog.h"

namespace storetest {
namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kFrameBytes = 4096 + 24;

// A root context alone: no main context to merge the saves and read meanwhile.
std::shared_ptr<ManagedObjectContext> rootOf(const std::shared_ptr<PersistentStoreCoordinator>& store) {
    return ManagedObjectContext::makeRoot(ManagedObjectContext::ConcurrencyType::PrivateQueue, store);
}

// Saves `count` items, each with `bytes` of data, in one save.
void saveItems(const std::shared_ptr<ManagedObjectContext>& c, int first, int count, std::size_t bytes) {
    on(c, [&] {
        for (int i = first; i < first + count; ++i) {
            auto item = newItem(*c, std::to_string(i), "item " + std::to_string(i));
            item->setValue("blob", AttributeValue(Bytes(bytes, static_cast<std::uint8_t>(i))));
        }
        Error error;
        EXPECT_TRUE(c->save(&error)) << error.description();
    });
}

std::uintmax_t logFileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path + "-wal", ec);
    return ec ? 0 : size;
}

TEST(LogCheckpoint, ALogOfACheckpointsLengthIsMovedIntoTheDatabaseFile) {
    const std::string path = storePath();
    auto store = openStore(path);
    store->setCheckpointPages(50);
    auto root = rootOf(store);
    saveItems(root, 0, 100, 2000);  // about 60 pages
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return store->checkpointCount() > 0; }));
    EXPECT_EQ(platform::sqlite::logBytesNotInDatabase(path), 0u);
    EXPECT_GT(fs::file_size(path), 100u * 2000u) << "the rows are in the database file itself";
}

TEST(LogCheckpoint, SavesInQuickSuccessionKeepTheLogShort) {
    const std::string path = storePath();
    auto store = openStore(path);
    constexpr int kPages = 20;  // the log is moved by the saves themselves from 160 pages on
    store->setCheckpointPages(kPages);
    auto root = rootOf(store);
    // About 6 MB in saves of about 15 pages: ten times the length the log is kept to.
    std::uintmax_t longest = 0;
    constexpr int kSaves = 100, kItems = 20;
    for (int save = 0; save < kSaves; ++save) {
        saveItems(root, save * kItems, kItems, 3000);
        longest = std::max(longest, logFileSize(path));
    }
    EXPECT_LE(longest, 2 * 8 * kPages * kFrameBytes);
    EXPECT_GT(fs::file_size(path), 4'000'000u) << "what left the log is in the database file";
    EXPECT_EQ(on(root, [&] { return root->count(items()); }), static_cast<std::size_t>(kSaves * kItems));
}

// A reader that still reads an older state of the store keeps the log's newer part from the
// file; once it is done, the rest is moved without waiting for another save.
TEST(LogCheckpoint, WhatAReaderKeptBackIsMovedOnceItIsDone) {
    ScopedVirtualClock clock;
    const std::string path = storePath();
    auto store = openStore(path);
    store->setCheckpointPages(10);
    auto root = rootOf(store);
    saveItems(root, 0, 20, 2000);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return store->checkpointCount() > 0; }));
    ASSERT_EQ(platform::sqlite::logBytesNotInDatabase(path), 0u);

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto before = store->checkpointCount();
    saveItems(root, 20, 20, 2000);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return store->checkpointCount() > before; }));
    const auto kept = platform::sqlite::logBytesNotInDatabase(path);
    ASSERT_TRUE(kept);
    EXPECT_GT(*kept, 0u) << "the reader's state is still in the database file";

    ASSERT_EQ(sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(reader);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return platform::sqlite::logBytesNotInDatabase(path) == 0u; },
                                         std::chrono::seconds(10)));
}

}  // namespace
}  // namespace storetest
