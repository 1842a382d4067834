// What the now-playing screen's controls and cover gestures do. Each action changes the
// player or a setting and lets the observations redraw; it refreshes a part itself only where
// the change is not observed.
#include "ViewControllers/Player/NowPlayingViewController.h"

#include <cmath>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/StarringController.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "ViewControllers/Player/NowPlayingDisplayModel.h"
#include "ViewControllers/Player/NowPlayingTimeText.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/ui/Animation.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kErrorToastSeconds = 3.0;
constexpr double kRateLockSeconds = 1.0;
constexpr double kGestureFadeSeconds = 0.6;
constexpr std::uint64_t kRandomTrackCount = 50;
}  // namespace

// Each row pairs a button with the method it runs. The handlers hold the controller weakly: it
// holds the scene and the scene holds the buttons, so a strong pointer would close a ring and keep
// them all alive. A tap after the controller is gone does nothing.
void NowPlayingViewController::wireActions() {
    auto weak = weakSelf();
    auto tap = [weak](void (NowPlayingViewController::*member)()) {
        return [weak, member](ui::Control&, unsigned) {
            if (auto self = weak.lock()) (self.get()->*member)();
        };
    };
    auto& s = *scene_;
    const std::pair<std::shared_ptr<PlayerButton>, void (NowPlayingViewController::*)()> buttons[] = {
        {s.togglePlayingButton, &NowPlayingViewController::togglePlaying},
        {s.nextButton, &NowPlayingViewController::playNext},
        {s.prevButton, &NowPlayingViewController::playPrev},
        {s.skipBackButton, &NowPlayingViewController::skipBackwards},
        {s.skipForwardButton, &NowPlayingViewController::skipForwards},
        {s.playbackRateButton, &NowPlayingViewController::playbackRateButtonClicked},
        {s.replayGainButton, &NowPlayingViewController::replayGainButtonClicked},
        {s.repeatToggleButton, &NowPlayingViewController::repeatButtonClicked},
        {s.shuffleToggleButton, &NowPlayingViewController::shuffleButtonClicked},
        {s.gaplessCrossfadeToggleButton, &NowPlayingViewController::gaplessCrossfadeButtonClicked},
        {s.queueButton, &NowPlayingViewController::queueButtonClicked},
        {s.aboutButton, &NowPlayingViewController::infoButtonClicked},
        {s.starringButton, &NowPlayingViewController::toggleStarringOfPlayingTrack},
        {s.equalizerButton, &NowPlayingViewController::equalizerButtonClicked},
        {s.contexMenuButton, &NowPlayingViewController::contextMenuButtonClicked},
        {s.audioRouteButton, &NowPlayingViewController::audioRouteButtonClicked},
        {s.sleepTimerButton, &NowPlayingViewController::onSleepTimerTapped},
    };
    for (const auto& [button, member] : buttons) button->addAction(ui::kControlEventTouchUpInside, tap(member));
    s.volumeSlider->addAction(ui::kControlEventValueChanged, tap(&NowPlayingViewController::onVolumeValueChanged));
    // Dragging this slider redraws the progress display and no more; the seek waits for
    // sliderDidEndTracking.
    s.progressSlider->addAction(ui::kControlEventValueChanged, tap(&NowPlayingViewController::updateProgressUI));
}

