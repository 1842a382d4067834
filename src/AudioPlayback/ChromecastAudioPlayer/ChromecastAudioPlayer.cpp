/*
 * Plays the app's play list on a Cast device by way of ChromeCastController. Commands go out
 * through the impl_ methods; the receiver's state comes back through observed controller
 * properties, above all "statusTimestamp", and is taken over in
 * onChromecastControllerStatusChanged(). playlistTracks_ and playlistTrackIds_ are a copy of the
 * list as last taken over; receiver queue indexes are translated to local tracks through them. A
 * queue goes over either whole, in syncPlaylistIfNeeded(), or as an edit around the current track,
 * in editRemotePlaylist(). configureForRoute() must come first: its operation finishes only when
 * the session is up and the receiver's queue has been read and compared.
 */
#include "AudioPlayback/ChromecastAudioPlayer/ChromecastAudioPlayer.h"

#include <algorithm>
#include <cmath>

#include "Logging/Log.h"
#include "Model/objects/MediaProvider.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/SubsonicRequest.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

namespace tonaric {

namespace {

constexpr const char* kCastPlayerTag = "chromecast";
// The key under which a delayed volume send is scheduled and cancelled, so both calls must use
// this same string.
constexpr const char* kCastPlayerVolumeSelector = "_onVolumeChanged";

// Uses the monotonic clock, so a change of the device's wall clock can't fake a stall or stretch a
// waiting period.
double castPlayerSecondsSince(platform::Clock::TimePoint then) {
    return std::chrono::duration<double>(platform::Clock::monotonicNow() - then).count();
}

// Cuts off the fraction and turns zero and negatives into 0: 83.7 gives 83, and -1.0, the mark for
// "no seek pending", gives 0. Without the test a negative double would be cast to an unsigned
// type, which is undefined.
std::uint64_t castPlayerWholeSeconds(double seconds) {
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// A null track yields an empty string instead of being left out, so that position i in the result
// still belongs to track i.
std::vector<std::string> castPlayerProviderIds(const std::vector<PlayerItem>& tracks) {
    std::vector<std::string> ids;
    ids.reserve(tracks.size());
    for (const auto& track : tracks) ids.push_back(track ? track->providerIdValue() : std::string());
    return ids;
}

// Finds the first match. With a track listed twice, as in a, b, a, looking up a gives 0 even when
// the third entry is meant.
std::optional<std::size_t> castPlayerIndexOf(const std::vector<std::string>& ids, const std::string& id) {
    auto it = std::find(ids.begin(), ids.end(), id);
    if (it == ids.end()) return std::nullopt;
    return static_cast<std::size_t>(it - ids.begin());
}

// Null counts as not pending, and so does an operation that is cancelled but has not yet finished;
// callers therefore never wait on one that was given up.
bool castPlayerOperationPending(const std::shared_ptr<platform::Operation>& op) {
    return op && !op->isFinished() && !op->isCancelled();
}

}  // namespace

// Wiring is a separate step because weakSelf() needs a shared_ptr that already owns the object,
// and there is none while the constructor runs.
std::shared_ptr<ChromecastAudioPlayer> ChromecastAudioPlayer::newWithController(
    std::shared_ptr<ChromeCastController> controller) {
    auto player = std::make_shared<ChromecastAudioPlayer>(std::move(controller));
    player->wire();
    return player;
}

// The controller must not be null, since its gain is read here. Starting from that gain means
// sendVolume() finds nothing to send until one of the two changes. Both time stamps start at the
// same moment, so the first stall check measures from construction.
ChromecastAudioPlayer::ChromecastAudioPlayer(std::shared_ptr<ChromeCastController> controller)
    : controller_(std::move(controller)) {
    crossFadeSupported_ = false;
    equalizerSupported_ = false;
    volumeControlSupported_ = true;
    cachingProgress_ = 1.0f;
    volume_ = controller_->gain();
    const auto now = platform::Clock::monotonicNow();
    timeStampOfLastChromecastPositionChange_ = now;
    timeStampOfLastStatus_ = now;
}

// Timers and the delayed volume send are owned by the run loop's schedule, not by this object
// alone, so they are ended explicitly. The delayed send is keyed by this address, which a later
// object could reuse.
ChromecastAudioPlayer::~ChromecastAudioPlayer() {
    for (auto* timer : {&statusUpdateTimer_, &disconnectTimer_, &suspensionTimer_})
        if (*timer) (*timer)->invalidate();
    platform::cancelPreviousPerformRequests(this);
}

std::weak_ptr<ChromecastAudioPlayer> ChromecastAudioPlayer::weakSelf() {
    return std::static_pointer_cast<ChromecastAudioPlayer>(shared_from_this());
}

// Each callback holds the player weakly, so the controller's observers don't keep it alive. The
// status observer asks for the initial value as well, which takes over what the controller already
// knows; the status request at the end then fetches a fresh state.
void ChromecastAudioPlayer::wireExtra() {
    auto weak = weakSelf();
    auto& c = *controller_;
    controllerTokens_ += c.observe("suspendReason", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        auto self = weak.lock();
        if (!self) return;
        const auto reason = self->controller_->suspendReason();
        // Only these two reasons start the grace period. For other values a timer already running
        // is left alone, because disconnectIfSuspended() reads the reason again before it acts.
        if (reason != 2 && reason != 3) return;
        // A further suspension starts the grace period anew, in place of a second timer running
        // beside the first.
        if (self->suspensionTimer_) self->suspensionTimer_->invalidate();
        self->suspensionTimer_ = platform::Timer::scheduled(platform::seconds(kSuspensionGrace), false, [weak](platform::Timer&) {
            if (auto me = weak.lock()) me->disconnectIfSuspended();
        });
    });
    controllerTokens_ += c.observe("sessionEndError", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->onSessionEndError();
    });
    controllerTokens_ += c.observe("gain", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        auto self = weak.lock();
        if (!self) return;
        const float gain = self->controller_->gain();
        // Muting may report the device at 0; that is not the volume the user chose.
        if (self->isMuted() && gain == 0.0f) return;
        // This does not echo back to the device: sendVolume() sends nothing when the volume equals
        // the controller's gain.
        self->setVolume(gain);
    });
    controllerTokens_ += c.observe("muted", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->mutedDidChange();
    });
    controllerTokens_ += c.observe("repeat", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        auto self = weak.lock();
        if (!self) return;
        auto list = self->playlist();
        // Repeat is mirrored in both directions, here and in the "playlist.repeat" observer below.
        // The inequality test in each is what stops the two from triggering one another endlessly.
        if (list && list->repeat() != self->controller_->repeat()) list->setRepeat(self->controller_->repeat());
    });
    controllerTokens_ += c.observe("statusTimestamp", platform::ObserveOptions::New | platform::ObserveOptions::Initial,
                                   [weak](const platform::ObservedChange&) {
                                       if (auto self = weak.lock()) self->onChromecastControllerStatusChanged();
                                   });
    tokens_.push_back(observe("playlist.repeat", [weak](const platform::ObservedChange&) {
        auto self = weak.lock();
        if (!self) return;
        auto list = self->playlist();
        if (list && list->repeat() != self->controller_->repeat()) self->controller_->setRepeat(list->repeat());
    }));
    controller_->status();
}

