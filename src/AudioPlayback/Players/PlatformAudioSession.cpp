/*
 * Hands the player's session requests to the shared platform session and turns its notifications
 * into two integer callbacks. The class keeps no state of its own: category, activation and buffer
 * duration belong to the shared session, and a registration belongs to the token given to the
 * caller. That one token ends both observations together.
 */
#include "AudioPlayback/Players/PlatformAudioSession.h"

#include <optional>
#include <utility>

#include "platform/audio/Session.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

namespace tonaric {

bool PlatformAudioSession::setPlaybackCategory() {
    // Success is judged by reading the category back afterwards, so a change the session did not
    // take comes out as false.
    platform::audio::Session::shared().setCategory(platform::audio::Session::Category::Playback, false, false, false);
    return platform::audio::Session::shared().state().category == platform::audio::Session::Category::Playback;
}

bool PlatformAudioSession::setActive(bool active) { return platform::audio::Session::shared().setActive(active); }

void PlatformAudioSession::setPreferredIoBufferDuration(double seconds) {
    platform::audio::Session::shared().setPreferredIoBufferDuration(seconds);
}

platform::ObserverToken PlatformAudioSession::observeNotifications(std::function<void(int)> onInterruption,
                                                                  std::function<void(int)> onRouteChange) {
    using platform::audio::Session;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Notifications without a usable value are ignored rather than read as 0 ("ended" or
    // "unknown reason"), which would act on something that did not happen.
    auto integer = [](const platform::Notification& n, const char* key) -> std::optional<std::int64_t> {
        return n.userInfo ? (*n.userInfo)[key].getInteger() : std::nullopt;
    };
    // The two registrations sit in a shared pair because the closure returned below has to keep
    // them alive after this function ends. Resetting both there lets the caller hold a single
    // token instead of two.
    auto both = std::make_shared<std::pair<platform::ObserverToken, platform::ObserverToken>>(
        center.addObserver(Session::kInterruptionNotification,
                           [onInterruption, integer](const platform::Notification& n) {
                               if (auto type = integer(n, Session::kInterruptionTypeKey))
                                   onInterruption(static_cast<int>(*type));
                           }),
        center.addObserver(Session::kRouteChangeNotification,
                           [onRouteChange, integer](const platform::Notification& n) {
                               if (auto reason = integer(n, Session::kRouteChangeReasonKey))
                                   onRouteChange(static_cast<int>(*reason));
                           }));
    return platform::ObserverToken([both] {
        both->first.reset();
        both->second.reset();
    });
}

}  // namespace tonaric
