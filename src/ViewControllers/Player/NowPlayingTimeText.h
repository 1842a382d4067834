#pragma once
// The texts of times on the now-playing screen: the clock form of the time row and the
// slider's bubble ("1:02:05"), the skip buttons' titles ("+30s") and the spelled-out
// durations VoiceOver reads ("1 hour, 2 minutes").
//
// Threads: any (pure functions).

#include <cstdint>
#include <string>

namespace tonaric::nowplaying {

// "m:ss" below an hour, "h:mm:ss" from an hour on; "0:00" for nothing played. Negative
// seconds count as 0.
std::string clockText(std::int64_t seconds);

// The bubble over the progress slider: the second nearest to value x duration.
std::string bubbleText(double sliderValue, std::int64_t durationSeconds);

// Which units a spelled-out duration names.
enum class SpelledUnits { HoursMinutes, MinutesSeconds, HoursMinutesSeconds };
// The full-style spelling: "1 hour, 2 minutes", "3 minutes, 5 seconds"; units that are 0 are
// left out, and a duration with every unit 0 names its smallest unit ("0 seconds").
std::string spelledDuration(double seconds, SpelledUnits units);
// The screen's spelled durations: hours and minutes from 600 s on, else minutes and seconds.
std::string formattedDuration(double seconds);

// "+30s" and "-15s".
std::string forwardSkipTitle(std::int64_t seconds);
std::string backwardSkipTitle(std::int64_t seconds);

}  // namespace tonaric::nowplaying
