#pragma once
// File chores of a download: sizes, removing, and moving the finished file.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace tonaric {

std::uint64_t fileSizeOrZero(const std::string& path);
void removeFileQuietly(const std::string& path);
// Renames, or copies and deletes across file systems.
bool moveFile(const std::string& from, const std::string& to, std::error_code* error);

}  // namespace tonaric
