#include "ViewControllers/Downloads/DownloadStatusText.h"

#include <cmath>
#include <cstdio>

#include "Downloading/Download.h"
#include "ViewControllers/Settings/GeneralSettingsTexts.h"

namespace tonaric {

namespace {
// Below half a percent a running download has shown nothing worth counting yet.
constexpr float kStartingBelow = 0.005f;
}  // namespace

std::string downloadRateText(double rate) {
    char buffer[32];
    if (!(rate > 0)) return "?";
    if (rate >= 2)
        std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(std::trunc(std::min(rate, 1e9))));
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", rate);
    return buffer;
}

std::optional<std::string> downloadStatusText(const DownloadProgressFacts& f) {
    switch (static_cast<DownloadStatus>(f.status)) {
        case DownloadStatus::Unknown:
        case DownloadStatus::Pending: return "Pending";
        case DownloadStatus::Paused: return "Paused";
        case DownloadStatus::Active:
            if (f.completion < kStartingBelow) return "Starting";
            return byteCountText(f.received) + " / " + byteCountText(f.expected) + " (" + downloadRateText(f.rate) + "x)";
        case DownloadStatus::Cancelled: return "Cancelled";
        case DownloadStatus::Failed: return "Failed";
        case DownloadStatus::Finished: return "Finished";
    }
    return std::nullopt;
}

bool downloadProgressHidden(const DownloadProgressFacts& f) {
    return f.status != static_cast<std::int32_t>(DownloadStatus::Active) && !(f.completion > 0);
}

}  // namespace tonaric
