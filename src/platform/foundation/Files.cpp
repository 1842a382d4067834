/*
 * Resolves the app's folders from the environment and wraps POSIX calls for files, extended
 * attributes and volume sizes. Failures come back as false or an empty optional, with an Error
 * built from errno where the caller passes one. The atomic writer collects bytes in a temporary
 * file beside the target and remembers its first failure, so commit() alone decides whether the
 * target is replaced.
 */
#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/foundation/Value.h"

namespace platform::files {

namespace {

// Tries an absolute HOME, then the user's passwd entry, then the temporary folder, so there is a
// path to build on even without a usable HOME.
fs::path homeFolder() {
    if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return fs::temp_directory_path();
}

// TONARIC_HOME as an absolute path. A relative one is taken from the working folder the
// first time it is read (at start) and kept: a path of the caches handed to the audio engine
// or another process must not depend on where it is opened from.
fs::path tonaricHome(const char* t) {
    fs::path home(t);
    if (home.is_absolute()) return home;
    static std::mutex mutex;
    static std::map<std::string, fs::path> made;
    std::lock_guard lock(mutex);
    // Keyed by the relative text, so a later change of working folder finds the first result. With
    // "a/../t" first read in /srv, the kept path is /srv/t.
    auto [it, inserted] = made.try_emplace(home.string());
    if (inserted) {
        std::error_code ec;
        it->second = fs::absolute(home, ec).lexically_normal();
        if (ec) it->second = home;
    }
    return it->second;
}

// TONARIC_HOME wins over the XDG variable, which wins over the home folder. For data,
// TONARIC_HOME=/t gives /t/data, XDG_DATA_HOME=/x gives /x/tonaric, and neither gives
// .local/share/tonaric under the home folder.
fs::path folder(const char* tonaricSub, const char* xdgVar, const char* fallback, bool create = true) {
    fs::path p;
    if (const char* t = std::getenv("TONARIC_HOME"); t && *t) {
        p = tonaricHome(t) / tonaricSub;
    } else if (const char* x = std::getenv(xdgVar); x && *x == '/') {
        // The XDG spec says relative values are to be ignored.
        p = fs::path(x) / "tonaric";
    } else {
        p = homeFolder() / fallback / "tonaric";
    }
    std::error_code ec;
    // A failure to create is not reported here; the path is returned all the same and the caller
    // meets the error when it opens something in it.
    if (create) fs::create_directories(p, ec);
    return p;
}

std::string attributeName(std::string_view name) {
    if (name.starts_with("user.")) return std::string(name);
    return "user." + std::string(name);
}

// write(2) may take only part of the bytes, so the rest is offered again until none is left. On
// false, errno still holds the reason for the caller to read.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Error posixError(int code, const fs::path& path) {
    Value info = Value::dictionary({{"path", path.string()}, {"message", std::strerror(code)}});
    return Error(kFileErrorDomain, code, std::make_shared<const Value>(std::move(info)));
}

fs::path dataFolder(bool create) { return folder("data", "XDG_DATA_HOME", ".local/share", create); }
fs::path cacheFolder() { return folder("cache", "XDG_CACHE_HOME", ".cache"); }
fs::path configFolder() { return folder("config", "XDG_CONFIG_HOME", ".config"); }

std::optional<std::string> readFile(const fs::path& path, Error* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = posixError(errno, path);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close() may overwrite errno.
            int e = errno;
            ::close(fd);
            if (error) *error = posixError(e, path);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// A constructor has no result to return, so a failure is kept in errno_ and comes out at commit().
AtomicFileWriter::AtomicFileWriter(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    // The temporary file lies in the target's own folder because rename() cannot cross file
    // systems.
    std::string templ = path_.string() + ".tmp-XXXXXX";
    fd_ = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd_ < 0) {
        errno_ = errno;
        return;
    }
    tempPath_ = templ;
    // mkstemp makes the file private (0600); a replaced file keeps the mode it had.
    struct stat old {};
    if (::stat(path_.c_str(), &old) == 0) ::fchmod(fd_, old.st_mode & 07777);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    // tempPath_ is empty after a successful commit, so this removes only the leftovers of an
    // abandoned or failed write.
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

bool AtomicFileWriter::write(std::string_view bytes) {
    // Once a write has failed, all later ones are refused, so content with a gap in it cannot be
    // committed.
    if (fd_ < 0 || errno_ != 0) return false;
    if (!writeAll(fd_, bytes)) {
        errno_ = errno;
        return false;
    }
    return true;
}

// The order matters: the bytes are flushed before the rename, so that a crash cannot leave the
// target's name on content that never reached the disk. Each step runs only while errno_ is 0 or
// leaves an earlier error in place, so the first failure is the one reported. The descriptor is
// closed in either case.
bool AtomicFileWriter::commit(Error* error) {
    if (fd_ >= 0 && errno_ == 0 && ::fsync(fd_) != 0) errno_ = errno;
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && errno_ == 0) errno_ = errno;
        fd_ = -1;
    }
    if (errno_ == 0 && ::rename(tempPath_.c_str(), path_.c_str()) != 0) errno_ = errno;
    if (errno_ != 0) {
        if (error) *error = posixError(errno_, path_);
        return false;
    }
    tempPath_.clear();
    // Make the rename itself durable.
    int dir = ::open(path_.has_parent_path() ? path_.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool writeFileAtomically(const fs::path& path, std::string_view bytes, Error* error) {
    AtomicFileWriter w(path);
    // The result can be ignored because commit() fails with the error kept from this write.
    w.write(bytes);
    return w.commit(error);
}

bool setExtendedAttribute(const fs::path& path, std::string_view name, std::string_view value,
                          Error* error) {
    // Flags of 0 create the attribute or replace an existing one.
    if (::setxattr(path.c_str(), attributeName(name).c_str(), value.data(), value.size(), 0) != 0) {
        if (error) *error = posixError(errno, path);
        return false;
    }
    return true;
}

std::optional<std::string> extendedAttribute(const fs::path& path, std::string_view name) {
    std::string n = attributeName(name);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A call with no buffer returns only the value's size; the second call below fetches the
        // bytes.
        ssize_t size = ::getxattr(path.c_str(), n.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string out(static_cast<std::size_t>(size), '\0');
        ssize_t got = ::getxattr(path.c_str(), n.c_str(), out.data(), out.size());
        if (got >= 0) {
            // The value may have become shorter between the two calls.
            out.resize(static_cast<std::size_t>(got));
            return out;
        }
        if (errno != ERANGE) return std::nullopt;  // ERANGE: it grew in between; ask again
    }
    return std::nullopt;
}

bool removeExtendedAttribute(const fs::path& path, std::string_view name) {
    return ::removexattr(path.c_str(), attributeName(name).c_str()) == 0;
}

std::optional<std::uint64_t> freeSpace(const fs::path& path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
    // f_bavail leaves out blocks reserved for the superuser, and the counts are in units of
    // f_frsize: 1000 blocks of 4096 bytes give 4096000. The cast comes first so that the product
    // is computed in 64 bits.
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
}

std::optional<std::uint64_t> totalSpace(const fs::path& path) {
    struct statvfs s {};
    if (::statvfs(path.c_str(), &s) != 0) return std::nullopt;
    // Counts the reserved blocks too, so total minus free space can exceed what files really use.
    return static_cast<std::uint64_t>(s.f_blocks) * s.f_frsize;
}

}  // namespace platform::files
