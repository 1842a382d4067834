#include "platform/store/sqlite/LogBacklog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace platform::sqlite {

namespace {

// The index starts with two copies of its 48-byte header (a writer changes the second first:
// a read that finds them equal read a whole one), then the checkpoint record.
constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t kPageSizeAt = 14;        // u16; 1 stands for 65536
constexpr std::size_t kLastFrameAt = 16;       // u32, "mxFrame"
constexpr std::size_t kFramesMovedAt = 96;     // u32, "nBackfill"
constexpr std::size_t kFrameHeaderBytes = 24;

template <class T>
T read(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);  // the index is in the machine's own byte order
    return value;
}

}  // namespace

std::optional<std::uint64_t> logBytesNotInDatabase(const std::string& databasePath) {
    std::error_code ec;
    if (!std::filesystem::exists(databasePath + "-wal", ec) || std::filesystem::file_size(databasePath + "-wal", ec) == 0)
        return ec ? std::nullopt : std::optional<std::uint64_t>(0);
    const int fd = ::open((databasePath + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    unsigned char index[kFramesMovedAt + 4] = {};
    const ssize_t n = ::pread(fd, index, sizeof index, 0);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof index) || std::memcmp(index, index + kHeaderSize, kHeaderSize) != 0) return std::nullopt;
    const std::uint16_t storedPageSize = read<std::uint16_t>(index + kPageSizeAt);
    const std::uint64_t pageSize = storedPageSize == 1 ? 65536 : storedPageSize;
    const std::uint32_t lastFrame = read<std::uint32_t>(index + kLastFrameAt);
    const std::uint32_t moved = read<std::uint32_t>(index + kFramesMovedAt);
    if (pageSize < 512) return std::nullopt;  // no header written yet
    return static_cast<std::uint64_t>(lastFrame - std::min(moved, lastFrame)) * (pageSize + kFrameHeaderBytes);
}

}  // namespace platform::sqlite
