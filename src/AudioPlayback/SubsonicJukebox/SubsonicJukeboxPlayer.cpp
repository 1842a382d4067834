/*
 * Turns the base player's transport hooks into jukebox requests and folds each answered status
 * back into the player's state. Play, seek and stop only send a request; the playing flag follows
 * later, when the controller stamps a new status and onJukeboxControllerStatusChanged runs.
 * Between statuses the position is extrapolated from the last one. Jukebox indexes refer to the
 * queue copy that updatePlaylist makes, so that copy has to be current before a skip is sent.
 */
#include "AudioPlayback/SubsonicJukebox/SubsonicJukeboxPlayer.h"

#include <algorithm>
#include <cstdio>

#include "Logging/Log.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Timer.h"

namespace tonaric {

namespace {
constexpr const char* kJukeboxTag = "jukebox";
}

// Wiring runs here and not in the constructor because wireExtra calls shared_from_this, which
// works only once a shared_ptr owns the object.
std::shared_ptr<SubsonicJukeboxPlayer> SubsonicJukeboxPlayer::newWithController(std::shared_ptr<JukeboxController> controller) {
    auto player = std::make_shared<SubsonicJukeboxPlayer>(std::move(controller));
    player->wire();
    return player;
}

SubsonicJukeboxPlayer::SubsonicJukeboxPlayer(std::shared_ptr<JukeboxController> controller)
    : controller_(std::move(controller)) {
    crossFadeSupported_ = false;
    equalizerSupported_ = false;
    volumeControlSupported_ = true;
    // The server plays the sound, so there is no local loading to report and caching counts as
    // complete from the start.
    cachingProgress_ = 1.0f;
}

// The timer repeats until it is invalidated; its callback holds the player only weakly, so a
// running timer does not keep the player alive.
SubsonicJukeboxPlayer::~SubsonicJukeboxPlayer() {
    if (statusUpdateTimer_) statusUpdateTimer_->invalidate();
}

void SubsonicJukeboxPlayer::wireExtra() {
    std::weak_ptr<SubsonicJukeboxPlayer> weak = std::static_pointer_cast<SubsonicJukeboxPlayer>(shared_from_this());
    // The player owns the controller, so a strong capture here could keep both alive through each
    // other.
    statusToken_ = controller_->observe("statusTimestamp", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->onJukeboxControllerStatusChanged(*self->controller_);
    });
}

void SubsonicJukeboxPlayer::trace(const char* operation) const {
    TN_LOG(kJukeboxTag, kLogTrace, "%p %s", static_cast<const void*>(this), operation);
}

bool SubsonicJukeboxPlayer::routeIsActive() const {
    auto route = audioRoute();
    return route && route->isActive();
}

std::optional<std::size_t> SubsonicJukeboxPlayer::indexOfCurrentTrack() const {
    auto item = currentItem();
    if (!item) return std::nullopt;
    // Compared by provider id against the queue as updatePlaylist last took it. A track missing
    // from that copy gives nothing, and the callers then send no skip.
    auto it = std::find(playlistTrackIds_.begin(), playlistTrackIds_.end(), item->providerIdValue());
    if (it == playlistTrackIds_.end()) return std::nullopt;
    return static_cast<std::size_t>(it - playlistTrackIds_.begin());
}

// ---- the route

std::shared_ptr<platform::Operation> SubsonicJukeboxPlayer::configureForRoute(const AudioOutputDeviceDescription::Ptr& route,
                                                                              bool stopPlayingOnDisconnect, bool disconnect) {
    trace(__func__);
    // Read before the base class takes the new route, so that a null route can still mark the old
    // one disconnected.
    auto previous = audioRoute();
    AudioPlayerBase::configureForRoute(route, stopPlayingOnDisconnect, disconnect);
    if (!route) {
        if (previous) previous->setIsConnected(false);
        // Stopping the timer also cancels the pending request through statusOp_, so the reset has
        // to come after it.
        stopUpdateTimer();
        statusOp_.reset();
        return nullptr;
    }
    // This operation does no work itself. It is started only when the jukebox answers, so whoever
    // waits for it waits for the answer. The callback holds it strongly until then, but the player
    // and the route only weakly.
    auto ready = std::make_shared<platform::Operation>("jukebox ready");
    std::weak_ptr<SubsonicJukeboxPlayer> weak = std::static_pointer_cast<SubsonicJukeboxPlayer>(shared_from_this());
    std::weak_ptr<AudioOutputDeviceDescription> weakRoute = route;
    statusOp_ = controller_->getWithCompletion([weak, weakRoute, ready](const OptionalError& error) {
        auto r = weakRoute.lock();
        if (error) {
            if (r) r->setIsConnected(false);
            // Finished as cancelled: the switch to the route is given up.
            ready->cancel();
            ready->start();
            return;
        }
        // The route is marked connected before the operation starts, so that work waiting on it
        // finds the route ready. Polling begins only after this first good answer.
        if (r) r->setIsConnected(true);
        if (auto self = weak.lock()) self->startUpdateTimer();
        ready->start();
    });
    return ready;
}

