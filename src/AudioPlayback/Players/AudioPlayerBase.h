#pragma once
// AudioPlayerBase: what every player (this device, the server's jukebox, Google Cast) shares:
// the play list, status and progress, the sound-setting flags, the resume-position rules and
// the links to the scrobbler, bookmarker, now-playing surfaces and the error callback. The
// transport itself is behind the impl_ hooks each player overrides.
//
// Create players with make_shared and call wire() once (the play-list observations need the
// player's shared ownership).
//
// Observable keys, beside those of ControlledPlayer: "isPlaying", "isBuffering",
// "currentItemPlayedSeconds" (told when the seconds change, so at most once per progress tick),
// "streamInfo", "equalizer", "volume", "muted", "willCrossFadeNextTrack", "replayGainEnabled"
// and "playbackRate" (each told when its value changes), and "audioRoute".
//
// Threads: main thread only; observation callbacks run on the thread that made the change.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioEqualizer/Equalizer.h"
#include "AudioPlayback/AudioOutputDevice/AudioOutputDeviceDescription.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "AudioPlayback/Players/PlayerInterfaces.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/ObserverToken.h"

namespace platform {
class Operation;
}

namespace tonaric {

class AudioEntityRepository;
class MediaHarvesterBase;

// How a remote device's queue compares with the player's list.
enum RemotePlaylistStatus : std::uint64_t {
    kRemotePlaylistStatusUnknown = 0,
    kRemotePlaylistStatusEmpty = 1,
    kRemotePlaylistStatusSame = 2,
    kRemotePlaylistStatusNotEqual = 3,
};

// Error codes of the "AudioPlayerError" domain.
enum AudioPlayerErrorCode : std::uint64_t {
    kAudioPlayerErrorFailedToPlay = 2000,
    kAudioPlayerErrorFailedToPlay2 = 2001,
    // The track arrived whole but the audio library cannot decode its format.
    kAudioPlayerErrorUnsupportedFormat = 2002,
    kAudioPlayerErrorDisconnected = 3000,
    kAudioPlayerErrorRemoteStalled = 3001,
    kAudioPlayerErrorRemoteStalledSkip = 3002,
    kAudioPlayerErrorFailedToDownload = 3003,
};

struct AudioPlayerError {
    static constexpr const char* kDomain = "AudioPlayerError";
    std::uint64_t code = 0;
    PlayerItem audioEntity;  // "kAudioPlayerError_AudioEntity"; null when no item is concerned
    // Why it failed, in the user's words ("the server failed (HTTP 500)"); empty when not known.
    std::string cause;
};

class AudioPlayerBase : public ControlledPlayer {
public:
    using ErrorReportingBlock = std::function<void(AudioPlayerBase&, const AudioPlayerError&)>;

    ~AudioPlayerBase() override;

    // Sets up the play-list observations; call once after make_shared.
    void wire();

    // ---- list
    void setPlaylist(BasePlaylist::Ptr list) override;
    virtual void playPlaylist(const BasePlaylist::Ptr& list);
    void queuePlaylist(const BasePlaylist::Ptr& list, bool atEnd = true);
    PlayerItem currentItem() const;

    // ---- transport
    void play() override;
    void pause() override;
    void stop() override;
    bool togglePlayPause() override;
    bool moveNext();
    bool movePrev();
    bool moveToPlaylistIndex(std::uint64_t index);
    void playNext() override { moveNext(); }
    void playPrevious() override;
    void seekTo(double seconds) override;
    void seekRelative(double seconds, bool skipTrackOnOverflow) override;
    void startPlayingPlaylist();
    void resumePlayingPlaylist();
    void updateNowPlayingInfoCenterWithCurrentTrackInfo() { impl_updateNowPlayingInfoCenter(currentItem()); }
    virtual bool isPaused() const;
    // Observable as "isPlaying".
    bool isPlaying() const { return isPlaying_; }
    std::any valueForKey(std::string_view key) const override;
    bool isBuffering() const { return isBuffering_; }
    // The engine's or the device's description of what plays ("MP3, 128 kbps").
    const std::string& streamInfo() const { return streamInfo_; }

    // ---- progress and resume positions
    double currentItemPlayedSeconds() const { return playedSeconds_; }
    double currentItemDurationSeconds() const override { return durationSeconds_; }
    float cachingProgress() const { return cachingProgress_; }
    void updateResumePosition(double played, const PlayerItem& item);
    void periodicallySaveResumePosition();
    std::optional<platform::Clock::TimePoint> resumePositionUpdateTimestamp() const { return resumeStamp_; }
    // Runs one progress tick now (what the progress timer does every period).
    void progressTick();
    // The progress timer's period; at most 0.01 s means no timer.
    float currentItemPlayedSecondsUpdateInterval() const { return updateInterval_; }
    void setCurrentItemPlayedSecondsUpdateInterval(float seconds);

