#pragma once
// The deep-link handler's view of the running app: the application state's players, settings
// and server switch, and a play-request builder over the selected server's library.
//
// Threads: main thread.

#include <memory>

#include "Application/ApplicationState.h"
#include "DeepLinks/DeepLinkTarget.h"

namespace tonaric {

class ApplicationDeepLinkTarget : public DeepLinkTarget {
public:
    explicit ApplicationDeepLinkTarget(std::shared_ptr<ApplicationState> state) : state_(std::move(state)) {}

    bool effectiveOfflineMode() const override { return state_->effectiveOfflineMode(); }
    PlaylistBuilder::Ptr newPlaylistBuilder() override;
    bool isPlaying() const override;
    std::optional<std::string> currentArtistName() const override;
    bool playlistDefaultRandomSetting() const override;
    bool minimizeAfterWidgetCommands() const override;

    void play() override;
    void pause() override;
    void togglePlaying() override;
    void playNext() override;
    std::optional<std::string> playNextProblem() const override;
    void playPrev() override;
    void playPlaylist(const BasePlaylist::Ptr& playlist) override;

    void setPlayerShuffle(bool on) override;
    void setPlayerRepeat(bool on) override;
    void setPlayerReplayGain(bool on) override { state_->setPlayerReplayGain(on); }
    void setPlayerCrossfade(bool on) override { state_->setPlayerCrossfade(on); }
    void setPlayerPlaybackRate(float rate) override { state_->setPlayerPlaybackRate(rate); }
    void setForcedOfflineMode(bool on) override;
    bool activateEqualizerNamed(const std::string& name) override;
    void sleepTimerEndOfTrack() override;
    void sleepTimerCancel() override;
    void sleepTimerStart(double seconds) override;
    void setDeveloperInfoMode(bool on) override;
    std::shared_ptr<platform::Operation> switchToServer(const deeplink::ServerLink& link) override;

private:
    std::shared_ptr<ControlledPlayer> player() const;

    std::shared_ptr<ApplicationState> state_;
    // The library look-ups of the builder made last (a builder holds them weakly).
    std::shared_ptr<PlayRequestLibrary> library_;
};

}  // namespace tonaric