// ---- polling

void SubsonicJukeboxPlayer::startUpdateTimer() {
    // A repeated call replaces the running timer, so two never poll side by side.
    if (statusUpdateTimer_) statusUpdateTimer_->invalidate();
    std::weak_ptr<SubsonicJukeboxPlayer> weak = std::static_pointer_cast<SubsonicJukeboxPlayer>(shared_from_this());
    statusUpdateTimer_ = platform::Timer::scheduled(platform::seconds(kStatusPollInterval), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->refreshJukeboxStatus();
    });
}

void SubsonicJukeboxPlayer::stopUpdateTimer() {
    if (statusUpdateTimer_) statusUpdateTimer_->invalidate();
    statusUpdateTimer_.reset();
    if (auto op = statusOp_.lock()) op->cancel();
}

void SubsonicJukeboxPlayer::refreshJukeboxStatus() {
    // At most one status request is tracked as under way. This matters near a track's end, where
    // each progress update asks for a refresh. An operation that is cancelled, finished or already
    // released does not block a new request.
    if (auto op = statusOp_.lock(); op && !op->isCancelled() && !op->isFinished()) return;
    statusOp_ = controller_->get();
}

// ---- the jukebox's status

void SubsonicJukeboxPlayer::onJukeboxControllerStatusChanged(JukeboxController& c) {
    trace(__func__);
    // The old values are kept here because the setters below overwrite them, and both are needed
    // later to tell a stop from a standstill and to store the old track's position.
    const bool wasPlaying = isPlaying_;
    const double playedBefore = playedSeconds_;
    const bool stoppedNow = wasPlaying && !c.isPlaying();
    setPlayingFlag(c.isPlaying());
    setAudioPlaybackStatus(isPlaying_ ? AudioPlaybackStatus::Playing : AudioPlaybackStatus::Paused);

    jukeboxPosition_ = static_cast<double>(c.position());
    // Stamped with the position: progress read while this status is applied extrapolates from it.
    timeStampOfLastStatus_ = platform::Clock::monotonicNow();
    // The position is taken only while playing, so a stopped jukebox does not move the shown time.
    // shouldPlay_ falls only on a change from playing to stopped; after a play request, answers
    // that still say stopped leave it set, and isStartingPlayback stays true.
    if (isPlaying_)
        setPlayedSeconds(jukeboxPosition_);
    else if (stoppedNow && shouldPlay_)
        shouldPlay_ = false;
    auto current = currentItem();
    durationSeconds_ = current ? current->durationValue() : 0;

    // With no seek pending the target is -1, which any position from 0 up satisfies. After a
    // forward seek from 30 to 120, a status at 30 keeps the player buffering and one at 121 ends
    // the seek.
    if (playedSeconds_ >= pendingSeekToPosition_) {
        pendingSeekToPosition_ = -1;
        setBuffering(false);
    } else {
        setBuffering(isPlaying_);  // the seek is still under way
    }
    // While muted the gain 0 that muting sent is not the player's volume.
    if (!jukeboxMuted_ || c.gain() > 0) playerAutonomousVolumeChange(c.gain());
    updateRemotePlaylistStatus();

    // While a skip is on its way, the index of an earlier answer (the queue just sent starts
    // at its first track) is not where the jukebox is about to be.
    if (routeIsActive()) {
        // A negative index turns into a huge unsigned number here, so the one size check below
        // rejects it as well as an index past the end.
        const auto index = static_cast<std::uint64_t>(c.currentIndex());
        if (index < playlistTracks_.size()) {
            auto track = playlistTracks_[index];
            auto list = playlist();
            if (skipsInFlight_ > 0) {
                // Followed once the skip is answered.
            } else if (list && track != list->current()) {
                // While the jukebox plays, or in the status that tells it stopped, a track of
                // its own means it moved on by itself. A jukebox that stood before this status
                // too stays where it stopped while the queue moves (the next track chosen
                // while paused), and play sends it to the queue's track.
                if (isPlaying_ || stoppedNow) {
                    auto old = list->current();
                    markPlaying(old, false);
                    if (old) {
                        // The status's position is the new track's. Moved on to the next one,
                        // the old track played to its end; else it keeps where it was last seen.
                        auto at = std::find(playlistTracks_.begin(), playlistTracks_.end(), old);
                        // For example, with the old track at 4, a jukebox now at 5 means it ended
                        // and its full duration is stored. A jump to 7, or an old track no longer
                        // in the queue, stores the seconds seen before this status.
                        const bool ended = at != playlistTracks_.end() &&
                                           static_cast<std::uint64_t>(at - playlistTracks_.begin()) + 1 == index;
                        updateResumePosition(ended ? old->durationValue() : playedBefore, old);
                    }
                    // Set before the list moves: impl_onPlaylistChange uses the flag up and skips
                    // updatePlaylist, so following the jukebox does not send the queue back to it.
                    playerInitiatedChange_ = true;
                    list->moveTo(track);
                    markPlaying(track, true);
                }
            } else if (shouldPlay_ && !resumingPlayback_ && !isPlaying_ && list && list->repeat()) {
                controller_->start();
            }
            if (resumingPlayback_ && isPlaying_) resumingPlayback_ = false;
        }
        updatePlayingItem();
    }
    if (wasPlaying != isPlaying_) impl_updateNowPlayingInfoCenter(currentItem());
}

