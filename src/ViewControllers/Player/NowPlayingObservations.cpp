// What the now-playing screen observes, and the handlers of changes that may come from another
// thread: the playback status, the played seconds and buffering continue on the main queue.
#include "ViewControllers/Player/NowPlayingViewController.h"

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/AudioOutputDevice/AudioRouteManager.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "ViewControllers/Player/PlaybackStatusChange.h"
#include "Logging/Log.h"
#include "ViewControllers/Player/NowPlayingDisplayModel.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

namespace {

constexpr double kBufferingRecheckSeconds = 0.2;

// Empty when the change carries no double; the played-seconds handler then asks the player itself.
std::optional<double> secondsOf(const platform::ObservedChange& change) {
    if (auto seconds = change.value<double>()) return *seconds;
    return std::nullopt;
}

}  // namespace

// Needs env_.state and scene_ in place, as both are used here without a check. Handlers capture
// the screen weakly, so the tokens kept in observations_ do not make the screen own itself.
void NowPlayingViewController::registerObservations() {
    using platform::ObserveOptions;
    using platform::ObservedChange;
    auto weak = weakSelf();
    // Runs a member on the screen while it lives.
    auto on = [weak](void (NowPlayingViewController::*member)()) {
        return [weak, member](const ObservedChange&) {
            if (auto self = weak.lock()) (self.get()->*member)();
        };
    };
    auto& tokens = observations_;
    auto& state = *env_.state;

    tokens.push_back(state.observe("audioPlayer", on(&NowPlayingViewController::onAudioPlayerChanged)));
    tokens.push_back(observe("player.playlist.current", ObserveOptions::Initial, on(&NowPlayingViewController::onCurrentItemChanged)));
    tokens.push_back(observe("player.playlist.next", ObserveOptions::Initial, on(&NowPlayingViewController::onNextItemChanged)));
    tokens.push_back(observe("player.audioPlaybackStatus", ObserveOptions::Initial | ObserveOptions::New,
                             [weak](const ObservedChange& change) {
                                 // The status is read from the change before the hop to the main
                                 // queue, so the handler gets the value that was reported, not
                                 // whatever the player says by the time the block runs.
                                 const auto status = playbackStatusOf(change);
                                 // The weak reference is locked only inside the queued block: the
                                 // screen may go away between the report and its turn on the main
                                 // queue.
                                 platform::DispatchQueue::main().async([weak, status] {
                                     if (auto self = weak.lock()) self->onPlaybackStatusChanged(status);
                                 });
                             }));
    // No value is passed along here. The handler asks the player when it runs, so it acts on the
    // current buffering state even if several reports queued up.
    tokens.push_back(observe("player.isBuffering", [weak](const ObservedChange&) {
        platform::DispatchQueue::main().async([weak] {
            if (auto self = weak.lock()) self->onBufferingStatusChanged();
        });
    }));
    // Like the status, the seconds are taken from the change first and handled on the main queue,
    // which is where the position and the views are touched.
    tokens.push_back(observe("player.currentItemPlayedSeconds", ObserveOptions::Initial | ObserveOptions::New,
                             [weak](const ObservedChange& change) {
                                 const auto seconds = secondsOf(change);
                                 platform::DispatchQueue::main().async([weak, seconds] {
                                     if (auto self = weak.lock()) self->onCurrentItemPlayedSecondsChanged(seconds);
                                 });
                             }));
    tokens.push_back(observe("player.streamInfo", ObserveOptions::Initial, on(&NowPlayingViewController::onStreamInfoChanged)));
    tokens.push_back(observe("player.streamTags", ObserveOptions::Initial,
                             on(&NowPlayingViewController::updateNowPlayingFromRadioStreamTags)));
    // Equalizer and playback rate changes use the navigation refresh, since NavigationInputs
    // carries both next to the previous and next state.
    tokens.push_back(observe("player.equalizer", on(&NowPlayingViewController::updatePlaylistNavigationUI)));
    tokens.push_back(observe("player.volume", on(&NowPlayingViewController::updateVolumeFromPlayer)));
    tokens.push_back(observe("player.muted", on(&NowPlayingViewController::updateVolumeUI)));
    tokens.push_back(observe("player.willCrossFadeNextTrack", on(&NowPlayingViewController::updateCrossfadeUI)));
    tokens.push_back(scene_->coverImageView->observe("image", on(&NowPlayingViewController::updateBlurredBackgroundImage)));
    for (const char* key : {"playerForwardSkipSeconds", "playerBackwardSkipSeconds"})
        tokens.push_back(state.observe(key, on(&NowPlayingViewController::updateSkipButtons)));
    tokens.push_back(state.observe("doubleTapToPlayPause", on(&NowPlayingViewController::updateGestureRecognizers)));
    tokens.push_back(state.tweaks()->observe("playerSwipeMode", on(&NowPlayingViewController::updateGestureRecognizers)));
    // Without a route manager these two observations are left out and the rest still register.
    if (auto routes = routeManager()) {
        tokens.push_back(routes->observe("availableAudioRoutes", [weak](const ObservedChange&) {
            if (auto self = weak.lock(); self && self->player())
                self->scene_->audioRouteButton->setTitle(self->playerRouteName());
        }));
        tokens.push_back(routes->observe("thisDeviceDescription.name", on(&NowPlayingViewController::updateAudioRouteButton)));
    }
    tokens.push_back(observe("player.replayGainEnabled", on(&NowPlayingViewController::updateReplayGainUI)));
    tokens.push_back(observe("player.playbackRate", on(&NowPlayingViewController::updatePlaylistNavigationUI)));
    tokens.push_back(state.observe("sleepTimerController.enabled", on(&NowPlayingViewController::updateSleepTimerUI)));
}

