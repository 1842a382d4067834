#pragma once
// AudioPlayerErrorHandler: turns the errors players report into error toasts and skips.
//
// In the background a failing item is skipped at once, but each item of a list only once for
// as long as nothing has started playing since: when every item of the list has failed that
// way, playback stops with one error instead of going round the list for ever.
//
// Threads: main thread; toast dismissals arrive there too.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <string>

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "platform/store/ObjectID.h"

namespace tonaric {

class AudioPlayerErrorHandler {
public:
    // Passed as the toast duration: the standard duration of error toasts.
    static constexpr double kStandardErrorToastSeconds = 0;
    static constexpr double kDisconnectedToastSeconds = 3.0;

    using Localizer = std::function<std::string(const std::string&)>;

    // `isInBackground` answers whether the app is in the background now; `localize` looks a
    // text up by its English form (the text itself when absent).
    AudioPlayerErrorHandler(PlayerToastPresenter* toasts, std::function<bool()> isInBackground,
                            Localizer localize = nullptr);

    void audioPlayerReportedError(AudioPlayerBase& player, const AudioPlayerError& error);
    std::string nameForAudioPlayer(const AudioPlayerBase& player) const;

private:
    std::string L(const std::string& english) const { return localize_ ? localize_(english) : english; }
    static void skip(AudioPlayerBase& player);
    void skipInBackground(AudioPlayerBase& player, const PlayerItem& failed);

    PlayerToastPresenter* toasts_;
    std::function<bool()> isInBackground_;
    Localizer localize_;
    // Items skipped in the background since the list was set or an item last started.
    const BasePlaylist* failedList_ = nullptr;
    std::uint64_t failedStartCount_ = 0;
    std::unordered_set<platform::ObjectID> failedItems_;
};

}  // namespace tonaric
