#pragma once
// File helpers of the secret store: the config folder and whole-file writes that replace the
// target in one step. Kept private so that no other code gains a way to write secret files.

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::security_detail {

// "$TONARIC_HOME/config" when TONARIC_HOME is set, else "$XDG_CONFIG_HOME/tonaric" (default
// "~/.config/tonaric").
std::filesystem::path configFolder();

// Creates the folder and its parents; a folder made here is private to the user (0700).
bool ensurePrivateFolder(const std::filesystem::path& folder);

// Writes `bytes` to a temporary file beside `path` with `mode`, flushes it to disk and renames
// it over `path`, so readers see the old or the new content and never a torn file.
// Returns 0 or the errno of the first failure.
int writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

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
