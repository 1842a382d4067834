/*
 * Carries the playback behaviour that does not depend on how sound is produced: the list,
 * transport commands, playing marks, progress, resume positions and settings. A public call checks
 * and changes the state here, leaves the sound work to an impl_ method and, for observable values,
 * announces the key. wire() connects the player to changes of its own list and needs an object
 * already owned by a shared_ptr. isPlaying_ and isStartingPlayback() are separate, because a start
 * can be under way before its sound is heard. resumeStamp_ links play, pause and the progress
 * timer: while it is set, the resume position is stored at intervals.
 */
#include "AudioPlayback/Players/AudioPlayerBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "Logging/Log.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

namespace {
constexpr const char* kPlayerBaseTag = "player";
}

AudioPlayerBase::~AudioPlayerBase() = default;

void AudioPlayerBase::wire() {
    // shared_from_this throws when no shared_ptr owns the object yet, so this cannot run in the
    // constructor. The handlers hold a weak pointer because their tokens live in this object, and
    // a strong one would keep the player alive for good.
    auto weak = std::weak_ptr<AudioPlayerBase>(std::static_pointer_cast<AudioPlayerBase>(shared_from_this()));
    auto onChange = [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) {
            self->impl_onPlaylistChange();
            self->impl_updateCurrentItemPlayedSeconds();
        }
    };
    tokens_.push_back(observe("playlist.version", onChange));
    tokens_.push_back(observe("playlist.random", onChange));
    // The item's own change is handled first, then the played time is refreshed, and the
    // now-playing information comes last so that it is built from both.
    tokens_.push_back(observe("playlist.current", [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) {
            self->impl_onPlaylistCurrentTrackChange();
            self->impl_updateCurrentItemPlayedSeconds();
            self->impl_updateNowPlayingInfoCenter(self->currentItem());
        }
    }));
    tokens_.push_back(observe("playlist.orderingVersion", [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->impl_onPlaylistOrderingChange();
    }));
    wireRemotePlaylist();
    wireExtra();
}

PlayerItem AudioPlayerBase::currentItem() const {
    auto list = playlist();
    return list ? list->current() : nullptr;
}

void AudioPlayerBase::markPlaying(const PlayerItem& item, bool playing) {
    // A null item is accepted, so callers can pass the current item without checking for an empty
    // list.
    if (item) item->setIsPlayingValue(playing);
}

void AudioPlayerBase::moveMark(const PlayerItem& from, const PlayerItem& to) {
    // The old mark goes before the new one is set. If both are the same item, it ends up marked,
    // where the reverse order would leave it unmarked.
    markPlaying(from, false);
    markPlaying(to, true);
}

void AudioPlayerBase::followPlayingItem(const PlayerItem& current, bool clearWithoutCurrent) {
    auto playing = playingItem_.lock();
    // playingItem_ is the item that carries the mark and can lag behind the list. When the list
    // has no current item, the old one is kept unless clearWithoutCurrent asks for it to be
    // dropped.
    if (current != playing && (current || clearWithoutCurrent)) {
        markPlaying(playing, false);
        playingItem_ = current;
        playing = current;
    }
    // Brings the mark in line with isPlaying_, also when the item stayed the same, and writes it
    // just when it differs to avoid needless change notices.
    if (playing && playing->isPlayingValue() != isPlaying_) playing->setIsPlayingValue(isPlaying_);
}

std::string AudioPlayerBase::playingItemStreamInfo() const { return recordStreamInfo(playingItem_.lock()); }

std::string AudioPlayerBase::recordStreamInfo(const PlayerItem& playing) {
    if (!playing) return {};
    std::string suffix = playing->suffixValue();
    // toupper is undefined for negative values other than EOF, so each character is taken as
    // unsigned char.
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char ch) { return std::toupper(ch); });
    // A bit rate the server did not give is left out rather than shown as 0.
    if (playing->bitrateValue() <= 0) return suffix;
    // A suffix "flac" with a bit rate of 900 gives "FLAC, 900 kbps"; with a bit rate of 0 it is
    // just "FLAC".
    return suffix + ", " + std::to_string(playing->bitrateValue()) + " kbps";
}

// ---- list

