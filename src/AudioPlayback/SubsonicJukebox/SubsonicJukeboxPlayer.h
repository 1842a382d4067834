#pragma once
// SubsonicJukeboxPlayer: the player of the server jukebox's route. It sends the play queue to
// the jukebox, starts, seeks, stops and changes its gain, and follows what the jukebox does
// by polling its status every 15 s (more often near a track's end and while a seek is under
// way). The jukebox has no pause: pausing stops it, and playing again skips to the track's
// stored position.
//
// Threads: main thread (the timer, the controller's status and the base class's hooks).

#include <memory>
#include <string>
#include <vector>

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "AudioPlayback/SubsonicJukebox/JukeboxController.h"

namespace platform {
class Timer;
}

namespace tonaric {

class SubsonicJukeboxPlayer final : public AudioPlayerBase {
public:
    static constexpr double kStatusPollInterval = 15.0;

    static std::shared_ptr<SubsonicJukeboxPlayer> newWithController(std::shared_ptr<JukeboxController> controller);
    explicit SubsonicJukeboxPlayer(std::shared_ptr<JukeboxController> controller);
    ~SubsonicJukeboxPlayer() override;

    int category() const override { return kAudioPlayerCategoryJukebox; }
    // With a route: asks the jukebox for its status; the answer connects the route (and
    // finishes the operation) or leaves it disconnected (and cancels the operation).
    std::shared_ptr<platform::Operation> configureForRoute(const AudioOutputDeviceDescription::Ptr& route,
                                                           bool stopPlayingOnDisconnect, bool disconnect) override;
    using AudioPlayerBase::configureForRoute;
    bool isMuted() const override { return jukeboxMuted_; }
    void setMuted(bool muted) override;
    std::vector<std::string> trackIdsForRemotePlaylist() const override { return controller_->trackIds(); }

    void onJukeboxControllerStatusChanged(JukeboxController& controller);
    void refreshJukeboxStatus();
    void startUpdateTimer();
    void stopUpdateTimer();
    void updatePlaylist();
    void updatePlayingItem();
    void updateStreamInfo();
    void updateRemotePlaylistStatus();

    const std::shared_ptr<JukeboxController>& jukeboxController() const { return controller_; }
    double pendingSeekToPosition() const { return pendingSeekToPosition_; }
    bool shouldPlay() const { return shouldPlay_; }
    // Told to play, and the jukebox has not said it plays yet.
    bool isStartingPlayback() const override { return shouldPlay_ && !isPlaying_; }
    bool hasUpdateTimer() const { return static_cast<bool>(statusUpdateTimer_); }
    std::string description() const;

protected:
    void impl_startPlayingPlaylist() override;
    void impl_resumePlayingPlaylist() override;
    void impl_updateNowPlayingInfoCenter(const PlayerItem& item) override;
    void impl_onSetPlaylist() override { trace(__func__); updatePlaylist(); }
    bool impl_shouldStartPlayingPlaylist() override;
    void impl_seekTo(double seconds) override;
    void impl_pause() override;
    void impl_stop() override { trace(__func__); impl_pause(); }
    void impl_updateCurrentItemPlayedSeconds() override;
    void impl_onPlaylistChange() override;
    void impl_onVolumeChanged() override;
    void wireExtra() override;

private:
    void trace(const char* operation) const;
    // The index of the current track in the queue last sent or compared, or nothing.
    std::optional<std::size_t> indexOfCurrentTrack() const;
    bool routeIsActive() const;
    // Tells the jukebox to play the queue's track at the index from the position.
    void skipTo(std::size_t index, std::uint64_t position);

    std::shared_ptr<JukeboxController> controller_;
    bool shouldPlay_ = false;
    bool resumingPlayback_ = false;
    bool needStartPlay_ = false;
    bool jukeboxMuted_ = false;
    std::shared_ptr<platform::Timer> statusUpdateTimer_;
    std::weak_ptr<platform::Operation> statusOp_;
    double jukeboxPosition_ = 0;
    platform::Clock::TimePoint timeStampOfLastStatus_{};
    std::vector<PlayerItem> playlistTracks_;
    std::vector<std::string> playlistTrackIds_;
    double gainBeforeMute_ = 0;
    double pendingSeekToPosition_ = -1;
    int skipsInFlight_ = 0;
    platform::ObserverToken statusToken_;
};

}  // namespace tonaric
