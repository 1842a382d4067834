// What a database's log holds that its file does not, as read from the log's shared index:
// the end of a program asks it before it moves the log in.
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "StoreFixture.h"
#include "platform/store/sqlite/LogBacklog.h"

namespace storetest {
namespace {

void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << (message ? message : "");
    sqlite3_free(message);
}

TEST(LogBacklog, CountsThePagesNotYetMovedAndNothingOnceTheyAre) {
    const std::string path = storePath();
    EXPECT_EQ(platform::sqlite::logBytesNotInDatabase(path), 0u) << "no database, no log";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (b BLOB)");
    exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(platform::sqlite::logBytesNotInDatabase(path), 0u) << "an empty log";

    // About 2 MB in 1 000-byte rows: a page and its frame header each few rows.
    for (int i = 0; i < 20; ++i) exec(db, "INSERT INTO t SELECT randomblob(1000) FROM (SELECT 1 UNION ALL SELECT 2) a, "
                                          "(SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5) b, "
                                          "(SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL SELECT 4 UNION ALL SELECT 5 "
                                          "UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 UNION ALL SELECT 9 UNION ALL SELECT 10) c");
    int logFrames = 0, moved = 0;
    const auto backlog = platform::sqlite::logBytesNotInDatabase(path);
    ASSERT_TRUE(backlog);
    const auto logFile = std::filesystem::file_size(path + "-wal");
    // Every frame of the log is still to move: all of the file but its 32-byte header.
    EXPECT_EQ(*backlog, logFile - 32);
    EXPECT_GT(*backlog, 2'000'000u);

    ASSERT_EQ(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &moved), SQLITE_OK);
    EXPECT_EQ(logFrames, moved);
    EXPECT_EQ(platform::sqlite::logBytesNotInDatabase(path), 0u) << "all moved, though the log file keeps its size";
    EXPECT_EQ(std::filesystem::file_size(path + "-wal"), logFile);

    // The next write starts the log over, with the few pages it changed.
    exec(db, "INSERT INTO t VALUES (randomblob(100))");
    const auto next = platform::sqlite::logBytesNotInDatabase(path);
    ASSERT_TRUE(next);
    EXPECT_GT(*next, 0u);
    EXPECT_LE(*next, 3u * (4096 + 24));
    EXPECT_EQ(*next % (4096 + 24), 0u);
    sqlite3_close(db);
}

}  // namespace
}  // namespace storetest
