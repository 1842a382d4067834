#pragma once
// How much of a database's write-ahead log has not been moved into the database file yet,
// read from the log's shared index ("<database>-shm") as SQLite lays it out: the last frame
// of the log and the frames moved so far, each frame a page and its 24-byte header. A caller
// that must not start a move that outlasts it (the end of the program) asks first.
//
// Threads: any; it reads the index file and keeps nothing.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::sqlite {

// 0 when the database has no log; nothing when the index cannot be read or is being changed
// while it is read.
std::optional<std::uint64_t> logBytesNotInDatabase(const std::string& databasePath);

}  // namespace platform::sqlite