void ChromecastAudioPlayer::trace(const char* operation) const {
    TN_LOG(kCastPlayerTag, kLogTrace, "%p %s", static_cast<const void*>(this), operation);
}

bool ChromecastAudioPlayer::routeIsActive() const {
    auto route = audioRoute();
    return route && route->isActive();
}

// A connect operation that ended as cancelled is finished too, so both flags have to be checked
// before the session counts as up.
bool ChromecastAudioPlayer::chromecastConnected() const {
    return chromecastConnectOp_ && chromecastConnectOp_->isFinished() && !chromecastConnectOp_->isCancelled();
}

// The edit is held weakly: once the controller has let go of the operation, it counts as done.
bool ChromecastAudioPlayer::playlistEditPending() const {
    return castPlayerOperationPending(pendingPlaylistEdit_.lock());
}

// Takes the list, its tracks and their ids together; the two vectors must keep matching positions.
// tracksTakenFrom_ serves as an identity to compare with the present list, which tells an edited
// list from a new one.
void ChromecastAudioPlayer::takePlaylistTracks() {
    auto list = playlist();
    tracksTakenFrom_ = list.get();
    playlistTracks_ = list ? list->allItemsInPlaybackOrder() : std::vector<PlayerItem>{};
    playlistTrackIds_ = castPlayerProviderIds(playlistTracks_);
}

// The receiver's content ids are the stream addresses it was given, and the track id is read back
// out of each. One without a track id becomes an empty string, which keeps the queue positions
// intact.
std::vector<std::string> ChromecastAudioPlayer::trackIdsForRemotePlaylist() const {
    std::vector<std::string> ids;
    for (const auto& contentId : controller_->contentIds()) ids.push_back(subsonicTrackId(contentId).value_or(""));
    return ids;
}

// ---- media items

std::optional<ChromeCastController::MediaInformations> ChromecastAudioPlayer::createChromecastPlaylistFromTracks(
    const std::vector<PlayerItem>& tracks) const {
    // All or nothing: the result is empty-handed (nullopt) when the server is gone or a single
    // track is null or has no address. Leaving such a track out would shift the later ones against
    // the local copy. An empty track list is no failure and gives an empty item list.
    auto server = mediaHarvester_.lock();
    if (!server) return std::nullopt;
    ChromeCastController::MediaInformations items;
    items.reserve(tracks.size());
    for (const auto& track : tracks) {
        if (!track) return std::nullopt;
        auto address = server->getStreamURLForGoogleCast(track);
        if (!address || address->empty()) return std::nullopt;
        platform::cast::CastMediaInformation media;
        // The address doubles as the item's identity: trackIdsForRemotePlaylist() recovers the
        // track id from it when the receiver reports its queue.
        media.contentId = *address;
        media.streamType = platform::cast::kCastStreamTypeNone;
        media.contentType = track->rawAudioContentTypeValue();
        media.duration = track->durationValue();
        auto& metadata = media.metadata;
        metadata.metadataType = platform::cast::kCastMetadataTypeMusicTrack;
        metadata.strings["title"] = track->nameValue();
        metadata.strings["artist"] = track->artistNameValue();
        if (auto artist = track->parentArtist()) metadata.strings["albumArtist"] = artist->nameValue();
        if (auto album = track->parentAlbum()) metadata.strings["albumName"] = album->nameValue();
        auto cover = server->getCoverArtURL(track->coverArt(), kCoverSize);
        if (cover && !cover->empty())
            metadata.images.push_back({*cover, static_cast<std::int64_t>(kCoverSize), static_cast<std::int64_t>(kCoverSize)});
        items.push_back(std::move(media));
    }
    return items;
}

