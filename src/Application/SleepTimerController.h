#pragma once
// SleepTimerController: pauses playback after a chosen time of listening, or when the current
// track ends. The countdown runs only while the followed player plays, one second per second,
// and can be extended while it runs. The followed player is the app's active one; a switch of
// player counts as a change of the current track. "enabled" is observable.
//
// Threads: main thread only. Status changes and ticks are handled on a later turn of the
// main run loop, never inside the notifying call.

#include <functional>
#include <memory>
#include <vector>

#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/Timer.h"

namespace tonaric {

enum SleepTimerMode : unsigned { SleepTimerModeCountdown = 0, SleepTimerModeEndOfTrack = 1 };

class SleepTimerController : public platform::Observable {
public:
    // What the timer needs of the app: the active player, its current item's played seconds,
    // and the pause verb.
    struct Host {
        std::function<std::shared_ptr<ControlledPlayer>()> activePlayer;
        std::function<double()> currentItemPlayedSeconds;
        std::function<void()> pause;
    };

    static std::shared_ptr<SleepTimerController> create(Host host);
    ~SleepTimerController();

    bool enabled() const { return enabled_(); }
    SleepTimerMode sleepTimerMode() const { return mode_; }
    double duration() const { return duration_; }
    double countdownTime() const { return countdownTime_; }
    std::shared_ptr<ControlledPlayer> player() const { return player_.lock(); }
    // Seconds until the timer fires: the countdown left, or what is left of the current item.
    double remainingTime() const;
    // Whether a tick timer is held (one at most).
    bool hasTickTimer() const { return timer_ && timer_->isValid(); }

    void startWithDuration(double seconds);
    void extendWithDuration(double seconds);
    void startWithEndOfTrackTarget();
    void cancel();
    void stopPlayback();

    // The app's active player changed.
    void onAudioPlayerChanged();

private:
    explicit SleepTimerController(Host host) : host_(std::move(host)) {}
    void observePlayerInformation();
    void onCurrentItemChanged();
    void onPlaybackStatusChanged();
    void playbackStatusStep();
    void playbackTimerTick();
    void stopTickTimer();
    std::weak_ptr<SleepTimerController> weakSelf();

    Host host_;
    platform::Observed<bool> enabled_{this, "enabled", false};
    SleepTimerMode mode_ = SleepTimerModeCountdown;
    double duration_ = 0;
    double countdownTime_ = 0;
    std::weak_ptr<ControlledPlayer> player_;
    std::shared_ptr<platform::Timer> timer_;
    std::vector<platform::ObserverToken> playerObservers_;
};

}  // namespace tonaric
