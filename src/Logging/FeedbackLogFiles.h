#pragma once
// Which log files go with the feedback mail.

#include <cstdint>
#include <string>
#include <vector>

#include "Logging/RollingLogFiles.h"

namespace tonaric {

// `files` newest first. Both limits 0: every file. Otherwise walk from the newest, adding
// sizes; stop at the first file that brings the total to at least `maxTotalSize` (when not
// 0) or that is at least `maxAge` seconds old at `now` (when not 0). The files before it,
// but never fewer than one; all when nothing stops the walk. Paths, newest first.
std::vector<std::string> selectLogFilesForFeedback(const std::vector<LogFileInfo>& files, std::uint64_t maxTotalSize,
                                                   double maxAge, platform::Date now);

}  // namespace tonaric