void ChromecastAudioPlayer::reportMissingContentAddresses() {
    auto server = mediaHarvester_.lock();
    const std::string name = server && server->mediaProvider() ? server->mediaProvider()->name() : std::string("(none)");
    TN_LOG(kCastPlayerTag, kLogError,
           "[E] nothing loaded on the Cast device: Google Cast credentials must be set for the server \"%s\" "
           "(it takes passwords only, and a password is never put in an address the device can read)",
           name.c_str());
    reportErrorWithCode(kAudioPlayerErrorDisconnected, nullptr);
}

// ---- the route

std::shared_ptr<platform::Operation> ChromecastAudioPlayer::configureForRoute(const AudioOutputDeviceDescription::Ptr& route,
                                                                              bool stopPlayingOnDisconnect, bool disconnect) {
    // With a route, returns connectOp_, which is not started here: updateRemotePlaylistStatus()
    // starts it once the receiver's queue is known, and failConnect() ends it as cancelled.
    // Without a route, returns null and leaves the session open until the disconnect timer fires.
    trace(__func__);
    AudioPlayerBase::configureForRoute(route, stopPlayingOnDisconnect, disconnect);
    if (route) {
        // Makes the next start load the whole queue, even if the receiver happens to hold the same
        // tracks.
        playQueueNeedSync_ = true;
        // Whoever still waits for an earlier route is released before the operation is replaced.
        if (connectOp_) connectOp_->cancel();
        connectOp_ = std::make_shared<platform::Operation>("chromecast ready");
        chromecastConnectOp_ = controller_->connectDeviceForAudioRoute(route);
        if (chromecastConnectOp_) {
            // The queue known (an empty one too), the receiver's status is taken over at once.
            auto weak = weakSelf();
            // The completion belongs to the operation itself, so a strong reference would be a
            // cycle. The comparison below also drops the completion of a connection that a later
            // call has replaced.
            std::weak_ptr<platform::Operation> weakOp = chromecastConnectOp_;
            chromecastConnectOp_->chainCompletion([weak, weakOp] {
                platform::RunLoop::main().post([weak, weakOp] {
                    auto self = weak.lock();
                    if (self && weakOp.lock() == self->chromecastConnectOp_) self->onChromecastControllerStatusChanged();
                });
            });
        }
        startStatusPoll();
        // Coming back to a route before the timer fires keeps the running session.
        stopDisconnectTimer();
        return connectOp_;
    }
    if (connectOp_) connectOp_->cancel();
    connectOp_.reset();
    stopcastingOnDisconnect_ = stopPlayingOnDisconnect;
    stopStatusPoll();
    stopDisconnectTimer();
    auto weak = weakSelf();
    // The disconnect argument only selects how long to wait; in both cases the timer lets go of
    // the device unless the route is active again by then.
    disconnectTimer_ = platform::Timer::scheduled(platform::seconds(disconnect ? kDisconnectDelay : kLeaveRunningDelay),
                                                  false, [weak](platform::Timer&) {
                                                      if (auto self = weak.lock()) self->disconnectTimerFired();
                                                  });
    return nullptr;
}

// Calling this with the poll running changes nothing. That test relies on stopStatusPoll()
// clearing the pointer as well as invalidating the timer.
void ChromecastAudioPlayer::startStatusPoll() {
    if (statusUpdateTimer_) return;
    auto weak = weakSelf();
    statusUpdateTimer_ = platform::Timer::scheduled(platform::seconds(kStatusPollInterval), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->controller_->status();
    });
}

void ChromecastAudioPlayer::stopStatusPoll() {
    if (statusUpdateTimer_) statusUpdateTimer_->invalidate();
    statusUpdateTimer_.reset();
}

void ChromecastAudioPlayer::stopDisconnectTimer() {
    if (disconnectTimer_) disconnectTimer_->invalidate();
    disconnectTimer_.reset();
}

// The route is checked when the timer fires, not when it was set, so a route activated in between
// keeps its session.
void ChromecastAudioPlayer::disconnectTimerFired() {
    disconnectTimer_.reset();
    if (routeIsActive()) return;
    TN_LOG(kCastPlayerTag, kLogInfo, "letting go of the Cast device%s", stopcastingOnDisconnect_ ? " and stopping it" : "");
    controller_->disconnectAndStopCasting(stopcastingOnDisconnect_);
}

void ChromecastAudioPlayer::failConnect() {
    if (!connectOp_) return;
    // The member is emptied before the operation runs, so a completion that calls back into the
    // player finds no connection waiting and can't end it twice.
    auto op = std::move(connectOp_);
    connectOp_.reset();
    op->cancel();
    op->start();  // finished as cancelled: the switch to the route is given up
}

