#pragma once
// What a row of the download queue says about its download: the state, or while it runs the
// bytes received of the expected total and how fast it comes compared with playing it.
//
// Threads: any (pure functions).

#include <cstdint>
#include <optional>
#include <string>

namespace tonaric {

struct DownloadProgressFacts {
    std::int32_t status = 0;    // DownloadStatus; 0 without a download
    float completion = 0;       // 0 to 1
    std::int64_t received = 0;  // bytes so far
    std::int64_t expected = 0;  // bytes in all (negative while unknown)
    double rate = 0;            // seconds of audio received per second, averaged
};

// "3" for 3.7 (whole from 2 on), "0.7" below 2, "?" while there is no rate yet.
std::string downloadRateText(double rate);
// The row's text; nothing for a state it does not know.
std::optional<std::string> downloadStatusText(const DownloadProgressFacts& facts);
// The progress bar shows while the download runs or once something of it arrived.
bool downloadProgressHidden(const DownloadProgressFacts& facts);

}  // namespace tonaric
