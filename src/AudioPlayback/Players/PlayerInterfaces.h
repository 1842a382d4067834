#pragma once
// The seams between the players and what they drive or report to: the audio engine, the
// source factory, the audio session, and the services told about playback (scrobbler,
// bookmarker, usage counters, now-playing surfaces). Each has a small test double in the tests;
// the real engine is adapted in TonalPlayerEngine.
//
// Threads: main thread only; engines and factories call their delegates there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/objects/AudioEntity.h"
#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class AudioPlayerBase;
class Equalizer;
class TagsBase;
using PlayerItem = std::shared_ptr<AudioEntity>;

// Engine states and errors as the engine reports them.
enum PlayerEngineState : std::int32_t {
    kEngineReady = 0,
    kEngineRunning = 1,
    kEnginePlaying = 3,
    kEngineBuffering = 5,
    kEnginePaused = 9,
    kEngineStopped = 16,
    kEngineError = 32,
    kEngineDisposed = 64,
};

enum PlayerEngineError : std::int32_t {
    kEngineErrorOutput = 3,
    kEngineErrorFormat = 4,
    kEngineErrorSourceUnavailable = 5,
    kEngineErrorDownloadCancelled = 6,
    kEngineErrorDownloadFailed = 7,
    kEngineErrorDownloadFinishedFailed = 8,
    kEngineErrorDownloadFinishedUnknown = 9,
    kEngineErrorUnknown = 0xffff,
};

// A playable source as the factory made it; only the engine looks inside.
class PlayerSource {
public:
    virtual ~PlayerSource() = default;
};

class PlayerEngineDelegate {
public:
    virtual ~PlayerEngineDelegate() = default;
    virtual void engineDidStartPlaying(const std::string& queueItemId) = 0;
    virtual void engineDidFinishPlaying(const std::string& queueItemId, std::int32_t reason, double progress,
                                        double duration) = 0;
    virtual void engineStateChanged(std::int32_t state, std::int32_t previous) = 0;
    // An empty id: the error concerns no queued item.
    virtual void engineUnexpectedError(std::int32_t code, const std::string& queueItemId) = 0;
    // The description and the tags (none when it has none) of what plays.
    virtual void engineDidUpdateStreamInfo(const std::string& info, const std::shared_ptr<const TagsBase>& tags) = 0;
};

// The audio engine as the local player drives it. Queue item ids are opaque strings that the
// engine stores and reports back.
class PlayerEngine {
public:
    virtual ~PlayerEngine() = default;
    virtual void setDelegate(PlayerEngineDelegate* delegate) = 0;
    virtual void setDataSource(const std::shared_ptr<PlayerSource>& source, const std::string& queueItemId) = 0;
    virtual void queueDataSource(const std::shared_ptr<PlayerSource>& source, const std::string& queueItemId) = 0;
    virtual void clearQueue() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seekToTime(double seconds) = 0;
    virtual void clearPendingSeek() = 0;
    // Empty when nothing plays.
    virtual std::string currentlyPlayingQueueItemId() const = 0;
    virtual std::vector<std::string> pendingQueue() const = 0;
    virtual double progress() const = 0;
    virtual double duration() const = 0;
    virtual float cachingProgress() const = 0;
    virtual std::string streamInfo() const { return {}; }

    // Sound settings.
    virtual bool crossFade() const = 0;
    virtual void setCrossFade(bool on) = 0;
    virtual void setCrossfadeDuration(double seconds) = 0;
    virtual void setCrossfadeFadeOutCurrentTrack(bool on) = 0;
    virtual bool replayGainEnabled() const = 0;
    virtual void setReplayGainEnabled(bool on) = 0;
    virtual void setAlbumGainEnabled(bool on) = 0;
    virtual double defaultTrackGain() const = 0;
    virtual void setDefaultTrackGain(double db) = 0;
    // The preset to shape the sound with (none: off); sent again after each of its edits.
    virtual void setEqualizer(const std::shared_ptr<Equalizer>& preset) = 0;
    virtual float playbackRate() const = 0;
    virtual void setPlaybackRate(float rate) = 0;
    virtual bool canChangePlaybackRate() const = 0;
    virtual bool isMuted() const = 0;
    virtual void setMuted(bool muted) = 0;
    virtual std::uint64_t preferredSampleRate() const = 0;
    virtual void setPreferredSampleRate(std::uint64_t hz) = 0;
    virtual std::uint64_t netRadioBuffer() const = 0;
    virtual void setNetRadioBuffer(std::uint64_t seconds) = 0;
};

