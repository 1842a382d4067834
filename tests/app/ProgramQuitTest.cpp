// The player ends within its shutdown's bound whatever the database holds: a database log
// too large to move into the database file in that time stays beside it, whole, and the next
// start reads it.
#include "ProgramHarness.h"

#include <sqlite3.h>

#include <string>

using namespace programtest;

namespace {

class ProgramQuitTest : public ProgramFixture {
protected:
    fs::path database() const { return home / "data" / "MediaDB.sqlite3"; }

    // A connection of the test's own to the player's database; null (with a failure) when it
    // cannot be opened.
    sqlite3* openDatabase() {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << database() << ": " << sqlite3_errmsg(db);
            sqlite3_close(db);
            return nullptr;
        }
        sqlite3_busy_timeout(db, 10000);
        return db;
    }
    static bool exec(sqlite3* db, const std::string& sql) {
        char* message = nullptr;
        const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
        EXPECT_TRUE(ok) << sql << ": " << (message ? message : "");
        sqlite3_free(message);
        return ok;
    }
    static std::string countOf(sqlite3* db, const std::string& table) {
        sqlite3_stmt* statement = nullptr;
        std::string count = "none";
        if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = std::to_string(sqlite3_column_int64(statement, 0));
        sqlite3_finalize(statement);
        return count;
    }
};

// 48 MB in the log that a reader of the test's own keeps out of the database file while the
// player runs: no checkpoint of the player's moves it. Moving it in at the quit would take
// longer than the quit may (and the reader would hold the move up besides): the player leaves
// it where it is, says so, and ends by itself, not by its watch.
TEST_F(ProgramQuitTest, ALogTooLargeToMoveInTimeStaysBesideTheDatabaseAndTheQuitEndsInTime) {
    {
        Child app = start({"--output", "none"});
        ASSERT_TRUE(app.waitForLine("No server yet"));
        EXPECT_EQ(run({"quit"}).second, "ok\n");
        EXPECT_EQ(app.wait(), 0);
    }
    sqlite3* reader = openDatabase();
    ASSERT_TRUE(reader);
    // Its read begins before the rows below are written: the log cannot be moved past it.
    ASSERT_TRUE(exec(reader, "BEGIN; SELECT COUNT(*) FROM sqlite_master"));
    {
        sqlite3* writer = openDatabase();
        ASSERT_TRUE(writer);
        sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        EXPECT_TRUE(exec(writer, "PRAGMA wal_autocheckpoint=0; CREATE TABLE scratch (b BLOB)"));
        for (int i = 0; i < 48; ++i) EXPECT_TRUE(exec(writer, "INSERT INTO scratch VALUES (randomblob(1048576))"));
        sqlite3_close(writer);
    }
    const auto logBefore = fs::file_size(fs::path(database().string() + "-wal"));
    ASSERT_GT(logBefore, 48u << 20);

    Child app = start({"--output", "none"});
    ASSERT_TRUE(app.waitForLine("No server yet"));
    EXPECT_EQ(run({"quit"}).second, "ok\n");
    EXPECT_EQ(app.wait(), 0);
    EXPECT_TRUE(waitForLog("stays beside the database"));
    EXPECT_FALSE(contains(log(), "the shutdown was not through")) << "the watch had to end the player";
    EXPECT_FALSE(contains(log(), "the database log could not be moved")) << "a move was tried";
    EXPECT_GE(fs::file_size(fs::path(database().string() + "-wal")), logBefore);
    exec(reader, "COMMIT");
    sqlite3_close(reader);

    // The rows in the log are the database's at the next start.
    sqlite3* again = openDatabase();
    ASSERT_TRUE(again);
    EXPECT_EQ(countOf(again, "scratch"), "48");
    sqlite3_close(again);
}

}  // namespace
