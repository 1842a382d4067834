// How the store sets SQLite up for a process whose main thread reads while workers import.
#include <sqlite3.h>

#include "StoreFixture.h"

namespace storetest {
namespace {

// SQLite's memory statistics serialise every allocation of every connection on one lock, which
// the main thread's reads then share with an import's writes. The store turns them off before
// SQLite starts: a store that reads and writes leaves the statistics at zero (with them on, the
// statement cache alone keeps kilobytes counted).
TEST(SqliteSetup, TheStoreKeepsNoProcessWideMemoryStatistics) {
    Stack s(storePath());
    on(s.main, [&] {
        for (int i = 0; i < 50; ++i) newItem(*s.main, std::to_string(i), "item " + std::to_string(i));
        ASSERT_TRUE(s.main->save());
        EXPECT_EQ(s.main->fetch(items(key("name") == AttributeValue(std::string("item 7")))).size(), 1u);
        EXPECT_EQ(s.main->count(items()), 50u);
    });
    EXPECT_EQ(sqlite3_memory_used(), 0);
    EXPECT_EQ(sqlite3_memory_highwater(0), 0);
}

}  // namespace
}  // namespace storetest