// One adapter is for handlers that take no argument, the other passes the recognizer on.
// updateGestureRecognizers uses the members made here without testing them, so it must run later.
void NowPlayingViewController::setUpRecognizers() {
    auto weak = weakSelf();
    auto call = [weak](void (NowPlayingViewController::*member)()) {
        return [weak, member](ui::GestureRecognizer&) {
            if (auto self = weak.lock()) (self.get()->*member)();
        };
    };
    auto withRecognizer = [weak](void (NowPlayingViewController::*member)(ui::GestureRecognizer&)) {
        return [weak, member](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) (self.get()->*member)(recognizer);
        };
    };
    auto& s = *scene_;
    coverDoubleTap_ = std::make_shared<ui::TapGestureRecognizer>(call(&NowPlayingViewController::doubleTapOnImage));
    coverDoubleTap_->setNumberOfTapsRequired(2);
    // Shares the picture with the double tap. updateGestureRecognizers leaves just one of the two
    // enabled, so a single tap need not wait to see whether a second follows.
    coverSingleTap_ = std::make_shared<ui::TapGestureRecognizer>(call(&NowPlayingViewController::singleTapOnImage));
    coverSwipeLeft_ = std::make_shared<ui::SwipeGestureRecognizer>(call(&NowPlayingViewController::onCoverSwipeLeft));
    coverSwipeLeft_->setDirection(ui::kSwipeLeft);
    coverSwipeRight_ = std::make_shared<ui::SwipeGestureRecognizer>(call(&NowPlayingViewController::onCoverSwipeRight));
    coverSwipeRight_->setDirection(ui::kSwipeRight);
    coverLongPress_ = std::make_shared<ui::LongPressGestureRecognizer>(withRecognizer(&NowPlayingViewController::longPressOnImage));
    // On the picture itself: the buttons in the cover's corner are beside it, not in it, so
    // their taps never wait for the cover's double tap.
    s.coverImageView->setUserInteractionEnabled(true);
    for (const auto& r : std::initializer_list<std::shared_ptr<ui::GestureRecognizer>>{
             coverDoubleTap_, coverSingleTap_, coverSwipeLeft_, coverSwipeRight_, coverLongPress_})
        s.coverImageView->addGestureRecognizer(r);

    rateLongPress_ = std::make_shared<ui::LongPressGestureRecognizer>(withRecognizer(&NowPlayingViewController::resetPlaybackRate));
    rateLongPress_->setMinimumPressDuration(1.0);
    s.playbackRateButton->addGestureRecognizer(rateLongPress_);
    playLongPress_ =
        std::make_shared<ui::LongPressGestureRecognizer>(withRecognizer(&NowPlayingViewController::onLongPressTogglePlayingButton));
    s.togglePlayingButton->addGestureRecognizer(playLongPress_);
}

void NowPlayingViewController::updateGestureRecognizers() {
    // Without a state the double tap stays on and the swipes off.
    const bool doubleTap = !env_.state || env_.state->doubleTapToPlayPause();
    coverDoubleTap_->setEnabled(doubleTap);
    coverSingleTap_->setEnabled(!doubleTap);
    // Mode 1 alone turns the swipes on; with any other value both are off.
    const bool swipes = env_.state && env_.state->tweaks()->playerSwipeMode() == 1;
    coverSwipeLeft_->setEnabled(swipes);
    coverSwipeRight_->setEnabled(swipes);
}

// ---- transport

void NowPlayingViewController::togglePlaying() {
    // A player with nothing loaded is treated like no player: the press asks the state for 50
    // random tracks. With no state either, it does nothing.
    if (auto p = player(); p && currentItem()) {
        p->togglePlayPause();
    } else if (env_.state) {
        env_.state->loadPlaylistWithRandomtracks(kRandomTrackCount, true);
    }
}

void NowPlayingViewController::playNext() {
    if (auto p = player()) p->moveNext();
}

void NowPlayingViewController::playPrev() {
    // The navigation display has the played seconds among its inputs, so it is read again after
    // the step back.
    if (auto p = player()) p->playPrevious();
    updatePlaylistNavigationUI();
}

void NowPlayingViewController::skipBackwards() {
    auto p = player();
    if (!p || !env_.state) return;
    // The sign gives the direction: a backward setting of 15 becomes a relative seek of -15.0
    // seconds.
    p->seekRelative(-static_cast<double>(env_.state->playerBackwardSkipSeconds()), true);
    AppAnalytics::didUseTimeSkip();
}

void NowPlayingViewController::skipForwards() {
    auto p = player();
    if (!p || !env_.state) return;
    p->seekRelative(static_cast<double>(env_.state->playerForwardSkipSeconds()), true);
    AppAnalytics::didUseTimeSkip();
}

void NowPlayingViewController::sliderDidEndTracking(ValueBubbleSlider& slider) {
    // The slider's value is a fraction of the track, and currentItemPosition_ is in whole seconds.
    // With a duration of 240 and a position of 60, letting go at 0.25 gives 60 and is dropped,
    // while 0.26 gives 62.4 and seeks.
    const double target = static_cast<double>(currentItemDuration_) * slider.value();
    // A drag that ends about where it began is taken for a touch, not a seek.
    if (std::fabs(target - static_cast<double>(currentItemPosition_)) <= 1.0) return;
    if (auto p = player()) p->seekTo(target);
}

