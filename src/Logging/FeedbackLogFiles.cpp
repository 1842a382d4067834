/*
 * Picks the newest run of log files that fits a size and an age limit, given a list already sorted
 * newest first.
 */
#include "Logging/FeedbackLogFiles.h"

namespace tonaric {

std::vector<std::string> selectLogFilesForFeedback(const std::vector<LogFileInfo>& files, std::uint64_t maxTotalSize,
                                                   double maxAge, platform::Date now) {
    std::vector<std::string> out;
    if (files.empty()) return out;
    if (maxTotalSize == 0 && maxAge == 0) {
        for (const auto& f : files) out.push_back(f.path.string());
        return out;
    }
    std::uint64_t total = 0;
    for (const auto& f : files) {
        total += f.size;
        // The file that reaches the limit stays out: with a limit of 100 and sizes 60, 30 and 10,
        // the third makes 100 and ends the walk.
        bool full = maxTotalSize != 0 && total >= maxTotalSize;
        bool old = maxAge != 0 && now.timeIntervalSince(f.created) >= maxAge;
        if (full || old) break;
        out.push_back(f.path.string());
    }
    if (out.empty()) out.push_back(files.front().path.string());
    return out;
}

}  // namespace tonaric
