#pragma once
// The local player as the application state holds it: the player of this device over the
// audio engine and the source factory, seen through the application's player and sound-setting
// interfaces. It keeps the services it hands the player by pointer (scrobbler, bookmarker,
// now-playing bridge), so a server switch that drops one never leaves the player with a
// dangling pointer.
//
// Also the two small adapters the local player needs from the application: its now-playing
// pushes go to the shared now-playing controller, and its error toasts to the app's toasts.
//
// Threads: main thread.

#include <memory>

#include "Application/ApplicationServices.h"
#include "AudioPlayback/NowPlaying/NowPlayingController.h"
#include "AudioPlayback/Players/IosAudioPlayer.h"

namespace tonaric {

// Passes a player's now-playing pushes to the now-playing controller.
class NowPlayingBridge final : public PlayerNowPlayingTarget {
public:
    explicit NowPlayingBridge(std::shared_ptr<NowPlayingController> controller) : controller_(std::move(controller)) {}
    void updateFromAudioPlayer(AudioPlayerBase& player, const PlayerItem& item, double progress, bool isPlaying) override;
    const std::shared_ptr<NowPlayingController>& controller() const { return controller_; }

private:
    std::shared_ptr<NowPlayingController> controller_;
};

// The player's error toasts through the app's toasts; the toast's end is its time on screen
// (at least half a second).
class PlayerToasts final : public PlayerToastPresenter {
public:
    explicit PlayerToasts(std::weak_ptr<ToastPresenter> toasts) : toasts_(std::move(toasts)) {}
    void showErrorToast(const std::string& title, const std::string& subtitle, double seconds,
                        std::function<void()> onDismiss) override;

private:
    std::weak_ptr<ToastPresenter> toasts_;
};

class LocalAudioPlayer final : public AudioPlayerTarget, public LocalPlayerSoundSettings {
public:
    explicit LocalAudioPlayer(std::shared_ptr<IosAudioPlayer> player) : player_(std::move(player)) {}
    ~LocalAudioPlayer() override;

    const std::shared_ptr<IosAudioPlayer>& player() const { return player_; }

    // AudioPlayerTarget
    int category() const override { return 1; }
    bool isPlaying() const override { return player_->isPlaying(); }
    void setPlayedSecondsUpdateInterval(double seconds) override {
        player_->setCurrentItemPlayedSecondsUpdateInterval(static_cast<float>(seconds));
    }
    void clearPlaylist() override { player_->setPlaylist(nullptr); }
    void stop() override { player_->stop(); }
    std::shared_ptr<ControlledPlayer> controlledPlayer() const override { return player_; }
    void setScrobbler(const std::shared_ptr<PlayerScrobbler>& s) override;
    void setBookmarker(const std::shared_ptr<PlayerBookmarker>& b) override;
    void setEqualizer(const std::shared_ptr<Equalizer>& preset) override { player_->setEqualizer(preset); }
    std::shared_ptr<Equalizer> equalizer() const override { return player_->equalizer(); }

    // PlayerSettingsTarget
    bool crossFadeSupported() const override { return player_->crossFadeSupported(); }
    bool crossFade() const override { return player_->crossFade(); }
    void setCrossFade(bool on) override { player_->setCrossFade(on); }
    void setCrossFadeDuration(double seconds) override { player_->setCrossFadeDuration(seconds); }
    void setPlaybackRate(float rate) override { player_->setPlaybackRate(rate); }

    // LocalPlayerSoundSettings
    void setReplayGain(bool enabled, std::uint64_t albumGainMode, double defaultTrackGain) override;
    void setCrossfade(std::uint64_t mode, std::uint64_t criteria) override;
    void setPreferredSampleRate(std::uint64_t hz) override { player_->setPreferredSampleRate(hz); }
    void setNetRadioBuffer(std::uint64_t seconds) override { player_->setNetRadioBuffer(seconds); }

    void setNowPlaying(std::shared_ptr<NowPlayingBridge> bridge);
    const std::shared_ptr<PlayerScrobbler>& scrobbler() const { return scrobbler_; }
    const std::shared_ptr<PlayerBookmarker>& bookmarker() const { return bookmarker_; }

private:
    std::shared_ptr<IosAudioPlayer> player_;
    std::shared_ptr<PlayerScrobbler> scrobbler_;
    std::shared_ptr<PlayerBookmarker> bookmarker_;
    std::shared_ptr<NowPlayingBridge> nowPlaying_;
};

}  // namespace tonaric