// Compares the receiver's queue with the play list. It needs queueItems() to hold a value: none
// means the queue was not read yet, while an empty one is a known result. Counts are compared
// first, then ids in playback order: a, b, c against c, b, a has equal counts but still comes out
// as not equal.
void ChromecastAudioPlayer::updateRemotePlaylistStatus() {
    auto list = playlist();
    if (!list || !controller_->queueItems() || !chromecastConnected()) return;
    std::uint64_t status;
    if (controller_->queueCount() == 0)
        status = kRemotePlaylistStatusEmpty;
    else if (controller_->queueCount() != list->count())
        status = kRemotePlaylistStatusNotEqual;
    else
        status = castPlayerProviderIds(list->allItemsInPlaybackOrder()) == trackIdsForRemotePlaylist()
                     ? kRemotePlaylistStatusSame
                     : kRemotePlaylistStatusNotEqual;
    if (status != remotePlaylistStatus())
        TN_LOG(kCastPlayerTag, kLogInfo, "remote queue: %s", nameForRemotePlaylistStatus(status).c_str());
    // Set before connectOp_ is started, so that whatever waited for the route already sees how the
    // receiver's queue compares.
    setRemotePlaylistStatus(status);
    if (connectOp_) {
        auto op = std::move(connectOp_);
        connectOp_.reset();
        op->start();
    }
}

// ---- the receiver's status

void ChromecastAudioPlayer::setChromecastPosition(double position) {
    // The time stamp moves only with the position, which makes it the measure of how long playback
    // has stood still. Going from 42 to 43 renews it; a repeated 42 leaves it, so its age grows. A
    // jump backwards renews it as well.
    if (std::fabs(position - chromecastPosition_) <= 0.1) return;
    chromecastPosition_ = position;
    timeStampOfLastChromecastPositionChange_ = platform::Clock::monotonicNow();
}

// Runs for every status the controller publishes and once more when the connection completes. The
// order matters: position before the track comparison, and the stall check before
// timeStampOfLastStatus_ is renewed at the end.
void ChromecastAudioPlayer::onChromecastControllerStatusChanged() {
    trace(__func__);
    auto& c = *controller_;
    const bool wasPlaying = isPlaying_;
    setPlayingFlag(c.isPlaying());
    setBuffering(c.isBuffering());
    setAudioPlaybackStatus(isPlaying_ ? AudioPlaybackStatus::Playing : AudioPlaybackStatus::Paused);

    setChromecastPosition(static_cast<double>(c.position()));
    // While paused the reported position is not shown, so the place chosen by impl_seekTo() on a
    // paused track stays visible.
    if (isPlaying_) setPlayedSeconds(chromecastPosition_);
    auto current = currentItem();
    durationSeconds_ = current ? current->durationValue() : 0;
    // A pending seek to 90 stays pending with 40 seconds played and is cleared once 90 or more is
    // reached; -1.0 then stands for none.
    if (isPlaying_ && playedSeconds_ >= pendingSeekToPosition_) {
        pendingSeekToPosition_ = -1.0;
        setBuffering(false);
    }
    if (!(isMuted() && c.gain() == 0.0f)) playerAutonomousVolumeChange(c.gain());

    if (c.controllerState() == 3 && chromecastConnected()) {
        // For a while after a load or an edit was sent, the reported queue may still be the old
        // one, and comparing it would wrongly call the queues different. The same goes for an edit
        // still under way.
        const bool holdBack = pendingSetPlaylistTime_ && castPlayerSecondsSince(*pendingSetPlaylistTime_) <= kQueueStatusHoldBack;
        if (!playlistEditPending() && !holdBack && playlist()) {
            updateRemotePlaylistStatus();
            pendingSetPlaylistTime_.reset();
        }
        if (c.currentIndex() >= 0 && static_cast<std::size_t>(c.currentIndex()) < playlistTracks_.size()) {
            auto track = findLocalTrackForCurrentChromecastTrack();
            auto pending = pendingPlayingItem_.lock();
            // pendingPlayingItem_ is the track last asked for. Until the receiver reports it, the
            // branch below stays closed: with C requested while A still plays, a status naming A
            // must not pull the play list back to A.
            if (pending && pending == track) {
                pendingPlayingItem_.reset();
                pending.reset();
            }
            auto list = playlist();
            current = currentItem();
            if (!pending && track && list && track != current && routeIsActive() && isPlaying_) {
                // The receiver moved on by itself (a track ended): the play list follows.
                TN_LOG(kCastPlayerTag, kLogInfo, "the Cast device moved on to %s", track->debugDescription().c_str());
                markPlaying(current, false);
                if (current) updateResumePosition(chromecastPosition_, current);
                // Set before moveTo(), so it is in place when the list announces its new current
                // track. The receiver is already on that track, so
                // impl_onPlaylistCurrentTrackChange() has no reason to start it again.
                playerInitiatedChange_ = true;
                list->moveTo(track);
                markPlaying(track, true);
                // A position still to be reached was meant for the previous track.
                pendingSeekToPosition_ = -1.0;
                setBuffering(false);
            }
            if (resumingPlayback_ && isPlaying_) resumingPlayback_ = false;
        }
        updatePlayingItem();
        detectStalledPlayback();
    }
    // Renewed only after detectStalledPlayback(), which compares the age of the previous status
    // with the age of the last position change. Renewed earlier, it would make that age zero.
    timeStampOfLastStatus_ = platform::Clock::monotonicNow();
    if (wasPlaying != isPlaying_) impl_updateNowPlayingInfoCenter(currentItem());
    // What a waiting change waited for may have been given up rather than finished.
    if (playlistChangeWaiting_) editRemotePlaylistWhenQueueKnown();
}