    // Switching outputs: take the other player's list and position.
    void transferStateFromPlayer(AudioPlayerBase& other);
    static std::string nameForRemotePlaylistStatus(std::uint64_t status);

    // ---- output route and the remote device's queue (AudioPlayerBaseRoute.cpp)
    // Binds the player to the route (none: lets go of it). Answers an operation that finishes
    // when the player is ready on the route, or nothing when it is ready at once; a cancelled
    // operation means the player could not be made ready there.
    std::shared_ptr<platform::Operation> configureForRoute(const AudioOutputDeviceDescription::Ptr& route) {
        return configureForRoute(route, true, false);
    }
    virtual std::shared_ptr<platform::Operation> configureForRoute(const AudioOutputDeviceDescription::Ptr& route,
                                                                   bool stopPlayingOnDisconnect, bool disconnect);
    AudioOutputDeviceDescription::Ptr audioRoute() const { return audioRoute_(); }
    std::uint64_t remotePlaylistStatus() const { return remotePlaylistStatus_(); }
    // The server track ids of the queue the remote device holds.
    virtual std::vector<std::string> trackIdsForRemotePlaylist() const { return {}; }
    virtual double delayBeforeEffectuatingRemotePlaylistChanges() const { return 0; }
    // Takes up the remote device's queue as the player's list, after the player's delay (a
    // burst of changes is handled once).
    void handleRemotePlaylistChanged();
    void handleRemotePlaylistChangedNow();
    void setAudioEntityRepository(const std::shared_ptr<AudioEntityRepository>& r) { repository_ = r; }
    void setMediaHarvester(const std::shared_ptr<MediaHarvesterBase>& h) { mediaHarvester_ = h; }

    // ---- settings
    bool crossFade() const { return crossFade_; }
    void setCrossFade(bool on);
    double crossFadeDuration() const { return crossFadeDuration_; }
    void setCrossFadeDuration(double seconds);
    bool willCrossFadeNextTrack() const { return willCrossFadeNextTrack_; }
    void setWillCrossFadeNextTrack(bool on);
    // The preset the player applies (none: off). A new one is applied at once and again after
    // each change of its "version"; the same one again changes nothing, and so does any preset
    // on a player without equalizer support.
    const Equalizer::Ptr& equalizer() const { return equalizer_; }
    void setEqualizer(const Equalizer::Ptr& preset);
    bool replayGainEnabled() const { return replayGainEnabled_; }
    void setReplayGainEnabled(bool on);
    float volume() const { return volume_; }
    void setVolume(float v);
    void playerAutonomousVolumeChange(float v);
    virtual bool isMuted() const { return muted_; }
    virtual void setMuted(bool muted) {
        if (muted == muted_) return;
        muted_ = muted;
        mutedDidChange();
    }
    bool toggleMuted();
    bool crossFadeSupported() const { return crossFadeSupported_; }
    bool equalizerSupported() const { return equalizerSupported_; }
    bool replayGainSupported() const { return replayGainSupported_; }
    // Whether the player sets its device's volume itself (the remote devices); the local
    // player follows the system volume.
    bool volumeControlSupported() const { return volumeControlSupported_; }
    virtual void setPlaybackRate(float) {}
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    // ---- services (not owned)
    void setErrorReportingBlock(ErrorReportingBlock block) { errorBlock_ = std::move(block); }
    void setScrobbler(PlayerScrobbler* s) { scrobbler_ = s; }
    void setBookmarker(PlayerBookmarker* b) { bookmarker_ = b; }
    void setNowPlayingController(PlayerNowPlayingTarget* n) { nowPlaying_ = n; }
    void reportErrorWithCode(std::uint64_t code, const PlayerItem& item, std::string cause = {});

    bool playerInitiatedPlayListChange() const { return playerInitiatedChange_; }
    // How many items have started playing so far (the error handler tells retries from loops).
    std::uint64_t itemsStarted() const { return itemsStarted_; }

protected:
    AudioPlayerBase() = default;

