#pragma once
// Internal: the text functions and collations every store connection registers, backed by
// TextMatch so that SQL and in-memory evaluation agree.
struct sqlite3;
namespace platform {
void registerSqlFunctions(sqlite3* db);
}