// Uses the same duration as the seek, so the bubble and the place the drag ends at agree.
std::string NowPlayingViewController::sliderStringForValue(ValueBubbleSlider&, double value) {
    return nowplaying::bubbleText(value, currentItemDuration_);
}

// ---- the playback rate

void NowPlayingViewController::showNotSupported(const std::string& title, const std::string& subtitle) {
    if (auto t = toasts()) t->showErrorToast(title, subtitle, kErrorToastSeconds);
}

void NowPlayingViewController::playbackRateButtonClicked() {
    // A tap that still arrives while lockPlaybackRateControls has the button disabled is dropped.
    if (!scene_->playbackRateButton->isEnabled()) return;
    auto p = player();
    auto current = currentItem();
    // There are two refusals with different messages: here the player has no variable rate at all,
    // below it has one but not for what is playing.
    if (!p || !p->variablePlaybackRateSupported()) {
        showNotSupported("Variable Playback Rate");
        return;
    }
    if (p->canChangePlaybackRate() && !(current && current->isRadioStation())) {
        // The next rate follows from the player's present rate, not from the stored setting. The
        // result is written to the setting; the player is not told from here.
        env_.state->setPlayerPlaybackRate(nowplaying::nextPlaybackRate(p->playbackRate()));
    } else {
        showNotSupported("Variable Playback Rate", "Not supported for live streams");
    }
    updatePlaylistNavigationUI();
}

// Switches between normal speed and the last used one: at 1.5 a press goes to 1, and a later press
// goes back to the rate the state kept as last used. Going back needs the same support checks as a
// tap, while going to 1 needs none.
void NowPlayingViewController::resetPlaybackRate(ui::GestureRecognizer& recognizer) {
    auto p = player();
    auto current = currentItem();
    // A call that finds the recognizer disabled changes no rate, but still goes through the lock
    // at the end.
    if (recognizer.isEnabled() && p && env_.state) {
        if (nowplaying::isOtherThanNormalRate(p->playbackRate())) {
            env_.state->setPlayerPlaybackRate(1.0f);
            updatePlaylistNavigationUI();
            if (auto t = toasts()) t->showMiniMessage("Playing at 1x");
            ui::Haptics::play(ui::HapticKind::Selection);
        } else {
            const float last = env_.state->playerPlaybackRateLastUsed();
            if (nowplaying::isOtherThanNormalRate(last) && p->variablePlaybackRateSupported() && p->canChangePlaybackRate() &&
                !(current && current->isRadioStation())) {
                env_.state->setPlayerPlaybackRate(last);
                updatePlaylistNavigationUI();
                // Read from the player after the change, so the message gives the rate it reports
                // rather than the one asked for.
                if (auto t = toasts()) t->showMiniMessage(nowplaying::playingAtRateMessage(p->playbackRate()));
                ui::Haptics::play(ui::HapticKind::Selection);
            }
        }
    }
    lockPlaybackRateControls();
}

// One press acts once: the button and its long press rest for a second.
void NowPlayingViewController::lockPlaybackRateControls() {
    scene_->playbackRateButton->setEnabled(false);
    rateLongPress_->setEnabled(false);
    // The delayed block may run after the screen is gone, so it must not keep the controller
    // alive.
    auto weak = weakSelf();
    platform::DispatchQueue::main().after(platform::seconds(kRateLockSeconds), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->scene_->playbackRateButton->setEnabled(true);
        self->rateLongPress_->setEnabled(true);
    });
}

// ---- settings

void NowPlayingViewController::showMiniMessage(const std::string& title, bool value) {
    if (auto t = toasts()) t->showMiniMessage(nowplaying::settingMessage(title, value));
}

void NowPlayingViewController::replayGainButtonClicked() {
    auto p = player();
    if (!p || !p->replayGainSupported()) {
        showNotSupported("Replay Gain");
        return;
    }
    // Inverts what the player reports rather than the stored setting. The message then asks the
    // player again, so it tells the result and not the wish.
    env_.state->tweaks()->setReplayGainEnabled(!p->replayGainEnabled());
    showMiniMessage("Replay Gain", p->replayGainEnabled());
}

void NowPlayingViewController::repeatButtonClicked() {
    env_.state->togglePlayerRepeat();
    updatePlaylistNavigationUI();
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    // Read from the playlist after the toggle, so the message has the new value. Without a player
    // or a playlist it is given false.
    showMiniMessage("Repeat", list && list->repeat());
}

