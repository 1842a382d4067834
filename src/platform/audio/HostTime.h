#pragma once
#include <chrono>

namespace platform::audio {
// Host time in seconds on the monotonic clock; render stamps and the audio library share it.
inline double hostTimeNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace platform::audio
