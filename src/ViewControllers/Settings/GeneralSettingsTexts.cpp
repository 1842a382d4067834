/*
 * Turns settings values and cache-clearing progress into the short English texts of the settings
 * rows. Numbers pass through small helpers that drop needless zeros or group digits, while the
 * summaries map switches and numeric modes to fixed words. Nothing is remembered between calls.
 */
#include "ViewControllers/Settings/GeneralSettingsTexts.h"

#include "Cache/CacheClearing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"

namespace tonaric {

namespace {
// The number with at most `digits` fraction digits, trailing zeros dropped.
std::string trimmedNumber(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    std::string text = buffer;
    // Without this test a number printed with no fraction digits would lose real zeros: "500"
    // would become "5". With a point present, "2.00" shrinks to "2." and then to "2".
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}
}  // namespace

std::string byteCountText(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const std::string sign = bytes < 0 ? "-" : "";
    // The magnitude as unsigned, so the smallest 64-bit number has one too.
    const std::uint64_t magnitude = bytes < 0 ? std::uint64_t(0) - static_cast<std::uint64_t>(bytes) : static_cast<std::uint64_t>(bytes);
    if (magnitude < 1000) return sign + std::to_string(magnitude) + (magnitude == 1 ? " byte" : " bytes");
    // The digit counts drive both the rounding test in the loop and the final printing, so the two
    // agree on when a unit is full.
    static const struct {
        const char* unit;
        int digits;
    } kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    double value = static_cast<double>(magnitude) / 1000.0;
    // 999,950 bytes start as 999.95 KB, which rounds to 1000 at no fraction digits, so one more
    // division gives 0.99995 and the text "1 MB"; 999,499 bytes stay "999 KB".
    std::size_t unit = 0;
    // A value that rounds up to 1000 of one unit reads as 1 of the next.
    while (unit + 1 < std::size(kUnits) && std::round(value * std::pow(10, kUnits[unit].digits)) / std::pow(10, kUnits[unit].digits) >= 1000) {
        value /= 1000.0;
        ++unit;
    }
    return sign + trimmedNumber(value, kUnits[unit].digits) + " " + kUnits[unit].unit;
}

namespace {

// 20000 gives "20,000".
std::string countText(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the number of digits left is a multiple of three: for 20000 that
        // is index 2, with three left. The test on i keeps 100000 from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string filesText(std::uint64_t n) { return countText(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string cacheClearingText(const ClearProgress& p) {
    if (!p.done)
        return p.totalFiles == 0 ? "Deleting the old files…"
                                 : "Deleting the old files: " + countText(p.deletedFiles) + " of " + countText(p.totalFiles) + " done";
    std::string text = "Deleted " + filesText(p.deletedFiles) + " (" + byteCountText(static_cast<std::int64_t>(p.deletedBytes)) + ")";
    // Beside failed files the problem is given as their reason; the next line handles a problem
    // reported without any failed file.
    if (p.failedFiles > 0) return text + "; " + filesText(p.failedFiles) + " could not be deleted (" + p.problem + ")";
    if (!p.problem.empty()) return text + "; " + p.problem;
    return text + ".";
}

std::string sampleRateText(std::uint64_t hertz) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, hertz % 1000 == 0 ? "%.0f kHz" : "%.1f kHz", static_cast<double>(hertz) / 1000.0);
    return buffer;
}

std::string bitRateLimitText(std::uint64_t kbps) {
    if (kbps == 0) return "Unlimited";
    // 0 and 1 are markers, not rates, so both are caught before the number is printed.
    if (kbps == 1) return "Server defined";
    return std::to_string(kbps) + " kbps";
}

std::string crossfadeSummary(const ApplicationState& state, const UITweaks& tweaks) {
    if (!state.playerCrossFadeEnabled()) return "Off";
    // The criterion counts only while crossfade is enabled; a value outside 0 to 2 reads as "Off"
    // as well.
    switch (tweaks.crossfadeCriteria()) {
        case 0: return "Always";
        case 1: return "Shuffle";
        case 2: return "Auto";
        default: return "Off";
    }
}

std::string replayGainSummary(const UITweaks& tweaks) { return tweaks.replayGainEnabled() ? "On" : "Off"; }

std::string bookmarksSummary(const UITweaks& tweaks) {
    // Automatic bookmarking wins when both switches are on.
    if (tweaks.autoBookmarking()) return "Auto";
    return tweaks.manualBookmarking() ? "Manual" : "Off";
}

std::string upgradeCachedAudioSummary(const UITweaks& tweaks) {
    switch (tweaks.cachedAudioUpgradeStrategy()) {
        case 0: return "max only";
        case 1: return "higher";
        case 2: return "never";
        // An unknown strategy gives an empty summary.
        default: return "";
    }
}

std::string backgroundDownloadsSummary(const UITweaks& tweaks) {
    switch (tweaks.backgroundDownloadMode()) {
        case 0: return "WiFi only";
        case 1: return "WiFi+cell";
        default: return "";
    }
}

}  // namespace tonaric