void NowPlayingViewController::shuffleButtonClicked() {
    env_.state->togglePlayerShuffle();
    updatePlaylistNavigationUI();
    auto p = player();
    auto list = p ? p->playlist() : nullptr;
    showMiniMessage("Shuffle", list && list->random());
}

void NowPlayingViewController::gaplessCrossfadeButtonClicked() {
    auto p = player();
    if (!p || !p->crossFadeSupported()) {
        showNotSupported("Crossfade");
        return;
    }
    env_.state->togglePlayerCrossfade();
    updatePlaylistNavigationUI();
    // Crossfade itself is not observed: a change that leaves the next transition as it was
    // tells nobody.
    updateCrossfadeUI();
    showMiniMessage("Crossfade", p->crossFade());
}

void NowPlayingViewController::queueButtonClicked() {
    if (auto d = delegate_.lock()) d->queueButtonClicked();
}

void NowPlayingViewController::infoButtonClicked() {
    if (auto d = delegate_.lock()) d->infoButtonClicked();
}

void NowPlayingViewController::onVolumeValueChanged() {
    auto& slider = *scene_->volumeSlider;
    // A value set from the player must not come back as a volume change, so only a drag passes
    // here. updateVolumeFromPlayer skips its update during a drag, and so the two do not chase
    // each other.
    if (!slider.isTracking()) return;
    if (auto p = player()) p->setVolume(static_cast<float>(slider.value()));
}

void NowPlayingViewController::toggleStarringOfPlayingTrack() {
    auto current = currentItem();
    // This is null unless there is both a current item and a state, so the branches below use
    // current without testing it again. A StarringController toggles by itself; another kind is
    // told the opposite of the track's present state.
    auto starring = current && env_.state ? env_.state->starringController() : nullptr;
    if (auto controller = std::dynamic_pointer_cast<StarringController>(starring))
        controller->toggleStarring(current);
    else if (starring)
        starring->setStarring(!current->isStarred(), current);
    updateStarringButton();
}

// ---- cover gestures

void NowPlayingViewController::doubleTapOnImage() {
    auto p = player();
    // Read before togglePlaying, because the symbol shows what the tap is about to do: a playing
    // track gets the pause symbol.
    const bool playing = p && p->audioPlaybackStatus() == AudioPlaybackStatus::Playing;
    showGestureAnimation(playing ? "pause-circled" : "play-circled");
    togglePlaying();
}

void NowPlayingViewController::onCoverSwipeLeft() {
    showGestureAnimation("forward-circled");
    playNext();
}

void NowPlayingViewController::onCoverSwipeRight() {
    showGestureAnimation("back-circled");
    playPrev();
}

void NowPlayingViewController::showGestureAnimation(const std::string& imageName) {
    AppAnalytics::didUseGestureControl();
    auto image = scene_->skipAnimationImageView;
    image->setImageNamed(imageName, playerTintedImage(imageName, platform::graphics::Color::whiteColor()));
    // The last fade left the view hidden at alpha 0, so both are set again each time.
    image->setAlpha(0.9);
    image->setHidden(false);
    // The fade runs on the run loop's clock: the symbol stays up for its 0.6 s, then goes.
    ui::AnimationRecord fade;
    fade.duration = kGestureFadeSeconds;
    fade.detail = "alpha 0.9 -> 0";
    fade.viewId = image->dumpId();
    ui::Animation::record(fade);
    // Each gesture takes a new number, and a delayed block whose number is out of date does
    // nothing. If swipes at 0 and 0.3 seconds take 1 and 2, block 1 runs at 0.6, finds 2 and
    // leaves the symbol up, and block 2 hides it at 0.9. Without this the second symbol would
    // vanish after 0.3 seconds.
    const std::uint64_t generation = ++gestureFade_;
    auto weak = weakSelf();
    platform::DispatchQueue::main().after(platform::seconds(kGestureFadeSeconds), [weak, generation] {
        auto self = weak.lock();
        if (!self || self->gestureFade_ != generation) return;
        self->scene_->skipAnimationImageView->setAlpha(0);
        self->scene_->skipAnimationImageView->setHidden(true);
    });
}

}  // namespace tonaric