void NowPlayingViewController::onAudioPlayerChanged() {
    auto active = env_.state ? env_.state->audioPlayer() : nullptr;
    // A controlled player that is not an AudioPlayerBase gives null here and is treated like
    // having no player.
    auto base = std::dynamic_pointer_cast<AudioPlayerBase>(active ? active->controlledPlayer() : nullptr);
    // A report that names the same player stops here, so its observations are not set up again and
    // the controls are not rebuilt.
    if (base == player()) return;
    // The screen's player observations follow the new player and run for it now.
    setPlayer(base);
    updatePlayerControls();
    updateAudioRouteButton();
    auto& s = *scene_;
    // Exactly one of the two volume controls shows: the screen's own slider when the player
    // supports volume control, else the system volume view. With no player it is the system view.
    s.volumeSlider->setHidden(!(base && base->volumeControlSupported()));
    s.mpVolumeView->setHidden(!s.volumeSlider->isHidden());
    updateVolumeFromPlayer();
}

void NowPlayingViewController::onPlaybackStatusChanged(std::optional<int> status) {
    if (!status) return;
    // Status 1 is playing; any other status selects the button, which matches playSelected in the
    // navigation display.
    scene_->togglePlayingButton->setSelected(*status != 1);
    updateVolumeUI();
    // The time row and the radio title both depend on whether the player plays ("Streaming..." and
    // the stream's title), so a status change has to refresh both.
    updateProgressUI();
    updateNowPlayingFromRadioStreamTags();
    TN_LOG("playerUI", kLogInfo, "AudioPlaybackStatus => %s", nowplaying::playbackStatusName(*status).c_str());
}

void NowPlayingViewController::onBufferingStatusChanged() {
    auto p = player();
    // Each report takes a new number, which makes all earlier pending rechecks stale. Say
    // buffering starts (1), stops (2) and starts again after 0.15 s (3): the recheck from 1 fires
    // at 0.2 s, sees 3 and does nothing, so only the recheck from 3, at about 0.35 s, may start
    // the spinner.
    const std::uint64_t check = ++bufferingCheck_;
    // Stopping is immediate, and because the number has already moved on, a recheck still waiting
    // cannot start the spinner afterwards.
    if (!p || !p->isBuffering()) {
        scene_->bufferingIndicator->stopAnimating();
        return;
    }
    // Short stalls show nothing: the spinner starts only when it still buffers a moment later.
    auto weak = weakSelf();
    platform::DispatchQueue::main().after(platform::seconds(kBufferingRecheckSeconds), [weak, check] {
        auto self = weak.lock();
        if (!self || self->bufferingCheck_ != check) return;
        // The player is fetched again, as it may have been replaced or removed during the wait.
        auto again = self->player();
        if (again && again->isBuffering()) self->scene_->bufferingIndicator->startAnimating();
    });
}

void NowPlayingViewController::onCurrentItemPlayedSecondsChanged(std::optional<double> seconds) {
    auto p = player();
    // The reported value wins; without one the player's own position is used, and without a player
    // 0.
    const double played = seconds ? *seconds : (p ? p->currentItemPlayedSeconds() : 0.0);
    const auto whole = static_cast<std::int64_t>(played);
    const float caching = p ? p->cachingProgress() : 0.0f;
    const auto list = p ? p->playlist() : nullptr;
    // The second last shown is kept in currentItemPosition_, but the cached share last shown is
    // read back from its progress view, so that view's value takes part in deciding on a redraw.
    const auto step = nowplaying::playedSecondsStep(whole, currentItemPosition_, caching,
                                                    static_cast<float>(scene_->cachingProgressView->progress()),
                                                    list && list->repeat(), scene_->prevButton->isEnabled());
    if (!step.redraw) return;
    // Stored so that the next report compares with this second: after 12.2, a report of 12.9 also
    // gives 12 and redraws only if the cached share moved.
    currentItemPosition_ = whole;
    updateProgressUI();
    if (step.refreshNavigation) updatePlaylistNavigationUI();
}

}  // namespace tonaric
