/*
 * Counts down listening time or waits for the current item to change, then pauses through the host
 * and switches itself off. Notifications from the followed player drive it: a new current item
 * ends the end-of-track mode, and a status change posts a step that starts or drops a one-second
 * repeating timer. Steps and ticks run later on the main run loop, so each checks the enabled flag
 * and the mode again before it acts.
 */
#include "Application/SleepTimerController.h"

#include <algorithm>

#include "Logging/Log.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

std::shared_ptr<SleepTimerController> SleepTimerController::create(Host host) {
    // Observing is a second step because the observers need shared_from_this, which has no owner
    // to return while the constructor runs.
    std::shared_ptr<SleepTimerController> controller(new SleepTimerController(std::move(host)));
    controller->observePlayerInformation();
    return controller;
}

SleepTimerController::~SleepTimerController() { stopTickTimer(); }

std::weak_ptr<SleepTimerController> SleepTimerController::weakSelf() {
    return std::static_pointer_cast<SleepTimerController>(shared_from_this());
}

void SleepTimerController::observePlayerInformation() { onAudioPlayerChanged(); }

void SleepTimerController::onAudioPlayerChanged() {
    auto active = host_.activePlayer ? host_.activePlayer() : nullptr;
    auto current = player_.lock();
    // Without a player both sides are null but no observers exist, so the code runs on; with the
    // same player observed already, nothing is set up twice.
    if (active == current && !playerObservers_.empty()) return;
    const bool switched = current != nullptr;
    player_ = active;
    playerObservers_.clear();
    if (active) {
        std::weak_ptr<SleepTimerController> weak = weakSelf();
        // Another player is another current item, and its own status.
        playerObservers_.push_back(active->observe("playlist.current", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->onCurrentItemChanged();
        }));
        playerObservers_.push_back(active->observe("audioPlaybackStatus", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->onPlaybackStatusChanged();
        }));
    }
    if (switched) onCurrentItemChanged();
    // The new player may be playing already and send no change, so its present status is looked at
    // once here.
    onPlaybackStatusChanged();
}

double SleepTimerController::remainingTime() const {
    if (!enabled_()) return 0;
    if (mode_ == SleepTimerModeCountdown) return std::max(0.0, countdownTime_);
    if (mode_ != SleepTimerModeEndOfTrack) return 0;
    auto player = player_.lock();
    auto list = player ? player->playlist() : nullptr;
    auto item = list ? list->current() : nullptr;
    if (!item) return 0;
    const double played = host_.currentItemPlayedSeconds ? host_.currentItemPlayedSeconds() : 0;
    return std::max(0.0, static_cast<double>(item->durationValue()) - played);
}

void SleepTimerController::startWithDuration(double seconds) {
    mode_ = SleepTimerModeCountdown;
    duration_ = countdownTime_ = seconds;
    enabled_.setIfChanged(true);
    // A player that already plays sends no status change, so the step that starts the ticks is
    // asked for here.
    onPlaybackStatusChanged();
    TN_LOG("sleeptimer", kLogInfo, "Started sleeptimer configured with duration %g", seconds);
}

void SleepTimerController::extendWithDuration(double seconds) {
    countdownTime_ += seconds;
    TN_LOG("sleeptimer", kLogInfo, "Sleeptimer extended with duration %g", seconds);
}

void SleepTimerController::startWithEndOfTrackTarget() {
    mode_ = SleepTimerModeEndOfTrack;
    enabled_.setIfChanged(true);
    // This mode waits for an item change and needs no ticks; a countdown that was running gives up
    // its timer.
    stopTickTimer();
    TN_LOG("sleeptimer", kLogInfo, "Started sleeptimer for end of track");
}

void SleepTimerController::cancel() {
    if (!enabled_()) return;
    enabled_.setIfChanged(false);
    stopTickTimer();
    TN_LOG("sleeptimer", kLogInfo, "Cancelled sleeptimer");
}

void SleepTimerController::stopPlayback() {
    if (host_.pause) host_.pause();
    enabled_.setIfChanged(false);
}

void SleepTimerController::onCurrentItemChanged() {
    if (!enabled_() || mode_ != SleepTimerModeEndOfTrack) return;
    TN_LOG("sleeptimer", kLogInfo, "Stopping playback because current track ended");
    stopPlayback();
}

void SleepTimerController::onPlaybackStatusChanged() {
    std::weak_ptr<SleepTimerController> weak = weakSelf();
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->playbackStatusStep();
    });
}

void SleepTimerController::playbackStatusStep() {
    if (!enabled_() || mode_ != SleepTimerModeCountdown) return;
    auto player = player_.lock();
    const auto status = player ? player->audioPlaybackStatus() : AudioPlaybackStatus::Stopped;
    if (status != AudioPlaybackStatus::Playing) {
        stopTickTimer();
        return;
    }
    // The old timer goes first, so a repeated Playing status cannot leave two timers that count
    // two seconds per second.
    stopTickTimer();
    std::weak_ptr<SleepTimerController> weak = weakSelf();
    timer_ = platform::Timer::scheduled(platform::seconds(1.0), true, [weak](platform::Timer&) {
        platform::RunLoop::main().post([weak] {
            if (auto self = weak.lock()) self->playbackTimerTick();
        });
    });
}

void SleepTimerController::playbackTimerTick() {
    // A tick posted before a cancel or a change of mode can still arrive; it must neither count
    // nor pause.
    if (!enabled_() || mode_ != SleepTimerModeCountdown) return;
    countdownTime_ -= 1;
    // With 2.5 seconds the ticks leave 1.5, 0.5 and -0.5, so playback pauses on the third.
    if (countdownTime_ > 0) return;
    TN_LOG("sleeptimer", kLogInfo, "Stopping playback because sleeptimer expired");
    stopPlayback();
}

void SleepTimerController::stopTickTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

}  // namespace tonaric