class PlayerItemFactoryDelegate {
public:
    virtual ~PlayerItemFactoryDelegate() = default;
    // `source` is null (or ok false) when no source could be made for the item.
    virtual void factoryDidCreateDataSource(const std::shared_ptr<PlayerSource>& source, const PlayerItem& item,
                                            bool ok) = 0;
};

// Chooses and makes a source per library item (cache file, stream, download).
class PlayerItemFactory {
public:
    virtual ~PlayerItemFactory() = default;
    virtual void setDelegate(PlayerItemFactoryDelegate* delegate) = 0;
    // Releases every source handed out.
    virtual void reset() = 0;
    // Delivers later through the delegate; `deadline` is the seconds until the source is needed.
    virtual void requestDataSourceForAudioEntity(const PlayerItem& item, std::uint64_t deadline) = 0;
    // The player no longer needs the item (skipped, queue changed): its source goes, and so
    // does its cache request.
    virtual void releaseDataSourceForAudioEntity(const PlayerItem& item) = 0;
    // The item played to its end: its source goes and its cached file becomes the most recently
    // used; a cache request of it is left to finish, so a track heard whole ends up cached.
    virtual void playerFinishedPlaying(const PlayerItem& item) = 0;
    virtual void setPlaybackPriority(const PlayerItem& current, const PlayerItem& upcoming) = 0;
    // The engine could not decode the item's source. A cached copy of the item leaves the cache
    // (its record no longer counts it as cached), so that it is fetched anew; true when that
    // copy was the source handed out, so that playing the item again is worth a try.
    virtual bool dropUndecodableSource(const PlayerItem&) { return false; }
    // Why the item's source could not fetch it, in the user's words ("the server failed (HTTP
    // 500)"); empty when not known.
    virtual std::string downloadFailureCause(const PlayerItem&) const { return {}; }
    // Whether the item's source waits on the server: its fetch runs and has brought no bytes
    // for a few seconds.
    virtual bool isWaitingForServer(const PlayerItem&) const { return false; }
};

// The platform audio session as the local player needs it.
class PlayerAudioSession {
public:
    virtual ~PlayerAudioSession() = default;
    // Category playback; false when refused.
    virtual bool setPlaybackCategory() = 0;
    virtual bool setActive(bool active) = 0;
    virtual void setPreferredIoBufferDuration(double seconds) = 0;
    // Interruptions (1 began, 0 ended) and route changes (the session's reason; 2: the previous
    // output went away) reach the callbacks, on whatever thread posts them, until the
    // registration is dropped.
    virtual platform::ObserverToken observeNotifications(std::function<void(int type)> onInterruption,
                                                        std::function<void(int reason)> onRouteChange) = 0;
};

class PlayerScrobbler {
public:
    virtual ~PlayerScrobbler() = default;
    virtual void playerDidBeginPlaying(const PlayerItem& item) = 0;
    virtual void playerDidStopPlaying(const PlayerItem& item, double secondsPlayed) = 0;
};

class PlayerBookmarker {
public:
    virtual ~PlayerBookmarker() = default;
    virtual void playerDidPausePlaying(const PlayerItem& item, std::int64_t secondsPlayed) = 0;
    virtual void playerDidStopPlaying(const PlayerItem& item, double secondsPlayed) = 0;
};

class PlayerUsageCounters {
public:
    virtual ~PlayerUsageCounters() = default;
    virtual void didPlayDuration(std::int64_t seconds, bool usingEqualizer) = 0;
    virtual void didPlayTrack() = 0;
};

class PlayerNowPlayingTarget {
public:
    virtual ~PlayerNowPlayingTarget() = default;
    virtual void updateFromAudioPlayer(AudioPlayerBase& player, const PlayerItem& item, double progress,
                                       bool isPlaying) = 0;
};

// Shows error toasts; `onDismiss` runs on the main thread when the toast goes away.
class PlayerToastPresenter {
public:
    virtual ~PlayerToastPresenter() = default;
    virtual void showErrorToast(const std::string& title, const std::string& subtitle, double seconds,
                                std::function<void()> onDismiss) = 0;
};

}  // namespace tonaric
