#pragma once
// IosAudioPlayer: the player of this device. Plays its list through the audio engine, asks the
// source factory for each item's source (the next one in advance, so the engine can change
// tracks gaplessly or with a crossfade), owns the audio session and follows its interruptions
// and route changes, and turns engine states and errors into the player's status and errors.
//
// Threads: main thread only. Session notifications may arrive on any thread; they are moved
// to the main queue before they touch the player.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "AudioPlayback/Players/AudioPlayerBase.h"
#include "AudioPlayback/tags/TagsBase.h"
#include "platform/store/ManagedObject.h"

namespace tonaric {

// The identity the player gives each item it hands to the engine: equal for every identity of
// the same library item (and to the item itself), with the description taken at creation.
class AudioPlayerQueueItemId {
public:
    explicit AudioPlayerQueueItemId(PlayerItem item);
    static std::shared_ptr<AudioPlayerQueueItemId> forAudioEntity(const PlayerItem& item) {
        return std::make_shared<AudioPlayerQueueItemId>(item);
    }
    PlayerItem audioEntity() const;
    platform::ObjectID objectID() const;
    std::string description() const;
    void setObjectDescription(std::string text);
    bool isEqual(const AudioPlayerQueueItemId& other) const { return objectID() == other.objectID(); }
    bool isEqual(const PlayerItem& item) const { return item && objectID() == item->objectID(); }

private:
    mutable std::mutex m_;
    PlayerItem item_;
    platform::ObjectID id_;
    std::string description_;
};

enum class CrossfadeCriteria : std::uint64_t { Always = 0, Shuffle = 1, OnTracksFromDifferentAlbums = 2, Never = 3 };
enum class CrossfadeMode : std::uint64_t { FadeOutFadeIn = 0, FadeIn = 1 };
enum class AlbumGainMode : std::uint64_t { Never = 0, Album = 1, Auto = 2 };

class IosAudioPlayer : public AudioPlayerBase, public PlayerEngineDelegate, public PlayerItemFactoryDelegate {
public:
    // How often engine error 3 may restart the same item before it counts as a failure.
    static constexpr int kMaxOutputRestarts = 2;

    static std::shared_ptr<IosAudioPlayer> create(std::shared_ptr<PlayerEngine> engine,
                                                  std::shared_ptr<PlayerItemFactory> factory,
                                                  std::shared_ptr<PlayerAudioSession> session);
    ~IosAudioPlayer() override;

    int category() const override { return 1; }
    bool variablePlaybackRateSupported() const override { return true; }
    bool isPaused() const override;
    void playPlaylist(const BasePlaylist::Ptr& list) override;

    bool initAudioEngine();
    // The session's interruptions and route changes reach this player from now on (once).
    bool registerForAudioNotifications();
    std::int32_t audioPlayerState() const { return engineState_; }
    PlayerItem preloadTrack() const { return preloadTrack_; }
    bool shouldResumeAfterInterruption() const { return shouldResumeAfterInterruption_; }
    // The tags of what plays, as the engine last told them (observable as "streamTags").
    std::shared_ptr<const TagsBase> streamTags() const { return streamTags_(); }
    std::string streamTitle() const override;

    // Session notifications, from any thread: 1 began, 0 ended; route-change reason 2 means
    // the previous output went away.
    void onAudioSessionInterruption(int type);
    void onAudioSessionRouteChange(int reason);

    void checkPreloadNextTrack();
    void schedulePreloadOfTrack(const PlayerItem& item, std::uint64_t deadline);
    void adaptPlayerQueueToPlaylistChange();

    // ---- sound settings
    CrossfadeCriteria crossfadeCriteria() const { return crossfadeCriteria_; }
    void setCrossfadeCriteria(CrossfadeCriteria c);
    CrossfadeMode crossfadeMode() const { return crossfadeMode_; }
    void setCrossfadeMode(CrossfadeMode m);
    AlbumGainMode albumGainMode() const { return albumGainMode_; }
    void setAlbumGainMode(AlbumGainMode m);
    void updatePlayerCrossfade();
    void updatePlayerAlbumGain();
    double defaultTrackGain() const { return engine_->defaultTrackGain(); }
    void setDefaultTrackGain(double db) { engine_->setDefaultTrackGain(db); }
    std::uint64_t preferredSampleRate() const { return engine_->preferredSampleRate(); }
    void setPreferredSampleRate(std::uint64_t hz) { engine_->setPreferredSampleRate(hz); }
    std::uint64_t netRadioBuffer() const { return engine_->netRadioBuffer(); }
    void setNetRadioBuffer(std::uint64_t s) { engine_->setNetRadioBuffer(s); }
    float playbackRate() const override { return engine_->playbackRate(); }
    void setPlaybackRate(float rate) override;
    bool canChangePlaybackRate() const override { return engine_->canChangePlaybackRate(); }
    bool isMuted() const override { return engine_->isMuted(); }
    void setMuted(bool muted) override {
        if (muted == engine_->isMuted()) return;
        engine_->setMuted(muted);
        mutedDidChange();
    }

    // Usage counters are told about long enough plays (not owned).
    void setUsageCounters(PlayerUsageCounters* c) { counters_ = c; }

