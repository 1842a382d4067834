/*
 * Picks the folder for runtime files and replaces a file's text in one step. The text goes into a
 * sibling ending in ".new", and only when it is whole is that renamed over the target. A reader of
 * the target finds the old text or the new one, not half of either.
 */
#include "platform/ui/web/AddressFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/foundation/Files.h"

namespace platform::ui::web {

std::filesystem::path runtimeFolder() {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) return rt;
    std::filesystem::path dir = files::dataFolder() / "run";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
    return dir;
}

std::optional<std::string> writeOwnerOnlyFile(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path temporary = path.string() + ".new";
    ::unlink(temporary.c_str());
    // O_EXCL refuses a name that exists, hence the unlink before it; the mode counts only for a
    // file that open itself creates.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::string("cannot create ") + temporary.string() + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Kept before close and unlink, which may change errno.
            std::string why = std::strerror(errno);
            ::close(fd);
            ::unlink(temporary.c_str());
            return "cannot write " + temporary.string() + ": " + why;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        return "cannot replace " + path.string() + ": " + why;
    }
    return std::nullopt;
}

}  // namespace platform::ui::web
