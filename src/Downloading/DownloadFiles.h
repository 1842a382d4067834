#pragma once
// File chores of a download: sizes, appending a resumed part, moving the finished file, and
// reading where a range answer starts.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace tonaric {

std::uint64_t fileSizeOrZero(const std::string& path);
void removeFileQuietly(const std::string& path);
// Copies `from` to the end of `to` (or over it, from byte 0, when `truncate`), in place so
// that readers holding `to` open keep seeing the same file. False when a write failed.
bool copyFileInto(const std::string& from, const std::string& to, bool truncate);
// Renames, or copies and deletes across file systems.
bool moveFile(const std::string& from, const std::string& to, std::error_code* error);
// The first byte of a "Content-Range: bytes a-b/c" value; nothing when absent or malformed.
std::optional<std::int64_t> contentRangeStart(const std::string* value);

}  // namespace tonaric