// Trusts the receiver's index first, so a track listed twice resolves to the right entry: with a,
// b, a, index 2 and remote id a, the third is returned, not the first. If the ids disagree, the
// copy is searched by id, and the indexed track is the last resort. An index outside the copy
// gives null.
PlayerItem ChromecastAudioPlayer::findLocalTrackForCurrentChromecastTrack() const {
    const auto index = controller_->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= playlistTracks_.size()) return nullptr;
    const auto& indexed = playlistTracks_[static_cast<std::size_t>(index)];
    const auto remoteId = subsonicTrackId(controller_->contentIdForCurrentQueueItem()).value_or("");
    if (indexed && indexed->providerIdValue() == remoteId) return indexed;
    for (const auto& track : playlistTracks_)
        if (track && track->providerIdValue() == remoteId) return track;
    return indexed;
}

void ChromecastAudioPlayer::detectStalledPlayback() {
    if (!isPlaying_) return;
    const double sinceStatus = castPlayerSecondsSince(timeStampOfLastStatus_);
    const double frozenFor = castPlayerSecondsSince(timeStampOfLastChromecastPositionChange_);
    // With the previous status 2 s old, a position that changed 0.5 s ago has moved, while one
    // that changed 4 s ago has not.
    if (frozenFor <= sinceStatus) return;  // the position moved since the previous status
    auto current = currentItem();
    // Near the end a short stall is enough: at 197 of 200 seconds, standing still for 1.5 s asks
    // for a skip. Elsewhere it takes more than 3 s, a position past 5 s, and no pending seek,
    // since starting up and seeking hold the position still for good reason.
    const double remaining = durationSeconds_ - playedSeconds_;
    if (durationSeconds_ > 0 && remaining < 5.0 && frozenFor > 1.0) {
        // The error handler skips a track for every report: one stall is reported once, again
        // only when the position moved or another track is current.
        const std::string id = current ? current->providerIdValue() : std::string();
        if (id == stallSkipReportedFor_ && chromecastPosition_ == stallSkipReportedAt_) return;
        stallSkipReportedFor_ = id;
        stallSkipReportedAt_ = chromecastPosition_;
        TN_LOG(kCastPlayerTag, kLogWarning, "playback stalled %.1f s before the end of the track", remaining);
        reportErrorWithCode(kAudioPlayerErrorRemoteStalledSkip, current);
    } else if (chromecastPosition_ > 5.0 && frozenFor > 3.0 && pendingSeekToPosition_ < 0) {
        TN_LOG(kCastPlayerTag, kLogWarning, "playback stalled at %.0f s for %.1f s", chromecastPosition_, frozenFor);
        reportErrorWithCode(kAudioPlayerErrorRemoteStalled, current);
    }
}

void ChromecastAudioPlayer::updatePlayingItem() {
    // Statuses can still arrive after the route was left, because the session stays open until the
    // disconnect timer fires; they must not change the playing item then.
    if (!routeIsActive()) return;
    followPlayingItem(currentItem(), true);
}

void ChromecastAudioPlayer::updateStreamInfo() { setStreamInfo(playingItemStreamInfo()); }

// ---- the receiver's queue

bool ChromecastAudioPlayer::syncPlaylistIfNeeded() {
    // Returns true when the queue already matches or a load was requested, and false only when the
    // items could not be made. Callers that need to know whether a load went out compare
    // pendingSetPlaylistTime_ before and after.
    auto list = playlist();
    const auto tracks = list ? list->allItemsInPlaybackOrder() : std::vector<PlayerItem>{};
    const bool differ = castPlayerProviderIds(tracks) != trackIdsForRemotePlaylist();
    const bool flagged = playQueueNeedSync_;
    playQueueNeedSync_ = false;
    if (!differ && !flagged) return true;
    TN_LOG(kCastPlayerTag, kLogInfo, "loading the Cast device's queue (%zu tracks, %s)", tracks.size(),
           differ ? "it differs" : "asked for");
    auto items = createChromecastPlaylistFromTracks(tracks);
    if (!items) {
        playQueueNeedSync_ = true;  // the next start tries again
        reportMissingContentAddresses();
        return false;
    }
    // The local copy is replaced only after all items could be made; on failure it keeps
    // describing the queue sent earlier.
    tracksTakenFrom_ = list.get();
    playlistTracks_ = tracks;
    playlistTrackIds_ = castPlayerProviderIds(tracks);
    chromecastPlaylistTracks_ = std::move(*items);
    // The queue starts at the current track (its place in playback order).
    std::size_t start = 0;
    if (auto current = currentItem()) {
        // Searches for the item itself, not its id. With d, b, e and e current, the queue starts
        // at 2; a current item not in the list gives 0.
        auto at = std::find(tracks.begin(), tracks.end(), current);
        start = at != tracks.end() ? static_cast<std::size_t>(at - tracks.begin()) : 0;
    }
    auto load = controller_->setPlaylist(chromecastPlaylistTracks_, start, list && list->repeat());
    // Starts the hold-back on judging the receiver's queue, and shows impl_startPlayingPlaylist()
    // that a load was sent.
    pendingSetPlaylistTime_ = platform::Clock::monotonicNow();
    // The queue starts at the current track's beginning: a position still to reach is sought
    // once the receiver has the queue.
    if (load && pendingSeekToPosition_ > 0) {
        auto weak = weakSelf();
        std::weak_ptr<platform::Operation> weakLoad = load;
        load->chainCompletion([weak, weakLoad] {
            platform::RunLoop::main().post([weak, weakLoad] {
                auto self = weak.lock();
                auto op = weakLoad.lock();
                // The position is read again when the load completes: a seek made meanwhile
                // replaces the earlier target, and one already reached (-1.0) sends nothing. A
                // cancelled load sends nothing either.
                if (!self || (op && op->isCancelled()) || self->pendingSeekToPosition_ <= 0) return;
                self->controller_->seekToPosition(castPlayerWholeSeconds(self->pendingSeekToPosition_));
            });
        });
    }
    return true;
}