    // ---- hooks
    virtual void impl_startPlayingPlaylist() = 0;
    virtual void impl_resumePlayingPlaylist() = 0;
    virtual void impl_updateNowPlayingInfoCenter(const PlayerItem& item) = 0;
    virtual void impl_onSetPlaylist() = 0;
    virtual bool impl_shouldStartPlayingPlaylist() = 0;
    virtual void impl_seekTo(double seconds) = 0;
    virtual void impl_pause() = 0;
    virtual void impl_stop() = 0;
    virtual void impl_onCrossfadeDurationChanged() {}
    virtual void impl_onCrossfadeSettingChanged() {}
    virtual void impl_updateCurrentItemPlayedSeconds() = 0;
    virtual void impl_onEqualizerChanged() {}
    virtual void impl_onReplayGainChanged() {}
    virtual void impl_onPlaylistChange() = 0;
    virtual void impl_onPlaylistOrderingChange() {}
    virtual void impl_onPlaylistCurrentTrackChange() {}
    virtual void impl_onVolumeChanged() {}
    virtual void impl_preventAutoBookmarkOnce() {}
    // Extra observations a player wants on its own key paths.
    virtual void wireExtra() {}
    void wireRemotePlaylist();
    void setRemotePlaylistStatus(std::uint64_t status) { remotePlaylistStatus_.setIfChanged(status); }
    void adoptRemoteTracks(const std::vector<std::shared_ptr<AudioEntity>>& tracks);

    static void markPlaying(const PlayerItem& item, bool playing);
    static void moveMark(const PlayerItem& from, const PlayerItem& to);
    // For players whose device plays on its own (the jukebox, a Cast receiver): the playing
    // mark moves from the item it is on to `current` and follows the playing flag. Without a
    // current item the mark stays where it is, or is taken off when `clearWithoutCurrent`.
    void followPlayingItem(const PlayerItem& current, bool clearWithoutCurrent);
    // The marked item's format and bit rate ("MP3, 128 kbps"); empty when none is marked.
    std::string playingItemStreamInfo() const;
    // An item's format and bit rate as its record gives them; empty for none.
    static std::string recordStreamInfo(const PlayerItem& item);
    bool stepThroughList(const std::function<bool(BasePlaylist&)>& move);
    void scheduleProgressTick(std::uint64_t generation);

    // Sets the playing flag and tells the observers of "isPlaying" when it changed.
    void setPlayingFlag(bool playing);
    // Each stores and tells the observers of its key when the value changed.
    void setBuffering(bool buffering);
    void setPlayedSeconds(double seconds);
    void setStreamInfo(std::string info);
    // For a player whose mute lives elsewhere (its engine, its device): tells the observers.
    void mutedDidChange() { didChangeValueForKey("muted"); }
    void playbackRateDidChange() { didChangeValueForKey("playbackRate"); }

    bool isPlaying_ = false;
    bool isBuffering_ = false;
    // The item followPlayingItem marked playing.
    std::weak_ptr<AudioEntity> playingItem_;
    double playedSeconds_ = 0;
    double durationSeconds_ = 0;
    float cachingProgress_ = 0;
    bool crossFade_ = false;
    double crossFadeDuration_ = 0;
    bool willCrossFadeNextTrack_ = false;
    Equalizer::Ptr equalizer_;
    platform::ObserverToken equalizerToken_;
    bool replayGainEnabled_ = false;
    float volume_ = 1.0f;
    bool muted_ = false;
    bool crossFadeSupported_ = false;
    bool equalizerSupported_ = false;
    bool replayGainSupported_ = false;
    bool volumeControlSupported_ = false;
    std::string streamInfo_;
    bool playerInitiatedChange_ = false;
    std::uint64_t playlistOrderingVersion_ = 0;
    std::uint64_t itemsStarted_ = 0;
    float updateInterval_ = 0;
    std::uint64_t timerGeneration_ = 0;
    std::string name_;
    std::optional<platform::Clock::TimePoint> resumeStamp_;
    ErrorReportingBlock errorBlock_;
    PlayerScrobbler* scrobbler_ = nullptr;
    PlayerBookmarker* bookmarker_ = nullptr;
    PlayerNowPlayingTarget* nowPlaying_ = nullptr;
    std::vector<platform::ObserverToken> tokens_;
    platform::Observed<AudioOutputDeviceDescription::Ptr> audioRoute_{this, "audioRoute", nullptr};
    platform::Observed<std::uint64_t> remotePlaylistStatus_{this, "remotePlaylistStatus", kRemotePlaylistStatusUnknown};
    std::weak_ptr<AudioEntityRepository> repository_;
    std::weak_ptr<MediaHarvesterBase> mediaHarvester_;
};

}  // namespace tonaric