void AudioPlayerBase::setPlaylist(BasePlaylist::Ptr list) {
    if (list == playlist()) {
        // The same list again: its observers still hear about it.
        playlist_.set(std::move(list));
        return;
    }
    // Recorded before the list is set, because setting it already runs observers, and they should
    // find the version that belongs to the new list.
    playlistOrderingVersion_ = list ? list->orderingVersion() : 0;
    playlist_.set(std::move(list));
    impl_onSetPlaylist();
    impl_updateNowPlayingInfoCenter(currentItem());
}

void AudioPlayerBase::playPlaylist(const BasePlaylist::Ptr& list) {
    // Must come before setPlaylist: afterwards currentItem() is taken from the new list, and the
    // old item would keep its mark.
    markPlaying(currentItem(), false);
    setPlaylist(list);
    impl_startPlayingPlaylist();
}

void AudioPlayerBase::queuePlaylist(const BasePlaylist::Ptr& list, bool atEnd) {
    if (auto held = playlist()) {
        if (atEnd)
            held->appendPlaylist(list);
        else
            held->insertPlaylistAfterCurrentItem(list);
    } else {
        // With nothing to add to, the queued list becomes the player's list. It is not started.
        setPlaylist(list);
    }
}

// ---- transport

void AudioPlayerBase::startPlayingPlaylist() {
    impl_startPlayingPlaylist();
    impl_updateNowPlayingInfoCenter(currentItem());
}

void AudioPlayerBase::resumePlayingPlaylist() {
    impl_resumePlayingPlaylist();
    impl_updateNowPlayingInfoCenter(currentItem());
}

bool AudioPlayerBase::isPaused() const {
    auto s = audioPlaybackStatus();
    return s == AudioPlaybackStatus::Paused || s == AudioPlaybackStatus::Interrupted;
}

void AudioPlayerBase::play() {
    // Three cases: start the current item afresh, resume a held one, or do neither when the player
    // is already playing. In each of them the player is unmuted, so pressing play gives sound.
    if (impl_shouldStartPlayingPlaylist())
        startPlayingPlaylist();
    else if (isPaused() || !isPlaying_)
        resumePlayingPlaylist();
    setMuted(false);
    // Starts the interval for periodicallySaveResumePosition, which counts from here and not from
    // the last save before a pause.
    resumeStamp_ = platform::Clock::monotonicNow();
}

void AudioPlayerBase::setPlayingFlag(bool playing) {
    // Observers hear about real changes alone, and the value is stored before they are told, so
    // reading it in the callback gives the new one. The setters further down follow the same
    // pattern.
    if (isPlaying_ == playing) return;
    isPlaying_ = playing;
    didChangeValueForKey("isPlaying");
}

std::any AudioPlayerBase::valueForKey(std::string_view key) const {
    // The keys must match the strings passed to didChangeValueForKey. std::any keeps the exact
    // type, so a reader has to cast to that type: a double read as float fails. Other keys are
    // left to the parent class.
    if (key == "isPlaying") return isPlaying_;
    if (key == "isBuffering") return isBuffering_;
    if (key == "currentItemPlayedSeconds") return playedSeconds_;
    if (key == "streamInfo") return streamInfo_;
    if (key == "equalizer") return equalizer_;
    if (key == "volume") return volume_;
    if (key == "muted") return isMuted();
    if (key == "willCrossFadeNextTrack") return willCrossFadeNextTrack_;
    if (key == "replayGainEnabled") return replayGainEnabled_;
    if (key == "playbackRate") return playbackRate();
    return ControlledPlayer::valueForKey(key);
}

void AudioPlayerBase::setBuffering(bool buffering) {
    if (isBuffering_ == buffering) return;
    isBuffering_ = buffering;
    didChangeValueForKey("isBuffering");
}

void AudioPlayerBase::setPlayedSeconds(double seconds) {
    if (playedSeconds_ == seconds) return;
    playedSeconds_ = seconds;
    didChangeValueForKey("currentItemPlayedSeconds");
}

void AudioPlayerBase::setStreamInfo(std::string info) {
    if (streamInfo_ == info) return;
    streamInfo_ = std::move(info);
    didChangeValueForKey("streamInfo");
}