// Nothing is sent here. The list is copied and flagged, and the next start loads it. A pending
// position is dropped because it belonged to the old list.
void ChromecastAudioPlayer::impl_onSetPlaylist() {
    trace(__func__);
    playlistChangeWaiting_ = false;  // the new list goes over as a whole
    takePlaylistTracks();
    playQueueNeedSync_ = true;
    pendingSeekToPosition_ = -1.0;
}

void ChromecastAudioPlayer::impl_onPlaylistChange() {
    trace(__func__);
    // A new play list is taken over as a whole (impl_onSetPlaylist), not edited in.
    if (!routeIsActive() || playlist().get() != tracksTakenFrom_) return;
    // A change already waiting takes the list as it is when it is made.
    if (playlistChangeWaiting_) return;
    if (playlistEditPending() && pendingSetPlaylistTime_ &&
        castPlayerSecondsSince(*pendingSetPlaylistTime_) < kEditQuietPeriod)
        return;
    // Must be set before the call, which returns at once when no change is waiting.
    playlistChangeWaiting_ = true;
    editRemotePlaylistWhenQueueKnown();
}

// Entered for a new change, when the awaited operation completes, and with every status. Each time
// it looks again for an edit or a read under way, since a read may follow an edit, and edits only
// when neither is pending.
void ChromecastAudioPlayer::editRemotePlaylistWhenQueueKnown() {
    if (!playlistChangeWaiting_) return;
    // An edit under way, or a read of the receiver's queue: what the controller knows of the
    // queue is about to change, and removals named from it now would hit the wrong items.
    auto busy = controller_->playQueueEditOperation();
    if (!castPlayerOperationPending(busy)) busy = controller_->loadQueueOperation();
    if (!castPlayerOperationPending(busy) && busy && busy->isCancelled() && controller_->remoteMediaClient()) {
        // The last read was given up: the queue is read again before it is edited.
        busy = controller_->loadRemoteQueue();
    }
    if (castPlayerOperationPending(busy)) {
        // Statuses keep calling in while the same operation runs; without this test each of them
        // would chain another completion to it.
        if (playlistChangeWaitsFor_.lock() == busy) return;
        playlistChangeWaitsFor_ = busy;
        auto weak = weakSelf();
        busy->chainCompletion([weak] {
            platform::RunLoop::main().post([weak] {
                if (auto self = weak.lock()) self->editRemotePlaylistWhenQueueKnown();
            });
        });
        return;
    }
    // Cleared before the edit, so a change made from here on counts as a new one.
    playlistChangeWaiting_ = false;
    playlistChangeWaitsFor_.reset();
    editRemotePlaylist();
}

