#pragma once
// ChromecastAudioPlayer: plays the play queue on a Google Cast receiver through the Cast
// controller. The tracks of the play list become Cast media items (the server streams them
// straight to the receiver); the receiver's queue is loaded or edited to match the play list,
// and only when the receiver moves on by itself does the play list follow it. The receiver's
// status becomes the player's state (playing, buffering, position, current track, volume,
// repeat); stalls and lost sessions are reported as player errors. Some time after the user
// moved to another route the player lets go of the receiver.
//
// A content address is readable by the receiver and by every sender on its network, so it
// never carries a password: the server user's token where the server takes tokens, else the
// Cast account of the server settings. A server that takes passwords only and has no Cast
// account gets nothing loaded (error 3000 and a log line naming the missing setting).
//
// Threads: main thread only: the controller's observations, the base's progress ticks and
// this player's timers all run there.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioPlayback/ChromecastAudioPlayer/ChromeCastController.h"
#include "AudioPlayback/Players/AudioPlayerBase.h"

namespace platform {
class Timer;
}

namespace tonaric {

class ChromecastAudioPlayer final : public AudioPlayerBase {
public:
    static constexpr double kStatusPollInterval = 10.0;
    static constexpr double kDisconnectDelay = 3.0;
    static constexpr double kLeaveRunningDelay = 60.0;
    static constexpr double kSuspensionGrace = 5.0;
    static constexpr double kVolumeSpacing = 0.1;
    static constexpr double kMaxExtrapolation = 20.0;
    static constexpr double kQueueStatusHoldBack = 5.0;
    static constexpr double kEditQuietPeriod = 2.0;
    static constexpr double kCoverSize = 320.0;

    static std::shared_ptr<ChromecastAudioPlayer> newWithController(std::shared_ptr<ChromeCastController> controller);
    explicit ChromecastAudioPlayer(std::shared_ptr<ChromeCastController> controller);
    ~ChromecastAudioPlayer() override;

    int category() const override { return kAudioPlayerCategoryGoogleCast; }
    std::shared_ptr<platform::Operation> configureForRoute(const AudioOutputDeviceDescription::Ptr& route,
                                                           bool stopPlayingOnDisconnect, bool disconnect) override;
    using AudioPlayerBase::configureForRoute;
    std::vector<std::string> trackIdsForRemotePlaylist() const override;
    double delayBeforeEffectuatingRemotePlaylistChanges() const override { return 1.0; }
    bool isMuted() const override { return controller_->muted(); }
    void setMuted(bool muted) override;
    bool isStartingPlayback() const override { return shouldPlay_ && !isPlaying_; }

    // The Cast media items of the tracks, in order; nothing when a track has no content
    // address the receiver may be given.
    std::optional<ChromeCastController::MediaInformations> createChromecastPlaylistFromTracks(
        const std::vector<PlayerItem>& tracks) const;

    void onChromecastControllerStatusChanged();
    void updateRemotePlaylistStatus();
    // Loads the receiver's queue when it differs or a fresh one was asked for; false when the
    // tracks could not be given to the receiver (no usable content addresses).
    bool syncPlaylistIfNeeded();
    PlayerItem findLocalTrackForCurrentChromecastTrack() const;
    void updatePlayingItem();
    void updateStreamInfo();

    const std::shared_ptr<ChromeCastController>& chromecastController() const { return controller_; }
    double chromecastPosition() const { return chromecastPosition_; }
    double pendingSeekToPosition() const { return pendingSeekToPosition_; }
    bool shouldPlay() const { return shouldPlay_; }
    bool resumingPlayback() const { return resumingPlayback_; }
    bool playQueueNeedSync() const { return playQueueNeedSync_; }
    const std::vector<std::string>& playlistTrackIds() const { return playlistTrackIds_; }
    bool hasStatusUpdateTimer() const { return static_cast<bool>(statusUpdateTimer_); }
    bool hasDisconnectTimer() const { return static_cast<bool>(disconnectTimer_); }

protected:
    void impl_startPlayingPlaylist() override;
    void impl_resumePlayingPlaylist() override;
    void impl_updateNowPlayingInfoCenter(const PlayerItem& item) override;
    void impl_onSetPlaylist() override;
    bool impl_shouldStartPlayingPlaylist() override;
    void impl_seekTo(double seconds) override;
    void impl_pause() override;
    void impl_stop() override;
    void impl_updateCurrentItemPlayedSeconds() override;
    void impl_onPlaylistChange() override;
    void impl_onPlaylistOrderingChange() override;
    void impl_onPlaylistCurrentTrackChange() override;
    void impl_onVolumeChanged() override;
    void wireExtra() override;

private:
    std::weak_ptr<ChromecastAudioPlayer> weakSelf();
    void trace(const char* operation) const;
    bool routeIsActive() const;
    bool chromecastConnected() const;
    bool playlistEditPending() const;
    void takePlaylistTracks();
    // Edits the receiver's queue to match the play list once the controller knows that queue
    // as it is (no edit and no read of it under way).
    void editRemotePlaylistWhenQueueKnown();
    void editRemotePlaylist();
    void setChromecastPosition(double position);
    void detectStalledPlayback();
    void startStatusPoll();
    void stopStatusPoll();
    void stopDisconnectTimer();
    void disconnectTimerFired();
    void disconnectIfSuspended();
    void onSessionEndError();
    void sendVolume();
    void reportMissingContentAddresses();
    // Fails the pending route switch (the receiver could not be reached).
    void failConnect();

    std::shared_ptr<ChromeCastController> controller_;
    platform::ObserverTokenBag controllerTokens_;
    std::shared_ptr<platform::Timer> statusUpdateTimer_;
    std::shared_ptr<platform::Timer> disconnectTimer_;
    std::shared_ptr<platform::Timer> suspensionTimer_;
    double chromecastPosition_ = 0;
    platform::Clock::TimePoint timeStampOfLastChromecastPositionChange_{};
    platform::Clock::TimePoint timeStampOfLastStatus_{};
    // The play list the tracks were taken from (compared only, never followed).
    const void* tracksTakenFrom_ = nullptr;
    std::vector<PlayerItem> playlistTracks_;
    std::vector<std::string> playlistTrackIds_;
    ChromeCastController::MediaInformations chromecastPlaylistTracks_;
    bool shouldPlay_ = false;
    bool resumingPlayback_ = false;
    bool playQueueNeedSync_ = false;
    double pendingSeekToPosition_ = -1.0;
    std::weak_ptr<AudioEntity> pendingPlayingItem_;
    std::optional<platform::Clock::TimePoint> pendingSetPlaylistTime_;
    std::weak_ptr<platform::Operation> pendingPlaylistEdit_;
    // A play-list change waits for the controller's edit or queue read under way.
    bool playlistChangeWaiting_ = false;
    std::weak_ptr<platform::Operation> playlistChangeWaitsFor_;
    bool stopcastingOnDisconnect_ = false;
    std::shared_ptr<platform::Operation> connectOp_;
    std::shared_ptr<platform::Operation> chromecastConnectOp_;
    std::optional<platform::Clock::TimePoint> volumeTimestamp_;
    // The stall near a track's end already reported: the track and the position it froze at.
    std::string stallSkipReportedFor_;
    double stallSkipReportedAt_ = -1.0;
};

}  // namespace tonaric