void AudioPlayerBase::setWillCrossFadeNextTrack(bool on) {
    if (willCrossFadeNextTrack_ == on) return;
    willCrossFadeNextTrack_ = on;
    didChangeValueForKey("willCrossFadeNextTrack");
}


void AudioPlayerBase::pause() {
    if (!isPlaying_) {
        // A start whose sound is not heard yet is held: a pause pressed while the track still
        // loads is not lost when the track is there.
        if (isStartingPlayback()) impl_pause();
        return;
    }
    // Sound may still come from the track before while the current one loads: the current one
    // has not been heard, and keeps the resume position it has.
    const bool heard = !isStartingPlayback();
    setPlayingFlag(false);
    impl_pause();
    auto item = currentItem();
    impl_updateNowPlayingInfoCenter(item);
    // Refreshes playedSeconds_ before it is stored below; otherwise the resume position would be
    // as old as the last progress tick.
    impl_updateCurrentItemPlayedSeconds();
    if (heard) {
        updateResumePosition(playedSeconds_, item);
        // The bookmarker gets the position as stored by the line above, in whole seconds and 0
        // when the pause fell close to the start or end of the item.
        if (bookmarker_ && item) bookmarker_->playerDidPausePlaying(item, item->playbackPositionValue());
    }
    // Has to follow updateResumePosition, which sets the stamp again. Without a stamp, progress
    // ticks during the pause store no position.
    resumeStamp_.reset();
}

void AudioPlayerBase::stop() {
    // A paused player stops too: stop ends the item, pause only holds it.
    if (!isPlaying_ && audioPlaybackStatus() != AudioPlaybackStatus::Paused) return;
    setPlayingFlag(false);
    impl_stop();
    impl_updateNowPlayingInfoCenter(nullptr);
    // Stopped, not paused: the next play starts the current item afresh.
    setAudioPlaybackStatus(AudioPlaybackStatus::Stopped);
}

bool AudioPlayerBase::togglePlayPause() {
    // A start whose sound is not heard yet is held by the pause, not begun again.
    if (isPlaying_ || isStartingPlayback())
        pause();
    else
        play();
    // A start not yet heard counts as playing in the answer too, so a caller can show the state
    // the user asked for.
    return isPlaying_ || isStartingPlayback();
}

bool AudioPlayerBase::moveNext() {
    playerInitiatedChange_ = true;
    return stepThroughList([](BasePlaylist& list) { return list.moveNext(); });
}

bool AudioPlayerBase::movePrev() {
    return stepThroughList([](BasePlaylist& list) { return list.movePrev(); });
}

// While playing, the new current item starts and the one left gets no automatic bookmark;
// while paused only the playing marks move.
bool AudioPlayerBase::stepThroughList(const std::function<bool(BasePlaylist&)>& move) {
    auto list = playlist();
    if (!list) return false;
    // Taken before the move, because afterwards current() is already the new item and the old mark
    // could not be found.
    auto old = list->current();
    // When the list cannot move, for whatever reason it gives, playback and marks stay as they
    // are.
    if (!move(*list)) return false;
    if (isPlaying_) {
        impl_preventAutoBookmarkOnce();
        startPlayingPlaylist();
    } else {
        moveMark(old, list->current());
    }
    return true;
}

bool AudioPlayerBase::moveToPlaylistIndex(std::uint64_t index) {
    auto list = playlist();
    if (!list) return false;
    auto old = list->current();
    impl_preventAutoBookmarkOnce();
    const bool moved = list->moveToIndex(index);
    if (moved)
        startPlayingPlaylist();  // choosing a row plays it, also when paused
    else
        moveMark(old, list->current());
    return moved;
}

void AudioPlayerBase::playPrevious() {
    auto item = currentItem();
    // At 12 seconds the track starts over; at 2 seconds the player goes to the one before. A radio
    // station has no start to return to and so goes to the previous entry at any time.
    if (playedSeconds_ > 3.0 && !(item && item->isRadioStation()))
        seekTo(0);
    else
        movePrev();
}

void AudioPlayerBase::seekTo(double seconds) {
    impl_seekTo(seconds);
    updateNowPlayingInfoCenterWithCurrentTrackInfo();
}