// Keeps the current track's item on the receiver, so playback can go on, and replaces everything
// around it. With a, b, c on the receiver, b current and a new list d, b, e: items 0 and 2 go,
// leaving b; e is inserted at 1, then d at 0, which gives d, b, e.
void ChromecastAudioPlayer::editRemotePlaylist() {
    if (!routeIsActive() || playlist().get() != tracksTakenFrom_) return;
    auto current = currentItem();
    const std::string currentId = current ? current->providerIdValue() : std::string();
    // The edit names items of the receiver's queue as the controller knows it (the list last
    // taken over when it knows none): that is where the removal indexes are looked up.
    const auto oldIds = controller_->queueItems() ? trackIdsForRemotePlaylist() : playlistTrackIds_;
    const auto oldIndex = current ? castPlayerIndexOf(oldIds, currentId) : std::nullopt;
    // Must follow the reading of oldIds, which may come from playlistTrackIds_; this call
    // overwrites it.
    takePlaylistTracks();
    if (oldIds == playlistTrackIds_) return;
    const auto newIndex = current ? castPlayerIndexOf(playlistTrackIds_, currentId) : std::nullopt;
    const std::size_t n = playlistTracks_.size();

    std::vector<PlayerItem> after, before;
    // The new list is split around the current track. If that track is no longer in it, the whole
    // list goes in at the front after everything old was removed.
    if (newIndex) {
        after.assign(playlistTracks_.begin() + static_cast<std::ptrdiff_t>(*newIndex) + 1, playlistTracks_.end());
        before.assign(playlistTracks_.begin(), playlistTracks_.begin() + static_cast<std::ptrdiff_t>(*newIndex));
    } else {
        after = playlistTracks_;
    }
    // Both halves are built before any request goes out, so a missing address leaves the
    // receiver's queue as it was.
    auto afterItems = createChromecastPlaylistFromTracks(after);
    auto beforeItems = createChromecastPlaylistFromTracks(before);
    if (!afterItems || !beforeItems) {
        reportMissingContentAddresses();
        return;
    }
    std::set<std::size_t> removed;
    for (std::size_t i = 0; i < oldIds.size(); ++i)
        if (!newIndex || !oldIndex || i != *oldIndex) removed.insert(i);
    TN_LOG(kCastPlayerTag, kLogInfo, "editing the Cast device's queue: %zu out, %zu in (of %zu)", removed.size(),
           after.size() + before.size(), n);
    // The removal goes first: the insertion indexes 1 and 0 count on the current item being the
    // only one left. The controller runs edits one at a time.
    if (!removed.empty()) controller_->removeQueueItemsAtIndexes(removed);
    if (newIndex) {
        // The later tracks go in first. Inserting the earlier ones first would push the current
        // item away from 0, and index 1 would no longer be the place right behind it.
        if (!afterItems->empty()) controller_->addTracks(*afterItems, 1);
        if (!beforeItems->empty()) controller_->addTracks(*beforeItems, 0);
    } else if (!afterItems->empty()) {
        controller_->addTracks(*afterItems, 0);
    }
    // While this operation is pending, incoming statuses don't compare the receiver's queue with
    // the list.
    pendingPlaylistEdit_ = controller_->playQueueEditOperation();
    pendingSetPlaylistTime_ = platform::Clock::monotonicNow();
}

void ChromecastAudioPlayer::impl_onPlaylistOrderingChange() { trace(__func__); }

void ChromecastAudioPlayer::impl_onPlaylistCurrentTrackChange() {
    trace(__func__);
    auto current = currentItem();
    // While paused nothing is sent. impl_resumePlayingPlaylist() notices the different track later
    // and starts it then.
    if (findLocalTrackForCurrentChromecastTrack() == current || !routeIsActive() || !shouldPlay_) return;
    TN_LOG(kCastPlayerTag, kLogInfo, "Should be playing %s", current ? current->debugDescription().c_str() : "(null)");
    impl_startPlayingPlaylist();
}

// ---- transport

bool ChromecastAudioPlayer::impl_shouldStartPlayingPlaylist() {
    trace(__func__);
    // While a whole load is due, a start is needed in place of a plain resume, because only the
    // start path calls syncPlaylistIfNeeded().
    return playQueueNeedSync_;
}

void ChromecastAudioPlayer::impl_startPlayingPlaylist() {
    trace(__func__);
    auto current = currentItem();
    // With no current track the receiver is stopped and its queue emptied. The time stamp is set
    // before the clearing request so that statuses still showing the old queue are not judged.
    if (!current) {
        pendingPlayingItem_.reset();
        shouldPlay_ = false;
        resumingPlayback_ = false;
        controller_->stop();
        pendingSetPlaylistTime_ = platform::Clock::monotonicNow();
        controller_->clearPlaylist();
        updatePlayingItem();
        return;
    }
    auto list = playlist();
    const auto listIds = castPlayerProviderIds(list ? list->allItemsInPlaybackOrder() : std::vector<PlayerItem>{});
    if (castPlayerIndexOf(listIds, current->providerIdValue()) || castPlayerIndexOf(playlistTrackIds_, current->providerIdValue())) {
        // syncPlaylistIfNeeded() also returns true when it sent nothing, so the changed time stamp
        // is what tells a fresh load from a queue that already matched.
        const auto loadsBefore = pendingSetPlaylistTime_;
        if (!syncPlaylistIfNeeded()) {
            updatePlayingItem();
            return;
        }
        const bool loaded = pendingSetPlaylistTime_ != loadsBefore && pendingSetPlaylistTime_.has_value();
        // Looked up after the sync, which may have replaced playlistTrackIds_.
        auto index = castPlayerIndexOf(playlistTrackIds_, current->providerIdValue());
        if (index) {
            pendingPlayingItem_ = current;
            shouldPlay_ = true;
            resumingPlayback_ = true;
            // A fresh queue starts at the current track already; a jump would name an item
            // of the queue it replaced.
            if (!loaded) {
                const auto position = castPlayerWholeSeconds(pendingSeekToPosition_);
                // No operation means the jump was not requested. The flag then forces a whole load
                // even though the ids match.
                if (!controller_->playAtIndex(*index, position)) {
                    playQueueNeedSync_ = true;
                    syncPlaylistIfNeeded();
                }
            }
        }
    }
    updatePlayingItem();
}

void ChromecastAudioPlayer::impl_resumePlayingPlaylist() {
    trace(__func__);
    auto current = currentItem();
    if (findLocalTrackForCurrentChromecastTrack() != current && routeIsActive()) {
        TN_LOG(kCastPlayerTag, kLogInfo, "Should be playing %s", current ? current->debugDescription().c_str() : "(null)");
        impl_startPlayingPlaylist();
    } else {
        // Zero is a real target here and -1.0 is none. The seek goes out before the start, so that
        // playback sets in at the wanted place.
        if (pendingSeekToPosition_ >= 0) controller_->seekToPosition(castPlayerWholeSeconds(pendingSeekToPosition_));
        shouldPlay_ = true;
        controller_->start();
    }
    updatePlayingItem();
}

