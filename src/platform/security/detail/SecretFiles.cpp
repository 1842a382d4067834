#include "platform/security/detail/SecretFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace platform::security_detail {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

fs::path configFolder() {
    if (const char* home = std::getenv("TONARIC_HOME"); home && *home) return fs::path(home) / "config";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return fs::path(xdg) / "tonaric";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".config" / "tonaric";
}

bool ensurePrivateFolder(const fs::path& folder) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    if (folder.has_parent_path() && folder.parent_path() != folder && !ensurePrivateFolder(folder.parent_path())) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return fs::is_directory(folder, ec);
    return false;
}

int writeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) return errno;
    auto failWith = [&](int err) {
        ::unlink(temp.c_str());
        return err;
    };
    if (::fchmod(fd.get(), mode) != 0) return failWith(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failWith(errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return failWith(errno);
    if (::close(fd.release()) != 0) return failWith(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return failWith(errno);
    // Make the rename itself durable.
    UniqueFd dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());
    return 0;
}

int readWholeFile(int fd, std::string& out, std::size_t limit) {
    out.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (out.size() + static_cast<std::size_t>(n) > limit) return EFBIG;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace platform::security_detail