void AudioPlayerBase::seekRelative(double d, bool skipTrackOnOverflow) {
    // Offsets of up to 0.05 seconds either way are too small to be worth a seek.
    if (std::fabs(d) <= 0.05) return;
    double t = playedSeconds_ + d;
    // In a 200 second track at 195, +5 gives 200 and still seeks, while +10 gives 205 and moves to
    // the next track, or does nothing without skipTrackOnOverflow. At 4 seconds, -10 gives -6 and
    // goes back a track. The small negative margin keeps a rounding error at zero from counting as
    // an underrun.
    if (t >= -0.001 && t < durationSeconds_ + 0.9423) {
        seekTo(t);
    } else if (skipTrackOnOverflow) {
        if (d < 0)
            movePrev();
        else
            moveNext();
    }
}

// ---- progress and resume positions

void AudioPlayerBase::updateResumePosition(double played, const PlayerItem& item) {
    // Set before the item check, so the next interval starts here even when there is no item to
    // store a position for.
    resumeStamp_ = platform::Clock::monotonicNow();
    if (!item) return;
    const double duration = item->durationValue();
    // A duration below one second is taken as unknown. The remaining time is then treated as
    // endless, and the end of the track cannot reset the position.
    const double remaining = duration >= 1 ? duration - played : std::numeric_limits<double>::max();
    const double onePercent = duration * 0.01;
    // Both limits are one percent of the duration, capped at 10 seconds for the start and 30 for
    // the end. For 600 seconds both are 6; for 7200 seconds, where one percent is 72, they are 10
    // and 30.
    const double startLimit = std::min(onePercent, 10.0);
    const double endLimit = std::min(onePercent, 30.0);
    // In a 600 second track, 300.8 is stored as 300, while 5 and 595 both give 0: a track barely
    // begun or nearly finished starts from the beginning next time.
    const std::int32_t stored = (remaining > endLimit && played > startLimit) ? static_cast<std::int32_t>(played) : 0;
    item->setPlaybackPositionValue(stored);
    TN_LOG(kPlayerBaseTag, kLogDebug, "updateResumePosition: %s %d (progress=%g, dur=%g, minLimit=%g, remLimit=%g, 1pct=%g, remaining=%g)",
              item->debugDescription().c_str(), stored, played, duration, startLimit, endLimit, onePercent, remaining);
}

void AudioPlayerBase::periodicallySaveResumePosition() {
    if (!resumeStamp_) return;
    // Checked on ticks alone, so the position is stored at the first tick at least 15 seconds
    // after the last stamp, not exactly on time.
    if (platform::Clock::monotonicNow() - *resumeStamp_ >= std::chrono::seconds(15))
        updateResumePosition(playedSeconds_, currentItem());
}

void AudioPlayerBase::progressTick() {
    // The played time is refreshed first, so that a position stored in the same tick is current.
    impl_updateCurrentItemPlayedSeconds();
    periodicallySaveResumePosition();
}

void AudioPlayerBase::setCurrentItemPlayedSecondsUpdateInterval(float seconds) {
    // Nearly equal intervals leave the running timer alone, where a restart would put off its next
    // tick.
    if (std::fabs(seconds - updateInterval_) <= 0.01f) return;
    updateInterval_ = seconds;
    ++timerGeneration_;  // the running timer stops at its next tick
    // An interval of 0.01 or less turns the ticks off: the generation has moved on and no new
    // chain is begun.
    if (seconds > 0.01f) scheduleProgressTick(timerGeneration_);
}

void AudioPlayerBase::scheduleProgressTick(std::uint64_t generation) {
    auto weak = std::weak_ptr<AudioPlayerBase>(std::static_pointer_cast<AudioPlayerBase>(shared_from_this()));
    const auto period = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(updateInterval_));
    // Each tick is scheduled singly and orders the next one after its work. The weak pointer lets
    // the player go away while a tick is waiting.
    platform::DispatchQueue::main().after(period, [weak, generation] {
        auto self = weak.lock();
        // If the interval changes while a tick of generation 4 is waiting, the counter becomes 5;
        // the old tick sees the difference and ends its chain, so two chains do not run side by
        // side.
        if (!self || self->timerGeneration_ != generation) return;
        self->progressTick();
        self->scheduleProgressTick(generation);
    });
}

