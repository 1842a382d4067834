#pragma once
// Log files in one folder that roll over by size and age and are pruned by count.
//
// A new file is started before a line that would take the current file past the maximum
// size, and before the first line written once the current file is `rollingFrequency`
// seconds old. After a new file starts, the oldest files beyond `maximumNumberOfLogFiles`
// are deleted. Files are named "tonaric <yyyy-MM-dd--HH-mm-ss-SSS>[ n].log" after the moment
// they started (UTC), which is also how they are ordered; a restart continues the newest file
// while it is neither full nor too old.
//
// Threads: not synchronised; the logger uses it from its writer thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Date.h"

namespace tonaric {

struct LogFileInfo {
    std::filesystem::path path;
    platform::Date created;
    std::uint64_t size = 0;
};

class RollingLogFiles {
public:
    using TimeSource = std::function<platform::Date()>;

    RollingLogFiles(std::filesystem::path folder, TimeSource now);
    ~RollingLogFiles();

    std::uint64_t maximumFileSize = 1024 * 1024;
    double rollingFrequency = 86400;
    std::size_t maximumNumberOfLogFiles = 7;

    // Appends the text to the current file (starting one when needed). False when the file
    // cannot be written; logging then goes on without it.
    bool write(std::string_view text);
    // Starts a new file at the next write.
    void rollNow();

    // The files of the folder, newest first.
    std::vector<LogFileInfo> sortedLogFileInfos() const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    bool openNewFile(platform::Date now);
    bool reopenNewest(platform::Date now);
    void prune();
    void closeCurrent();

    std::filesystem::path folder_;
    TimeSource now_;
    int fd_ = -1;
    std::filesystem::path currentPath_;
    platform::Date currentCreated_;
    std::uint64_t currentSize_ = 0;
    bool triedReopen_ = false;
};

// Parses "tonaric <stamp>[ n].log"; nothing for other names.
std::optional<std::pair<platform::Date, int>> parseLogFileName(std::string_view name);

}  // namespace tonaric
