#pragma once
// File helpers of the secret store. Kept private so that no other code gains a way to write
// secret files.

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::security_detail {

// Creates the folder and its parents; a folder made here is private to the user (0700).
bool ensurePrivateFolder(const std::filesystem::path& folder);

// Replaces the file in one step (see platform::files::writeFileAtomically), readable by the
// user only (0600) whatever mode an older file had.
bool writePrivateFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole open file, at most `limit` bytes. Returns 0, EFBIG past the limit, or an errno.
int readWholeFile(int fd, std::string& out, std::size_t limit);

// A file descriptor closed on destruction.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

}  // namespace platform::security_detail