    // The current item was asked for and the engine has not reported it playing yet.
    bool isStartingPlayback() const override { return startPending_; }
    // A start that waits on a server sending nothing says so in the player's status text (its
    // stream info) and buffers, until data comes, the start fails or the user moves on. The
    // player looks again this often while a start is under way.
    static constexpr double kServerWaitCheckSeconds = 1.0;
    static constexpr const char* kWaitingForServerText = "Waiting for the server\u2026";
    bool isWaitingForServer() const { return waitingForServer_; }

    // ---- PlayerEngineDelegate
    void engineDidStartPlaying(const std::string& queueItemId) override;
    void engineDidFinishPlaying(const std::string& queueItemId, std::int32_t reason, double progress,
                                double duration) override;
    void engineStateChanged(std::int32_t state, std::int32_t previous) override;
    void engineUnexpectedError(std::int32_t code, const std::string& queueItemId) override;
    void engineDidUpdateStreamInfo(const std::string& info, const std::shared_ptr<const TagsBase>& tags) override;

    // ---- PlayerItemFactoryDelegate
    void factoryDidCreateDataSource(const std::shared_ptr<PlayerSource>& source, const PlayerItem& item,
                                    bool ok) override;

    // The player, its engine's current item and pending queue (last first), for logs.
    std::string debugDescription() const;

    static std::string audioPlayerStateString(std::int32_t state);
    static std::string audioPlayerStopReasonString(std::int32_t reason);
    static std::string audioPlaybackStatusString(int status);

protected:
    IosAudioPlayer(std::shared_ptr<PlayerEngine> engine, std::shared_ptr<PlayerItemFactory> factory,
                   std::shared_ptr<PlayerAudioSession> session);

    void impl_startPlayingPlaylist() override;
    void impl_resumePlayingPlaylist() override;
    void impl_updateNowPlayingInfoCenter(const PlayerItem& item) override;
    void impl_onSetPlaylist() override;
    bool impl_shouldStartPlayingPlaylist() override;
    void impl_seekTo(double seconds) override { engine_->seekToTime(seconds); }
    void impl_pause() override {
        // A start still under way stays held when its source comes: the engine is not handed it.
        if (startPending_) heldStart_ = true;
        startPending_ = false;
        setWaitingForServer(false);
        engine_->pause();
    }
    void impl_stop() override {
        heldStart_ = false;
        startPending_ = false;
        setWaitingForServer(false);
        engine_->stop();
    }
    void impl_updateCurrentItemPlayedSeconds() override;
    void impl_onPlaylistChange() override { adaptPlayerQueueToPlaylistChange(); }
    void impl_preventAutoBookmarkOnce() override { shouldPreventAutoBookmarkOnce_ = true; }
    void impl_onCrossfadeSettingChanged() override;
    void impl_onCrossfadeDurationChanged() override { engine_->setCrossfadeDuration(crossFadeDuration()); }
    void impl_onEqualizerChanged() override { engine_->setEqualizer(equalizer()); }
    void impl_onReplayGainChanged() override;
    void impl_onPlaylistCurrentTrackChange() override;
    void impl_onPlaylistOrderingChange() override;
    void wireExtra() override;

private:
    std::string engineIdFor(const PlayerItem& item);
    std::shared_ptr<AudioPlayerQueueItemId> identityFor(const std::string& engineId) const;
    PlayerItem itemFor(const std::string& engineId) const;
    PlayerItem engineCurrentItem() const { return itemFor(engine_->currentlyPlayingQueueItemId()); }
    // Whether an item that stopped at `progress` of `duration` (0: not known to the engine)
    // was heard to its end.
    bool playedToTheEnd(const PlayerItem& item, double progress, double duration) const;
    // The item whose engine entry `finishedId` just ended is being played again under a newer
    // entry (a restart of the current item): its source and cache request are the new entry's.
    bool playingAgain(const PlayerItem& item, const std::string& finishedId) const;
    void handleInterruption(int type);
    // Looks every kServerWaitCheckSeconds, while a start is under way, whether it waits on the
    // server; a newer watch replaces a running one.
    void watchStartForServerWait();
    void setWaitingForServer(bool waiting);
    // The engine's or the record's description, or the wait while there is one.
    void showStreamInfo(std::string info);
    void handleRouteChange(int reason);

    std::shared_ptr<PlayerEngine> engine_;
    std::shared_ptr<PlayerItemFactory> factory_;
    std::shared_ptr<PlayerAudioSession> session_;
    PlayerUsageCounters* counters_ = nullptr;
    std::int32_t engineState_ = kEngineStopped;
    bool shouldResumeAfterInterruption_ = false;
    bool shouldPreventAutoBookmarkOnce_ = false;
    bool startPending_ = false;
    bool heldStart_ = false;  // a pause came before the sound: the current item's source waits for play
    bool waitingForServer_ = false;
    std::uint64_t serverWaitWatch_ = 0;
    PlayerItem preloadTrack_;
    platform::Observed<std::shared_ptr<const TagsBase>> streamTags_{this, "streamTags", nullptr};
    CrossfadeCriteria crossfadeCriteria_ = CrossfadeCriteria::Always;
    CrossfadeMode crossfadeMode_ = CrossfadeMode::FadeOutFadeIn;
    AlbumGainMode albumGainMode_ = AlbumGainMode::Never;
    // Restarts after output failures of the item now playing; reset when an item starts.
    int outputRestarts_ = 0;
    std::uint64_t nextEngineId_ = 1;
    std::map<std::string, std::shared_ptr<AudioPlayerQueueItemId>> identities_;
    platform::ObserverToken sessionNotifications_;
};

}  // namespace tonaric
