#pragma once
// The list titles and messages are formats keyed by their English text with one "%@" for a
// name; this fills it (the first "%@" only; a format without one is returned as it is).
//
// Threads: any.

#include <string>

namespace tonaric {

inline std::string fillFormat(std::string format, const std::string& value) {
    const auto at = format.find("%@");
    if (at != std::string::npos) format.replace(at, 2, value);
    return format;
}

}  // namespace tonaric
