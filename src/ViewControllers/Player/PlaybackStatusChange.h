#pragma once
// The playback status an observed "status" change carries: players publish it as their status
// type, some as a plain number.
//
// Threads: any (a pure function).

#include <optional>

#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "platform/foundation/Observable.h"

namespace tonaric {

inline std::optional<int> playbackStatusOf(const platform::ObservedChange& change) {
    if (auto status = change.value<AudioPlaybackStatus>()) return static_cast<int>(*status);
    if (auto status = change.value<int>()) return *status;
    return std::nullopt;
}

}  // namespace tonaric
