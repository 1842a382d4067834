#pragma once
// A remote player (the server jukebox's, Google Cast's) as the application state holds it:
// the player of its output route, seen through the application's player interface. It keeps
// the now-playing bridge it hands the player.
//
// Threads: main thread.

#include <memory>

#include "Application/ApplicationServices.h"
#include "Application/LocalPlayer.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"

namespace tonaric {

class RemoteAudioPlayer final : public AudioPlayerTarget {
public:
    explicit RemoteAudioPlayer(std::shared_ptr<AudioPlayerBase> player) : player_(std::move(player)) {}
    ~RemoteAudioPlayer() override { player_->setNowPlayingController(nullptr); }

    const std::shared_ptr<AudioPlayerBase>& player() const { return player_; }
    void setNowPlaying(std::shared_ptr<NowPlayingBridge> bridge) {
        nowPlaying_ = std::move(bridge);
        player_->setNowPlayingController(nowPlaying_.get());
    }

    // AudioPlayerTarget
    int category() const override { return player_->category(); }
    bool isPlaying() const override { return player_->isPlaying(); }
    void setPlayedSecondsUpdateInterval(double seconds) override {
        player_->setCurrentItemPlayedSecondsUpdateInterval(static_cast<float>(seconds));
    }
    void clearPlaylist() override { player_->setPlaylist(nullptr); }
    void stop() override { player_->stop(); }
    std::shared_ptr<ControlledPlayer> controlledPlayer() const override { return player_; }

    // PlayerSettingsTarget: remote devices have no crossfade and no rate of their own.
    bool crossFadeSupported() const override { return player_->crossFadeSupported(); }
    bool crossFade() const override { return player_->crossFade(); }
    void setCrossFade(bool on) override { player_->setCrossFade(on); }
    void setCrossFadeDuration(double seconds) override { player_->setCrossFadeDuration(seconds); }
    void setPlaybackRate(float rate) override { player_->setPlaybackRate(rate); }

private:
    std::shared_ptr<AudioPlayerBase> player_;
    std::shared_ptr<NowPlayingBridge> nowPlaying_;
};

}  // namespace tonaric