void ChromecastAudioPlayer::impl_pause() {
    trace(__func__);
    resumingPlayback_ = false;
    // With this cleared, a change of the current track no longer starts playback by itself.
    shouldPlay_ = false;
    controller_->stop();
}

void ChromecastAudioPlayer::impl_stop() {
    trace(__func__);
    impl_pause();
}

// The target is remembered in both cases, but only for a track in the last copied list. While
// playing, it is sent at once and buffering shows until a status reaches it. Otherwise it is
// stored in the track and displayed, and goes out with the next resume or start.
void ChromecastAudioPlayer::impl_seekTo(double seconds) {
    trace(__func__);
    auto current = currentItem();
    if (current && castPlayerIndexOf(playlistTrackIds_, current->providerIdValue())) {
        pendingSeekToPosition_ = seconds;
        if (isPlaying_ && routeIsActive()) {
            setBuffering(true);
            controller_->seekToPosition(castPlayerWholeSeconds(seconds));
        } else {
            current->setPlaybackPositionValue(static_cast<std::int32_t>(castPlayerWholeSeconds(seconds)));
            setPlayedSeconds(seconds);
        }
    }
    updatePlayingItem();
}

void ChromecastAudioPlayer::impl_updateCurrentItemPlayedSeconds() {
    if (isPlaying_ || shouldPlay_) {
        if (!isBuffering_ && chromecastPosition_ > 0) {
            // Between statuses the time is carried forward from the last reported position: 60
            // reported 1.5 s ago shows as 61.5. kMaxExtrapolation caps the addition, so the
            // display doesn't run on when statuses stop coming.
            double played = chromecastPosition_ + std::min(castPlayerSecondsSince(timeStampOfLastStatus_), kMaxExtrapolation);
            if (durationSeconds_ > 0) played = std::min(played, durationSeconds_);
            setPlayedSeconds(played);
        }
        // Asks for extra statuses where the state is about to change: in the first two seconds, in
        // the last five, and while buffering. An unknown duration of 0 meets the second test too,
        // so the status is then requested on each call.
        if (chromecastPosition_ < 2.0 || durationSeconds_ - playedSeconds_ < 5.0 || isBuffering_) controller_->status();
    }
    updateStreamInfo();
}

void ChromecastAudioPlayer::impl_updateNowPlayingInfoCenter(const PlayerItem& item) {
    if (nowPlaying_) nowPlaying_->updateFromAudioPlayer(*this, item, chromecastPosition_, isPlaying_);
    updateStreamInfo();
}

// ---- volume

void ChromecastAudioPlayer::impl_onVolumeChanged() {
    trace(__func__);
    // Dragging a volume slider would otherwise send a request per step. A change too soon after
    // the last send is delayed, and sendVolume() reads volume_ only when it runs, so the latest
    // value goes out.
    if (volumeTimestamp_ && castPlayerSecondsSince(*volumeTimestamp_) < kVolumeSpacing) {
        auto weak = weakSelf();
        platform::performAfterDelay(this, kCastPlayerVolumeSelector, platform::seconds(kVolumeSpacing), [weak] {
            if (auto self = weak.lock()) self->sendVolume();
        });
        return;
    }
    // A delayed send still waiting is dropped, as the current volume goes out right now.
    platform::cancelPreviousPerformRequests(this, kCastPlayerVolumeSelector);
    sendVolume();
}

void ChromecastAudioPlayer::sendVolume() {
    volumeTimestamp_ = platform::Clock::monotonicNow();
    if (std::fabs(controller_->gain() - volume_) > 0.0f) controller_->setGain(volume_);
}

void ChromecastAudioPlayer::setMuted(bool muted) {
    if (muted != controller_->muted()) controller_->setMuted(muted);
}

// ---- suspension and session end

void ChromecastAudioPlayer::disconnectIfSuspended() {
    suspensionTimer_.reset();
    // The reason is read again after the grace period: a session that resumed meanwhile is left
    // alone.
    const auto reason = controller_->suspendReason();
    if (reason != 2 && reason != 3) return;
    TN_LOG(kCastPlayerTag, kLogWarning, "the Cast session stayed suspended (reason %lld)", static_cast<long long>(reason));
    pause();
    if (!routeIsActive()) return;
    reportErrorWithCode(kAudioPlayerErrorDisconnected, nullptr);
    audioRoute()->setIsActive(false);
    pendingPlayingItem_.reset();
    pendingSeekToPosition_ = 0.0;
}

void ChromecastAudioPlayer::onSessionEndError() {
    auto error = controller_->sessionEndError();
    // The observer also runs when the error is cleared, for which there is nothing to do.
    if (!error) return;
    TN_LOG(kCastPlayerTag, kLogWarning, "the Cast session ended: %s", error->description().c_str());
    // A switch to this route may still be waiting for the receiver's queue, which will not come
    // from an ended session; without this its operation would stay unfinished.
    failConnect();
    pause();
    reportErrorWithCode(kAudioPlayerErrorDisconnected, nullptr);
    if (auto route = audioRoute()) route->setIsActive(false);
}

}  // namespace tonaric
