#pragma once
// The app's folders, atomic file writes, extended attributes and free space.
//
// Folders follow XDG: "$XDG_DATA_HOME/tonaric", "$XDG_CACHE_HOME/tonaric" and
// "$XDG_CONFIG_HOME/tonaric" (defaults ~/.local/share, ~/.cache, ~/.config). When
// TONARIC_HOME is set, all three move under it: "$TONARIC_HOME/data", "/cache", "/config";
// a relative TONARIC_HOME is taken from the working folder of its first use, for good. The
// folders are created on first use.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"

namespace platform::files {

namespace fs = std::filesystem;

inline constexpr const char* kFileErrorDomain = "NSPOSIXErrorDomain";

// The app's folders, made when missing unless `create` is false (a client that only looks).
fs::path dataFolder(bool create = true);
fs::path cacheFolder();
fs::path configFolder();

// The whole file, or nothing with *error (errno as code, "path" in userInfo).
std::optional<std::string> readFile(const fs::path& path, Error* error = nullptr);

// Writes the bytes to a temporary file beside the target, flushes it to disk and renames it
// over the target, so readers see either the old or the new content, never a mix. Creates
// the parent folder when missing.
bool writeFileAtomically(const fs::path& path, std::string_view bytes, Error* error = nullptr);

// The same in steps, for content produced piece by piece. Nothing reaches `path` until
// commit(); a writer destroyed without commit() removes its temporary file.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(fs::path path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool write(std::string_view bytes);
    bool commit(Error* error = nullptr);
    const fs::path& temporaryPath() const { return tempPath_; }

private:
    fs::path path_;
    fs::path tempPath_;
    int fd_ = -1;
    int errno_ = 0;
};

// Extended attributes, always in the "user." namespace ("x" and "user.x" are the same).
bool setExtendedAttribute(const fs::path& path, std::string_view name, std::string_view value,
                          Error* error = nullptr);
std::optional<std::string> extendedAttribute(const fs::path& path, std::string_view name);
bool removeExtendedAttribute(const fs::path& path, std::string_view name);

// Bytes available to this user on the volume holding the path; nothing when unknown.
std::optional<std::uint64_t> freeSpace(const fs::path& path);
std::optional<std::uint64_t> totalSpace(const fs::path& path);

// An error of the file domain from errno.
Error posixError(int code, const fs::path& path);

}  // namespace platform::files
