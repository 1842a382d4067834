#pragma once
// Internet radio plays only on this device: the radio lists empty themselves and say why while
// another player (Google Cast, the server's jukebox) is active, and fill again when the local
// player returns. This follows the application state's active player for a list.
//
// Threads: main thread only (the state changes players there).

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class ApplicationState;

inline constexpr const char* kOnlyOnDeviceMessage = "Only available for on-device playback";

class RadioAvailability {
public:
    // Whether the state's active player is this device's (no state: it is).
    static bool availableForCurrentAudioPlayer(const std::shared_ptr<ApplicationState>& state);
    // Calls `changed` on every change of the state's active player, until destroyed.
    void observe(const std::shared_ptr<ApplicationState>& state, std::function<void()> changed);

private:
    platform::ObserverToken token_;
};

}  // namespace tonaric