void AudioPlayerBase::transferStateFromPlayer(AudioPlayerBase& other) {
    if (&other == this) return;
    // The list comes before the seek, because the position belongs to the other player's current
    // item. Whether that player was playing is not carried over.
    if (other.playlist() != playlist()) setPlaylist(other.playlist());
    seekTo(other.currentItemPlayedSeconds());
}

std::string AudioPlayerBase::nameForRemotePlaylistStatus(std::uint64_t status) {
    switch (status) {
        case 0: return "Unknown";
        case 1: return "Empty";
        case 2: return "Same";
        case 3: return "NotEqual";
        default: return std::to_string(status);
    }
}

void AudioPlayerBase::reportErrorWithCode(std::uint64_t code, const PlayerItem& item, std::string cause) {
    TN_LOG(kPlayerBaseTag, kLogError, "[E] Error %d with %s%s%s", static_cast<int>(code),
           item ? item->debugDescription().c_str() : "(null)", cause.empty() ? "" : ": ", cause.c_str());
    // The cause is moved into the error after it has been logged. The handler is optional, and
    // without one the log line is all that remains.
    if (errorBlock_) errorBlock_(*this, AudioPlayerError{code, item, std::move(cause)});
}

// ---- settings

void AudioPlayerBase::setCrossFade(bool on) {
    // A player without cross-fade support ignores the call and keeps its old value, so reading the
    // setting back shows whether it was taken.
    if (on == crossFade_ || !crossFadeSupported_) return;
    crossFade_ = on;
    TN_LOG(kPlayerBaseTag, kLogInfo, "CrossFade = %s", on ? "ON" : "OFF");
    impl_onCrossfadeSettingChanged();
}

void AudioPlayerBase::setCrossFadeDuration(double seconds) {
    if (seconds == crossFadeDuration_ || !crossFadeSupported_) return;
    crossFadeDuration_ = seconds;
    TN_LOG(kPlayerBaseTag, kLogInfo, "CrossFadeDuration = %g", seconds);
    impl_onCrossfadeDurationChanged();
}

void AudioPlayerBase::setEqualizer(const Equalizer::Ptr& preset) {
    if (preset == equalizer_ || !equalizerSupported_) return;
    // The old preset's observer is dropped before the new one is connected, so later edits to the
    // old preset no longer reach this player.
    equalizerToken_ = {};
    equalizer_ = preset;
    if (equalizer_) {
        auto weak = std::weak_ptr<AudioPlayerBase>(std::static_pointer_cast<AudioPlayerBase>(shared_from_this()));
        // Setting the same preset again returns early above, so changes made within a preset
        // arrive through its version instead.
        equalizerToken_ = equalizer_->observe("version", [weak](const platform::ObservedChange&) {
            if (auto self = weak.lock()) self->impl_onEqualizerChanged();
        });
    }
    // Also called for a null preset, so that removing the equalizer takes effect on the sound.
    impl_onEqualizerChanged();
    didChangeValueForKey("equalizer");
}

void AudioPlayerBase::setReplayGainEnabled(bool on) {
    if (on == replayGainEnabled_ || !replayGainSupported_) return;
    replayGainEnabled_ = on;
    impl_onReplayGainChanged();
    didChangeValueForKey("replayGainEnabled");
}

void AudioPlayerBase::setVolume(float v) {
    // Steps of up to 0.01 are ignored, so going from 0.50 to 0.505 changes nothing and tells no
    // one.
    if (std::fabs(v - volume_) <= 0.01f) return;
    volume_ = v;
    impl_onVolumeChanged();
    didChangeValueForKey("volume");
    // Turning the volume up ends muting. A volume of zero leaves the mute state as it was.
    if (v > 0) setMuted(false);
}

void AudioPlayerBase::playerAutonomousVolumeChange(float v) {
    if (std::fabs(v - volume_) <= 0.01f) return;
    // The change came from the player itself, so impl_onVolumeChanged is not called; it would send
    // the same volume back to where it came from. Observers are still told.
    volume_ = v;
    didChangeValueForKey("volume");
    if (v > 0) setMuted(false);
}

bool AudioPlayerBase::toggleMuted() {
    setMuted(!isMuted());
    // The state is read back after the change, so the answer is what the player reports and not
    // what was asked for.
    return isMuted();
}

}  // namespace tonaric