// Estimates progress between polls: a status at 42 s received 3.5 s ago gives 45.5 s. While
// buffering the time stands still, since the jukebox has not reached the seek target yet.
void SubsonicJukeboxPlayer::impl_updateCurrentItemPlayedSeconds() {
    if (isPlaying_ || shouldPlay_) {
        if (!isBuffering_) {
            const auto since = platform::Clock::monotonicNow() - timeStampOfLastStatus_;
            setPlayedSeconds(jukeboxPosition_ + std::chrono::duration<double>(since).count());
        }
        auto current = currentItem();
        const double duration = current ? current->durationValue() : 0;
        // At 196 s of a 200 s track 4 s remain, so the status is asked for now instead of at the
        // next 15 s poll, and the change of track is noticed sooner. An unknown duration of 0 also
        // asks each time.
        if (duration - playedSeconds_ < 5.0 || isBuffering_) refreshJukeboxStatus();
    }
    updateStreamInfo();
}

// ---- the queue

void SubsonicJukeboxPlayer::updatePlaylist() {
    auto list = playlist();
    playlistTracks_ = list ? list->allItemsInPlaybackOrder() : std::vector<PlayerItem>{};
    playlistTrackIds_.clear();
    // Both lists share their indexes, so an empty item still gets an entry, an empty id, to keep
    // later tracks in place.
    for (const auto& track : playlistTracks_) playlistTrackIds_.push_back(track ? track->providerIdValue() : "");
    auto route = audioRoute();
    if (!route || !route->isConnected()) return;
    // The controller takes a sent list as its own at once, so a second call with the same queue
    // ends here even before the server answers.
    if (playlistTrackIds_ == controller_->trackIds()) return;  // also both empty
    // Set even when the route is inactive and nothing is sent. The next start then goes through
    // impl_startPlayingPlaylist, which calls this method again.
    needStartPlay_ = true;
    if (route->isActive()) controller_->set(playlistTrackIds_);
}

void SubsonicJukeboxPlayer::impl_onPlaylistChange() {
    trace(__func__);
    if (playerInitiatedChange_)
        playerInitiatedChange_ = false;
    else
        updatePlaylist();
    updatePlayingItem();
}

// Same means equal length and equal order: a, b against b, a is not equal, and neither is a list
// with an empty item. An empty jukebox list is reported as empty whatever the local queue holds.
void SubsonicJukeboxPlayer::updateRemotePlaylistStatus() {
    const auto& ids = controller_->trackIds();
    std::uint64_t status;
    if (ids.empty()) {
        status = kRemotePlaylistStatusEmpty;
    } else {
        auto list = playlist();
        const auto items = list ? list->allItemsInPlaybackOrder() : std::vector<PlayerItem>{};
        if (items.size() != ids.size()) {
            status = kRemotePlaylistStatusNotEqual;
        } else {
            status = kRemotePlaylistStatusSame;
            for (std::size_t i = 0; i < ids.size(); ++i)
                if (!items[i] || items[i]->providerIdValue() != ids[i]) status = kRemotePlaylistStatusNotEqual;
        }
    }
    setRemotePlaylistStatus(status);
}

void SubsonicJukeboxPlayer::updatePlayingItem() { followPlayingItem(currentItem(), false); }

void SubsonicJukeboxPlayer::updateStreamInfo() { setStreamInfo(playingItemStreamInfo()); }

// ---- transport hooks

bool SubsonicJukeboxPlayer::impl_shouldStartPlayingPlaylist() {
    trace(__func__);
    auto item = currentItem();
    const auto& ids = controller_->trackIds();
    // The flag is only raised here, never lowered, so a queue change noted by updatePlaylist
    // forces a full start even if the jukebox already lists the current track.
    if (ids.empty() || !item || std::find(ids.begin(), ids.end(), item->providerIdValue()) == ids.end())
        needStartPlay_ = true;
    return needStartPlay_;
}

