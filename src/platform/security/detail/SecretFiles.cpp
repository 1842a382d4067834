/*
 * Gives the secret store its file handling: private folders and files, bounded reads and an owner
 * for descriptors.
 */
#include "platform/security/detail/SecretFiles.h"

#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform::security_detail {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor and then keep
    // its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

bool ensurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    // Parents come first since mkdir makes one level; the recursion ends at an existing folder,
    // the root or a relative path without a parent.
    if (folder.has_parent_path() && folder.parent_path() != folder && !ensurePrivateFolder(folder.parent_path())) {
        return false;
    }
    // EEXIST may mean that another process just made the folder or that a file has this name, so
    // the type is checked again.
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return fs::is_directory(folder, ec);
    return false;
}

bool writePrivateFileAtomically(const fs::path& path, std::string_view bytes) {
    // The replacement keeps the mode of the file it replaces (a new one is made 0600).
    if (::chmod(path.c_str(), 0600) != 0 && errno != ENOENT) return false;
    return platform::files::writeFileAtomically(path, bytes);
}

int readWholeFile(int fd, std::string& out, std::size_t limit) {
    out.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        // Checked before appending, so `out` stays within the limit: with 5000 allowed, reads of
        // 4096 and 1904 return EFBIG and leave 4096 bytes in `out`.
        if (out.size() + static_cast<std::size_t>(n) > limit) return EFBIG;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace platform::security_detail
