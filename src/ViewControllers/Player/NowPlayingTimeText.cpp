/*
 * Turns counts of seconds into the strings the player shows or has read aloud. The clock form and
 * the spelled form are separate paths: bubbleText() rounds to a whole second and hands it to
 * clockText(), while formattedDuration() picks the units and leaves the spelling to
 * spelledDuration(). Nothing is kept between calls.
 */
#include "ViewControllers/Player/NowPlayingTimeText.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace tonaric::nowplaying {

std::string clockText(std::int64_t seconds) {
    const auto s = static_cast<unsigned long>(seconds < 0 ? 0 : seconds);
    char buffer[48];
    if (s < 3600)
        std::snprintf(buffer, sizeof buffer, "%lu:%02lu", s / 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lu:%02lu:%02lu", s / 3600, (s / 60) % 60, s % 60);
    return buffer;
}

std::string bubbleText(double sliderValue, std::int64_t durationSeconds) {
    // The cast cuts the fraction off, so adding 0.5 first rounds to the nearest second: 0.5 of 201
    // s is 100.5, becomes 101 and reads "1:41".
    const double seconds = sliderValue * static_cast<double>(durationSeconds) + 0.5;
    return clockText(static_cast<std::int64_t>(seconds));
}

std::string spelledDuration(double seconds, SpelledUnits units) {
    const auto total = static_cast<std::int64_t>(seconds < 0 ? 0 : seconds);
    struct Unit {
        const char *one, *many;
        std::int64_t value;
    };
    std::vector<Unit> named;
    const bool hours = units != SpelledUnits::MinutesSeconds;
    const bool secs = units != SpelledUnits::HoursMinutes;
    if (hours) named.push_back({"hour", "hours", total / 3600});
    // Without an hour unit the minutes keep the whole count: 3700 s gives 61 minutes and 40
    // seconds.
    named.push_back({"minute", "minutes", hours ? (total / 60) % 60 : total / 60});
    if (secs) named.push_back({"second", "seconds", total % 60});
    std::string out;
    for (const auto& u : named) {
        if (u.value == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(u.value) + " " + (u.value == 1 ? u.one : u.many);
    }
    // The minutes are pushed in every case, so back() has an element to name.
    if (out.empty()) out = std::string("0 ") + named.back().many;
    return out;
}

std::string formattedDuration(double seconds) {
    return spelledDuration(seconds, seconds >= 600 ? SpelledUnits::HoursMinutes : SpelledUnits::MinutesSeconds);
}

std::string forwardSkipTitle(std::int64_t seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "+%llds", static_cast<long long>(seconds));
    return buffer;
}

std::string backwardSkipTitle(std::int64_t seconds) {
    char buffer[32];
    // The minus is part of the format, so 15, not -15, gives "-15s".
    std::snprintf(buffer, sizeof buffer, "-%llds", static_cast<long long>(seconds));
    return buffer;
}

}  // namespace tonaric::nowplaying