void SubsonicJukeboxPlayer::impl_startPlayingPlaylist() {
    trace(__func__);
    // The queue goes first: it fills the ids that the resume step searches, and the set request
    // must precede the skip because the skip's index refers to the new list.
    updatePlaylist();
    impl_resumePlayingPlaylist();
}

void SubsonicJukeboxPlayer::impl_resumePlayingPlaylist() {
    trace(__func__);
    if (auto index = indexOfCurrentTrack()) {
        shouldPlay_ = true;
        resumingPlayback_ = true;
        // A negative stored position is raised to 0 before the unsigned cast, which would
        // otherwise make it enormous.
        const auto position = std::max<std::int32_t>(currentItem()->playbackPositionValue(), 0);
        skipTo(*index, static_cast<std::uint64_t>(position));
        needStartPlay_ = false;
    }
    updatePlayingItem();
}

void SubsonicJukeboxPlayer::impl_seekTo(double seconds) {
    trace(__func__);
    if (auto index = indexOfCurrentTrack()) {
        // The jukebox gets whole seconds while the pending target keeps the fraction: a seek to
        // 83.7 asks for 83, and a status at 84 ends the buffering.
        const auto whole = static_cast<std::uint64_t>(std::max(seconds, 0.0));
        if (isPlaying_ && routeIsActive()) {
            pendingSeekToPosition_ = seconds;
            setBuffering(true);
            skipTo(*index, whole);
            needStartPlay_ = false;
        } else {
            // Nothing is sent while stopped. The position is stored in the item, where
            // impl_resumePlayingPlaylist reads it when play comes.
            currentItem()->setPlaybackPositionValue(static_cast<std::int32_t>(whole));
            setPlayedSeconds(seconds);
        }
    }
    updatePlayingItem();
}

void SubsonicJukeboxPlayer::skipTo(std::size_t index, std::uint64_t position) {
    // A count, not a flag: with two skips under way, the status is followed again only after both
    // are answered. It rises before the request goes out.
    ++skipsInFlight_;
    std::weak_ptr<SubsonicJukeboxPlayer> weak = std::static_pointer_cast<SubsonicJukeboxPlayer>(shared_from_this());
    controller_->playAtIndex(index, position, [weak](const OptionalError&) {
        // Failed skips count down too, or the player would stop following the jukebox's track
        // after one error.
        if (auto self = weak.lock()) --self->skipsInFlight_;
    });
}

void SubsonicJukeboxPlayer::impl_pause() {
    trace(__func__);
    resumingPlayback_ = false;
    // Cleared without waiting for the answer, so isStartingPlayback turns false at once;
    // isPlaying_ changes when a status reports the stop.
    shouldPlay_ = false;
    controller_->stop();
}

void SubsonicJukeboxPlayer::impl_updateNowPlayingInfoCenter(const PlayerItem& item) {
    updateStreamInfo();
    if (nowPlaying_) nowPlaying_->updateFromAudioPlayer(*this, item, playedSeconds_, isPlaying_);
}

// ---- gain

void SubsonicJukeboxPlayer::impl_onVolumeChanged() {
    trace(__func__);
    // A volume chosen while muted is only remembered, so the jukebox stays silent, and it is sent
    // on unmuting.
    if (jukeboxMuted_)
        gainBeforeMute_ = volume_;
    else
        controller_->jukeboxGain(volume_);
}

void SubsonicJukeboxPlayer::setMuted(bool muted) {
    // Muting twice must not reach the lines below, where the gain of 0 sent by the first call
    // could be saved as the one to restore.
    if (muted == jukeboxMuted_) return;
    jukeboxMuted_ = muted;
    if (muted) {
        // Saved before the 0 is sent, because later answers overwrite the controller's gain.
        gainBeforeMute_ = controller_->gain();
        controller_->jukeboxGain(0);
    } else {
        controller_->jukeboxGain(static_cast<float>(gainBeforeMute_));
    }
    mutedDidChange();
}

std::string SubsonicJukeboxPlayer::description() const {
    char text[256];
    auto route = audioRoute();
    std::snprintf(text, sizeof text,
                  "<SubsonicJukeboxPlayer: %p: connected=%s, isPlaying=%s, index=%lld, position=%g, gain=%g>",
                  static_cast<const void*>(this), route && route->isConnected() ? "YES" : "NO", isPlaying_ ? "YES" : "NO",
                  static_cast<long long>(controller_->currentIndex()), playedSeconds_,
                  static_cast<double>(controller_->gain()));
    return text;
}

}  // namespace tonaric
