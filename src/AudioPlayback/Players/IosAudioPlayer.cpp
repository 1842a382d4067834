/*
 * Plays the list through a local audio engine that holds the current source and a queue for the
 * next. A start asks the factory for the current item's source, and the factory's answer goes to
 * the engine under a fresh queue id. The engine's callbacks use that id to find the item again,
 * and from there move the list, mark items, scrobble, bookmark and preload the next track.
 * startPending_ covers the time from the request until the item sounds or fails. Session
 * notifications are first moved to the main queue, where the player's state is handled.
 */
#include "AudioPlayback/Players/IosAudioPlayer.h"

#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"

#include <chrono>
#include <cstdio>

#include "Logging/Log.h"
#include "platform/audio/OutputUnit.h"
#include "platform/foundation/DispatchQueue.h"

namespace tonaric {

namespace {
constexpr const char* kIosPlayerTag = "player";
// Seconds taken off the time left to get the deadline for the next item's source: 240 s left gives
// 210, and 30 s or less gives 0.
constexpr double kPreloadLead = 30.0;
// The engine hands over to the next item a little before the last sample is heard, and an item
// knows its length in whole seconds only.
constexpr double kEndSlack = 1.5;

PlayerItem albumOf(const PlayerItem& item) { return item ? item->parentAlbum() : nullptr; }
// Stores a duration learned from the stream on an item that had none.
// GCC 12 reports a false maybe-uninitialized inside the attribute variant when this inlines.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void storeStreamDuration(AudioEntity& item, double seconds) {
    item.setDurationValue(static_cast<std::int32_t>(seconds));
}
#pragma GCC diagnostic pop

// Two items without an album do not count as being from the same one, because a null album answers
// false.
bool sameAlbum(const PlayerItem& a, const PlayerItem& b) {
    auto x = albumOf(a);
    return x && x == albumOf(b);
}
}  // namespace

// ---- queue item identity

AudioPlayerQueueItemId::AudioPlayerQueueItemId(PlayerItem item)
    : item_(std::move(item)), id_(item_->objectID()), description_(item_->debugDescription()) {}

// Hands out a copy made under the lock, so the caller can use it after the lock is released.
PlayerItem AudioPlayerQueueItemId::audioEntity() const {
    std::lock_guard lock(m_);
    return item_;
}
// The id and the description were taken from the item on construction, so reading them does not
// touch the item itself.
platform::ObjectID AudioPlayerQueueItemId::objectID() const {
    std::lock_guard lock(m_);
    return id_;
}
std::string AudioPlayerQueueItemId::description() const {
    std::lock_guard lock(m_);
    return description_;
}
void AudioPlayerQueueItemId::setObjectDescription(std::string text) {
    std::lock_guard lock(m_);
    description_ = std::move(text);
}

// ---- creation

IosAudioPlayer::IosAudioPlayer(std::shared_ptr<PlayerEngine> engine, std::shared_ptr<PlayerItemFactory> factory,
                               std::shared_ptr<PlayerAudioSession> session)
    : engine_(std::move(engine)), factory_(std::move(factory)), session_(std::move(session)) {
    crossFadeSupported_ = true;
    equalizerSupported_ = true;
    replayGainSupported_ = true;
}

IosAudioPlayer::~IosAudioPlayer() {
    // The engine and the factory are shared and can outlive the player, and they were given a
    // plain pointer to it; without this they could call into a destroyed object.
    engine_->setDelegate(nullptr);
    factory_->setDelegate(nullptr);
}

std::shared_ptr<IosAudioPlayer> IosAudioPlayer::create(std::shared_ptr<PlayerEngine> engine,
                                                       std::shared_ptr<PlayerItemFactory> factory,
                                                       std::shared_ptr<PlayerAudioSession> session) {
    std::shared_ptr<IosAudioPlayer> p(new IosAudioPlayer(std::move(engine), std::move(factory), std::move(session)));
    // The delegates and wire() wait until the shared pointer exists, because the callbacks and
    // observations call shared_from_this(), which does not work inside the constructor.
    p->engine_->setDelegate(p.get());
    p->factory_->setDelegate(p.get());
    p->wire();
    return p;
}

void IosAudioPlayer::wireExtra() {
    auto weak = std::weak_ptr<IosAudioPlayer>(std::static_pointer_cast<IosAudioPlayer>(shared_from_this()));
    // The criterion about different albums compares the current track with the next one, so the
    // decision has to be made again whenever the next one changes.
    tokens_.push_back(observe("playlist.next", [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->updatePlayerCrossfade();
    }));
}

bool IosAudioPlayer::isPaused() const { return AudioPlayerBase::isPaused(); }

// ---- session

bool IosAudioPlayer::initAudioEngine() {
    // False here only means that the session is already set up, so it must not be read as a
    // failure; the start of the list goes on whatever the answer is.
    if (audioPlaybackStatus() != AudioPlaybackStatus::Stopped) return false;
    bool ok = session_->setPlaybackCategory();
    if (!ok) TN_LOG(kIosPlayerTag, kLogError, "[E] AVAudioSession::setCategory: failed with error %s", "refused");
    if (ok) {
        ok = session_->setActive(true);
        if (!ok) TN_LOG(kIosPlayerTag, kLogError, "[E] AVAudioSession::setActive: failed with error %s", "refused");
    }
    if (ok) session_->setPreferredIoBufferDuration(10.0);
    if (ok) ok = registerForAudioNotifications();
    // Leaving Stopped matters twice: later calls return early, and engineStateChanged, which
    // switches only between Paused and Playing, can follow the engine from here on.
    if (ok) setAudioPlaybackStatus(AudioPlaybackStatus::Paused);
    // The remote commands follow the player that set the session up, whatever came of it.
    RemoteCommandsManager::sharedInstance().updateWithStatusFromAudioPlayer(
        std::static_pointer_cast<ControlledPlayer>(shared_from_this()));
    return ok;
}

bool IosAudioPlayer::registerForAudioNotifications() {
    // The kept registration makes this safe to repeat: a second set-up after a stop does not add a
    // second pair of callbacks.
    if (sessionNotifications_) return true;
    // The posting thread only queues the work: the player is never locked (nor possibly
    // destroyed) there.
    auto weak = std::weak_ptr<IosAudioPlayer>(std::static_pointer_cast<IosAudioPlayer>(shared_from_this()));
    sessionNotifications_ = session_->observeNotifications(
        [weak](int type) {
            platform::DispatchQueue::main().async([weak, type] {
                if (auto self = weak.lock()) self->handleInterruption(type);
            });
        },
        [weak](int reason) {
            platform::DispatchQueue::main().async([weak, reason] {
                if (auto self = weak.lock()) self->handleRouteChange(reason);
            });
        });
    return true;
}

// Does the same hop to the main queue as the registered callbacks, so the handler runs after this
// call has returned, or not at all if the player is gone by then.
void IosAudioPlayer::onAudioSessionInterruption(int type) {
    auto weak = std::weak_ptr<IosAudioPlayer>(std::static_pointer_cast<IosAudioPlayer>(shared_from_this()));
    platform::DispatchQueue::main().async([weak, type] {
        if (auto self = weak.lock()) self->handleInterruption(type);
    });
}

void IosAudioPlayer::onAudioSessionRouteChange(int reason) {
    auto weak = std::weak_ptr<IosAudioPlayer>(std::static_pointer_cast<IosAudioPlayer>(shared_from_this()));
    platform::DispatchQueue::main().async([weak, reason] {
        if (auto self = weak.lock()) self->handleRouteChange(reason);
    });
}

// Type 1 pauses and notes whether to go on later; type 0 resumes, but only if the player was
// playing when type 1 came.
void IosAudioPlayer::handleInterruption(int type) {
    TN_LOG(kIosPlayerTag, kLogInfo, "onAudioSessionInterruptionNotification: %d", type);
    if (type == 1) {
        // Has to be read before pause(), which would turn the answer into false.
        shouldResumeAfterInterruption_ = isPlaying();
        pause();
    } else if (type == 0 && shouldResumeAfterInterruption_) {
        // The session is made active before play(); if that is refused the player stays paused.
        if (!session_->setActive(true)) {
            TN_LOG(kIosPlayerTag, kLogError, "[E] AVAudioSession.setActive: failed with error='%s'", "refused");
            return;
        }
        play();
        auto weak = std::weak_ptr<IosAudioPlayer>(std::static_pointer_cast<IosAudioPlayer>(shared_from_this()));
        // Gives play() two seconds to get the engine going; if nothing plays by then, the list is
        // started again from its source.
        platform::DispatchQueue::main().after(std::chrono::milliseconds(2000), [weak] {
            if (auto self = weak.lock())
                if (!self->isPlaying()) self->startPlayingPlaylist();
        });
    }
}

void IosAudioPlayer::handleRouteChange(int reason) {
    TN_LOG(kIosPlayerTag, kLogInfo, "onAudioSessionRouteChangeNotification: %d", reason);
    if (reason == 2) {
        pause();
        // Cleared after the pause so that the end of an interruption does not bring back sound
        // that the route change silenced.
        shouldResumeAfterInterruption_ = false;
    }
}

// ---- identities

std::string IosAudioPlayer::engineIdFor(const PlayerItem& item) {
    // Each hand-over to the engine gets its own id, even for the same item: a restarted track may
    // go from "q3" to "q4", which is how playingAgain tells the new entry from the old. The entry
    // stays until engineDidFinishPlaying erases it.
    std::string id = "q";
    id += std::to_string(nextEngineId_++);
    identities_[id] = AudioPlayerQueueItemId::forAudioEntity(item);
    return id;
}

// Null for an id that was not given out here or whose entry has already finished; the engine
// callbacks ignore such ids.
std::shared_ptr<AudioPlayerQueueItemId> IosAudioPlayer::identityFor(const std::string& engineId) const {
    auto it = identities_.find(engineId);
    return it == identities_.end() ? nullptr : it->second;
}

PlayerItem IosAudioPlayer::itemFor(const std::string& engineId) const {
    auto id = identityFor(engineId);
    return id ? id->audioEntity() : nullptr;
}

// ---- starting

void IosAudioPlayer::impl_startPlayingPlaylist() {
    initAudioEngine();
    factory_->reset();
    // Cleared along with the factory: if it kept the old next item, schedulePreloadOfTrack would
    // take that item as already asked for and not request it again.
    preloadTrack_.reset();
    auto item = currentItem();
    if (!item) {
        startPending_ = false;
        stop();
        return;
    }
    // The factory may deliver (and the engine start) before the request returns.
    heldStart_ = false;
    startPending_ = true;
    setWaitingForServer(false);
    watchStartForServerWait();
    factory_->requestDataSourceForAudioEntity(item, 0);
}

void IosAudioPlayer::watchStartForServerWait() {
    // Each new watch raises the number, and a timer holding an older one ends without acting. So a
    // restart, with 5 replaced by 6, leaves a single chain of checks running.
    const std::uint64_t watch = ++serverWaitWatch_;
    auto weak = std::weak_ptr<IosAudioPlayer>(std::static_pointer_cast<IosAudioPlayer>(shared_from_this()));
    const auto period = std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(kServerWaitCheckSeconds));
    platform::DispatchQueue::main().after(period, [weak, watch] {
        auto self = weak.lock();
        if (!self || self->serverWaitWatch_ != watch) return;
        auto item = self->currentItem();
        // Evaluated before the chain ends, so the last check after a start is over also clears a
        // waiting state that was still set.
        self->setWaitingForServer(self->startPending_ && item && self->factory_->isWaitingForServer(item));
        if (self->startPending_) self->watchStartForServerWait();
    });
}

void IosAudioPlayer::setWaitingForServer(bool waiting) {
    if (waiting == waitingForServer_) return;
    waitingForServer_ = waiting;
    if (waiting)
        TN_LOG(kIosPlayerTag, kLogInfo, "Waiting for the server: %s",
               currentItem() ? currentItem()->debugDescription().c_str() : "(null)");
    // Two causes share the buffering flag: the end of the server wait must not hide that the
    // engine itself is still buffering.
    setBuffering(waiting || engineState_ == kEngineBuffering);
    impl_updateCurrentItemPlayedSeconds();  // the status text follows
}

void IosAudioPlayer::showStreamInfo(std::string info) {
    // The waiting text goes before any description, whichever caller passes one in, until the wait
    // is over.
    if (waitingForServer_) info = kWaitingForServerText;
    // An engine still opening the item it was handed has no description of it yet: the record
    // tells what it is meanwhile, rather than a blank line.
    else if (info.empty()) info = recordStreamInfo(currentItem());
    setStreamInfo(std::move(info));
}

void IosAudioPlayer::impl_resumePlayingPlaylist() {
    // The engine holds the current item: its sound comes back when the engine says so.
    heldStart_ = false;
    // Pending only if the engine really holds the current item. The first test keeps an empty
    // list, where both sides are null, from counting as a start.
    startPending_ = currentItem() && engineCurrentItem() == currentItem();
    if (startPending_) watchStartForServerWait();
    engine_->resume();
}

// False means the engine holds the current item already, which is what impl_resumePlayingPlaylist
// relies on. After a move within the list while paused, the two differ and a real start is needed.
bool IosAudioPlayer::impl_shouldStartPlayingPlaylist() {
    auto playing = engineCurrentItem();
    return !playing || playing != currentItem();
}

void IosAudioPlayer::playPlaylist(const BasePlaylist::Ptr& list) {
    // Choosing the same single track again while it plays rewinds it, which spares opening its
    // source a second time.
    auto held = playlist();
    if (held && list && held->count() == 1 && list->count() == 1 && held->current() == list->current() &&
        isPlaying()) {
        seekTo(0);
        return;
    }
    // Must come before setPlaylist: afterwards currentItem() belongs to the new list and the old
    // item would keep its playing mark.
    markPlaying(currentItem(), false);
    setPlaylist(list);
    startPlayingPlaylist();
}

void IosAudioPlayer::impl_onSetPlaylist() {
    // A seek still waiting was meant for the old list and would otherwise be applied to the first
    // item of the new one.
    engine_->clearPendingSeek();
    updatePlayerAlbumGain();
    updatePlayerCrossfade();
}

void IosAudioPlayer::factoryDidCreateDataSource(const std::shared_ptr<PlayerSource>& source, const PlayerItem& item,
                                                bool ok) {
    // An answer can arrive after the list has changed, so the item is compared with the list as it
    // is now. A source for neither the current nor the next item is dropped.
    auto list = playlist();
    if (!list || !item) return;
    if (source && ok) {
        // Tested before the next item, so an item that is both current and next is started, not
        // queued behind itself.
        if (item == list->current()) {
            if (heldStart_) {
                TN_LOG(kIosPlayerTag, kLogInfo, "Start held by a pause: %s", item->debugDescription().c_str());
                return;
            }
            TN_LOG(kIosPlayerTag, kLogDebug, "Start playback with: %s", item->debugDescription().c_str());
            engine_->setDataSource(source, engineIdFor(item));
        } else if (item == list->next()) {
            TN_LOG(kIosPlayerTag, kLogDebug, "Queue for playback: %s", item->debugDescription().c_str());
            engine_->queueDataSource(source, engineIdFor(item));
        }
    } else if (item == list->current()) {
        // A failed source for the current item moves the list on; one for the next item is passed
        // over here. The flag is cleared first because the move may begin a new start that sets it
        // again.
        startPending_ = false;
        moveNext();
    }
}

// ---- engine callbacks

void IosAudioPlayer::engineDidStartPlaying(const std::string& queueItemId) {
    auto item = itemFor(queueItemId);
    if (!item) return;
    startPending_ = false;
    setWaitingForServer(false);
    // The limit on output restarts counts failures in a row, so any item that really starts gives
    // the full number back.
    outputRestarts_ = 0;
    ++itemsStarted_;
    markPlaying(item, true);
    durationSeconds_ = item->durationValue();
    auto list = playlist();
    // The engine goes on to its queued entry by itself, so the list has to be moved after it.
    if (list && item != list->current()) {
        // Tells adaptPlayerQueueToPlaylistChange that this move came from the engine; without it
        // the move could be taken for a user's change and the engine's queue cleared.
        playerInitiatedChange_ = true;
        list->moveTo(item);
    }
    impl_updateNowPlayingInfoCenter(item);
    if (list && list->next() && list->count() >= 2) {
        const double d = item->durationValue();
        schedulePreloadOfTrack(list->next(), d > kPreloadLead ? static_cast<std::uint64_t>(d - kPreloadLead) : 0);
    }
    if (scrobbler_) scrobbler_->playerDidBeginPlaying(item);
    // Comes after the list has moved, so that next() is the track following the one now heard.
    factory_->setPlaybackPriority(item, list ? list->next() : nullptr);
}

// The stream's length is preferred, the record's is the fallback, and with neither the answer is
// no. For a 200 s track 198.5 s is enough; with a 6 s crossfade on, 192.5 s.
bool IosAudioPlayer::playedToTheEnd(const PlayerItem& item, double progress, double duration) const {
    const double length = duration > 0 ? duration : static_cast<double>(item->durationValue());
    if (length <= 0) return false;
    // A crossfade takes the item over before its end.
    const double slack = kEndSlack + (engine_->crossFade() ? crossFadeDuration() : 0);
    return progress >= length - slack;
}

bool IosAudioPlayer::playingAgain(const PlayerItem& item, const std::string& finishedId) const {
    if (!item || item != currentItem()) return false;
    // The engine reports the old entry's end when the new source replaces it, before it holds
    // the new one: a start under way for this item is the restart.
    if (startPending_) return true;
    const std::string playing = engine_->currentlyPlayingQueueItemId();
    // The engine must be on another entry that maps to the same item: "q3" has finished while "q4"
    // plays it.
    return !playing.empty() && playing != finishedId && itemFor(playing) == item;
}

void IosAudioPlayer::engineDidFinishPlaying(const std::string& queueItemId, std::int32_t, double progress,
                                            double duration) {
    // The entry is erased further down, so a second report for the same id finds no item and is
    // not counted twice.
    auto item = itemFor(queueItemId);
    if (!item) return;
    // Both limits apply to a played track: a 200 s one counts after more than 100 s, a 30 s one
    // only after more than 20 s.
    if (progress > 20) {
        if (counters_) {
            counters_->didPlayDuration(static_cast<std::int64_t>(progress), equalizer() != nullptr);
            if (progress > item->durationValue() / 2) counters_->didPlayTrack();
        }
    }
    if (scrobbler_) scrobbler_->playerDidStopPlaying(item, progress);
    // A track heard whole keeps its cache request, so it ends up cached; one left early (skipped,
    // replaced, stopped) drops it. A track started again keeps both: the factory's entry and the
    // download are already the new start's, and dropping them would cancel the download the new
    // source plays from.
    const bool again = playingAgain(item, queueItemId);
    if (again) {
        TN_LOG(kIosPlayerTag, kLogDebug, "Playing again, source kept: %s", item->debugDescription().c_str());
    } else if (playedToTheEnd(item, progress, duration)) {
        factory_->playerFinishedPlaying(item);
    } else {
        factory_->releaseDataSourceForAudioEntity(item);
    }
    identities_.erase(queueItemId);
    markPlaying(item, false);
    // With the one-time flag set, the bookmarker is told the full length instead of the point
    // reached. The resume position below still gets the real progress.
    const double bookmark = shouldPreventAutoBookmarkOnce_ ? item->durationValue() : progress;
    shouldPreventAutoBookmarkOnce_ = false;
    updateResumePosition(progress, item);
    if (bookmarker_) bookmarker_->playerDidStopPlaying(item, bookmark);
    auto list = playlist();
    // A lone item on repeat starts again once it ends; an end the engine reports because a new
    // start of the item replaced it (next, a seek that reopens the source) is that start
    // already, and asking for another would replace it again, for ever.
    if (!again && list && list->repeat() && list->count() == 1) {
        // Read after the erase above: if the engine still names the entry that just finished, this
        // is null and the delayed block asks for a new source.
        auto playingId = identityFor(engine_->currentlyPlayingQueueItemId());
        auto weak = std::weak_ptr<IosAudioPlayer>(std::static_pointer_cast<IosAudioPlayer>(shared_from_this()));
        // Runs after this callback has returned and looks at the current item and the playing flag
        // afresh, since either may have changed by then.
        platform::DispatchQueue::main().after(std::chrono::milliseconds(5), [weak, playingId] {
            auto self = weak.lock();
            if (!self) return;
            auto current = self->currentItem();
            // If the engine has a live entry for the item, a start is needed only when it is not
            // playing; otherwise the source is requested directly, without the full start.
            if (playingId && playingId->isEqual(current)) {
                if (!self->isPlaying()) self->startPlayingPlaylist();
            } else if (current) {
                self->factory_->requestDataSourceForAudioEntity(current, 0);
            }
        });
    }
    durationSeconds_ = 0;
    setPlayedSeconds(0);
}

void IosAudioPlayer::engineStateChanged(std::int32_t state, std::int32_t) {
    engineState_ = state;
    // Buffering counts as playing, so a stream that stalls for a moment does not turn the player's
    // status to Paused.
    setPlayingFlag(state == kEnginePlaying || state == kEngineBuffering);
    setBuffering(state == kEngineBuffering || waitingForServer_);
    // Buffering also comes while the first source still opens: a start is over once sound plays.
    if (state == kEnginePlaying || state == kEngineError || state == kEngineDisposed) startPending_ = false;
    impl_updateNowPlayingInfoCenter(currentItem());
    // Only Paused and Playing are exchanged here. Stopped is left through initAudioEngine, so an
    // engine report cannot skip the session set-up.
    auto status = audioPlaybackStatus();
    if (status == AudioPlaybackStatus::Playing && !isPlaying_)
        setAudioPlaybackStatus(AudioPlaybackStatus::Paused);
    else if (status == AudioPlaybackStatus::Paused && isPlaying_)
        setAudioPlaybackStatus(AudioPlaybackStatus::Playing);
}

void IosAudioPlayer::engineUnexpectedError(std::int32_t code, const std::string& queueItemId) {
    TN_LOG(kIosPlayerTag, kLogError, "[E] %s %d", "audioPlayer:unexpectedError:withQueueItemId:", code);
    auto item = queueItemId.empty() ? nullptr : itemFor(queueItemId);
    auto current = currentItem();
    std::uint64_t report = 0;
    std::string cause;
    switch (code) {
        case kEngineErrorOutput:
            // A restart mends a passing output failure; an item that keeps failing is reported
            // (and so skipped) instead of being restarted for ever.
            if (outputRestarts_ < kMaxOutputRestarts) {
                // Raised for each restart and set back by engineDidStartPlaying, so only failures
                // without a start in between use up the limit.
                ++outputRestarts_;
                startPlayingPlaylist();
                return;
            }
            report = kAudioPlayerErrorFailedToPlay;
            cause = platform::audio::OutputUnit::lastOpenFailure();
            if (cause.empty()) cause = "the sound output failed";
            break;
        case kEngineErrorSourceUnavailable:
            report = kAudioPlayerErrorFailedToPlay;
            break;
        case kEngineErrorFormat: {
            // A cached copy that cannot be decoded is the cache's fault, not the track's: it has
            // left the cache, and the track plays again from the server. A fresh copy that
            // fails as well is reported.
            const bool cachedCopy = item && factory_->dropUndecodableSource(item);
            if (cachedCopy && item == current) {
                startPending_ = false;
                startPlayingPlaylist();
                return;
            }
            report = kAudioPlayerErrorUnsupportedFormat;
            break;
        }
        case kEngineErrorDownloadCancelled:
        case kEngineErrorDownloadFailed:
        case kEngineErrorDownloadFinishedFailed:
        case kEngineErrorDownloadFinishedUnknown:
            report = kAudioPlayerErrorFailedToDownload;
            // Only the factory knows why the download failed, and it is asked by item, so without
            // an item the cause stays empty.
            if (item) cause = factory_->downloadFailureCause(item);
            break;
        default:
            // An unplayable format or an unknown engine failure leaves the engine silent:
            // report it so the error shows and the list moves on.
            report = kAudioPlayerErrorFailedToPlay;
            break;
    }
    // A failure of the queued next item is not reported, because the current one can go on
    // sounding.
    if (item == current) {
        startPending_ = false;
        setWaitingForServer(false);  // the failure replaces the wait
        reportErrorWithCode(report, item, std::move(cause));
    }
}

void IosAudioPlayer::engineDidUpdateStreamInfo(const std::string& info, const std::shared_ptr<const TagsBase>& tags) {
    showStreamInfo(info);
    // Stored before the now-playing update so that whatever reads streamTitle() during it gets the
    // new title.
    streamTags_.set(tags);
    updateNowPlayingInfoCenterWithCurrentTrackInfo();
}

std::string IosAudioPlayer::streamTitle() const {
    auto tags = streamTags_();
    return tags && tags->streamTtitle() ? *tags->streamTtitle() : std::string();
}

// ---- preloading

void IosAudioPlayer::schedulePreloadOfTrack(const PlayerItem& item, std::uint64_t deadline) {
    // Asking again for the same item does nothing, so this may be called from repeated checks. The
    // deadline of the first request stands.
    if (!item || item == preloadTrack_) return;
    preloadTrack_ = item;
    factory_->requestDataSourceForAudioEntity(item, deadline);
}

// Works from the time left, not the whole length: at 140 s of 240 s the deadline is 70, and in the
// last 30 s it is 0. Nothing is requested while the player is not playing.
void IosAudioPlayer::checkPreloadNextTrack() {
    auto list = playlist();
    if (!list || !list->next() || list->count() < 2 || !isPlaying()) return;
    const double remaining = durationSeconds_ - playedSeconds_;
    const std::uint64_t deadline = remaining > kPreloadLead ? static_cast<std::uint64_t>(remaining - kPreloadLead) : 0;
    schedulePreloadOfTrack(list->next(), deadline);
}

void IosAudioPlayer::adaptPlayerQueueToPlaylistChange() {
    if (playerInitiatedChange_) {
        // The flag covers one change only: it is used up here so that the next change, perhaps by
        // the user, is handled.
        playerInitiatedChange_ = false;
        return;
    }
    auto list = playlist();
    auto pending = engine_->pendingQueue();
    PlayerItem firstPending = pending.empty() ? nullptr : itemFor(pending.front());
    PlayerItem next = list ? list->next() : nullptr;
    // Also true when nothing is queued and the list has no next item, in which case there is
    // nothing to alter.
    if (firstPending == next) return;
    engine_->clearQueue();
    if (preloadTrack_) {
        // A preloaded item that has meanwhile become the current one keeps its source, since
        // playback depends on it.
        if (preloadTrack_ != currentItem()) factory_->releaseDataSourceForAudioEntity(preloadTrack_);
        // Must be empty before the check below, or an unchanged next item would be taken as
        // requested although the engine's queue was just cleared.
        preloadTrack_.reset();
    }
    checkPreloadNextTrack();
}

// ---- progress and now playing

void IosAudioPlayer::impl_updateCurrentItemPlayedSeconds() {
    auto current = currentItem();
    auto playing = engineCurrentItem();
    if (playing && playing == current) {
        setPlayedSeconds(engine_->progress());
        cachingProgress_ = engine_->cachingProgress();
        const double engineDuration = engine_->duration();
        const std::int32_t recorded = current->durationValue();
        // The held item's own length, its record's or else its stream's: the list may have
        // been on another item meanwhile (moved while paused), whose length must not stay.
        durationSeconds_ = recorded >= 1 ? recorded : std::max(engineDuration, 0.0);
        // With no recorded length and a stream of 215.7 s, this pass shows 215.7 while 215 is
        // stored in the record, and later passes find the recorded value.
        if (recorded < 1 && engineDuration > 0) {
            storeStreamDuration(*current, engineDuration);
            TN_LOG(kIosPlayerTag, kLogWarning, "[W] %s: Applying 0-duration workaround. Using stream duration %g",
                   current->debugDescription().c_str(), engineDuration);
        }
        showStreamInfo(engine_->streamInfo());
    } else {
        // Progress of another item must not show on this one, so it reads 0; with no item in the
        // engine, the engine's own figure is used.
        setPlayedSeconds(playing ? 0 : engine_->progress());
        cachingProgress_ = 1.0f;
        durationSeconds_ = current ? current->durationValue() : 0;
        // The engine's description is of another item (or of none): the record tells what
        // this one is until the engine opens it.
        showStreamInfo(recordStreamInfo(current));
    }
}

void IosAudioPlayer::impl_updateNowPlayingInfoCenter(const PlayerItem& item) {
    if (nowPlaying_) nowPlaying_->updateFromAudioPlayer(*this, item, engine_->progress(), isPlaying());
    // Only while playing, so that the description shown before a pause is not replaced by this
    // call.
    if (isPlaying()) showStreamInfo(engine_->streamInfo());
}

// ---- sound settings

void IosAudioPlayer::setCrossfadeCriteria(CrossfadeCriteria c) {
    if (c == crossfadeCriteria_) return;
    crossfadeCriteria_ = c;
    updatePlayerCrossfade();
}

void IosAudioPlayer::setCrossfadeMode(CrossfadeMode m) {
    if (m == crossfadeMode_) return;
    crossfadeMode_ = m;
    // Goes straight to the engine, because the mode only shapes the fade and has no part in
    // deciding whether there is one.
    engine_->setCrossfadeFadeOutCurrentTrack(m == CrossfadeMode::FadeOutFadeIn);
}

void IosAudioPlayer::setAlbumGainMode(AlbumGainMode m) {
    if (m == albumGainMode_) return;
    albumGainMode_ = m;
    updatePlayerAlbumGain();
}

// The user's switch comes first: with crossfade off the criteria are not looked at. The result
// goes to the engine and to the observable flag together, so the two agree.
void IosAudioPlayer::updatePlayerCrossfade() {
    bool on = false;
    if (crossFade()) {
        auto list = playlist();
        switch (crossfadeCriteria_) {
            case CrossfadeCriteria::Always:
                on = true;
                break;
            case CrossfadeCriteria::Shuffle:
                on = list && list->random();
                break;
            case CrossfadeCriteria::OnTracksFromDifferentAlbums:
                // Crossfades unless both tracks are known to share an album: a missing list, next
                // track or album therefore turns it on.
                on = !(list && sameAlbum(list->current(), list->next()));
                break;
            case CrossfadeCriteria::Never:
                on = false;
                break;
            default:
                // An unknown criterion keeps what the engine has, which
                // impl_onCrossfadeSettingChanged sets to the user's switch beforehand.
                on = engine_->crossFade();
                break;
        }
    }
    engine_->setCrossFade(on);
    setWillCrossFadeNextTrack(on);
}

// Auto looks only at the tracks beside the current one, Album at the whole list; any other mode
// turns album gain off.
void IosAudioPlayer::updatePlayerAlbumGain() {
    bool on = false;
    auto list = playlist();
    if (albumGainMode_ == AlbumGainMode::Auto) {
        if (list) {
            auto current = list->current();
            // Checking the previous track too keeps album gain on for the last track of an album,
            // whose next one is from elsewhere.
            on = sameAlbum(current, list->next()) || sameAlbum(current, list->prev());
        }
    } else if (albumGainMode_ == AlbumGainMode::Album) {
        if (list) {
            auto source = list->playlistSource();
            // A list made from an album needs no look at its items. Otherwise every item must have
            // the current one's album, and a single stray turns it off.
            if (source && source->type() == AudioEntityTypeAlbum) {
                on = true;
            } else {
                auto album = albumOf(list->current());
                auto items = list->allItems();
                if (items.empty()) {
                    on = true;
                } else if (album) {
                    on = true;
                    for (const auto& i : items)
                        if (albumOf(i) != album) on = false;
                }
            }
        } else {
            on = true;
        }
    }
    engine_->setAlbumGainEnabled(on);
}

void IosAudioPlayer::impl_onCrossfadeSettingChanged() {
    // Set before the criteria are applied, because the fallback case in updatePlayerCrossfade
    // reads this value back from the engine.
    engine_->setCrossFade(crossFade());
    updatePlayerCrossfade();
}

void IosAudioPlayer::impl_onReplayGainChanged() {
    // The engine is asked first, so a setting it already has is not applied a second time.
    if (engine_->replayGainEnabled() != replayGainEnabled()) engine_->setReplayGainEnabled(replayGainEnabled());
}

void IosAudioPlayer::impl_onPlaylistCurrentTrackChange() {
    // Album mode judges the list as a whole, so moving within it changes nothing; only Auto
    // depends on the position.
    if (albumGainMode_ == AlbumGainMode::Auto) updatePlayerAlbumGain();
}

void IosAudioPlayer::impl_onPlaylistOrderingChange() {
    if (albumGainMode_ == AlbumGainMode::Auto) updatePlayerAlbumGain();
    // Shuffling changes both the answer to the shuffle criterion and which track comes next, so
    // the crossfade is decided again in every gain mode.
    updatePlayerCrossfade();
}

void IosAudioPlayer::setPlaybackRate(float rate) {
    // The engine's own rate is compared before and after, so observers are told only if the engine
    // really took a different one.
    const float before = engine_->playbackRate();
    engine_->setPlaybackRate(rate);
    updateNowPlayingInfoCenterWithCurrentTrackInfo();
    if (engine_->playbackRate() != before) playbackRateDidChange();
}

// ---- names

std::string IosAudioPlayer::debugDescription() const {
    char head[64];
    std::snprintf(head, sizeof head, "<AudioPlayer %p: isPlaying=%d, ", static_cast<const void*>(this),
                  isPlaying() ? 1 : 0);
    std::string out = head;
    out += audioPlaybackStatusString(static_cast<int>(audioPlaybackStatus())) + ", " +
           audioPlayerStateString(engineState_) + "\n";
    auto current = identityFor(engine_->currentlyPlayingQueueItemId());
    out += "    Playing: " + (current ? current->description() : std::string("-")) + "\n";
    auto pending = engine_->pendingQueue();
    out += "    Queued: " + std::to_string(pending.size()) + "\n";
    // Printed from back to front, so the entry at the front of the queue, the next to play, is on
    // the last line. An id without an entry is shown as it is.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        auto id = identityFor(*it);
        out += "        " + (id ? id->description() : *it) + "\n";
    }
    return out + ">";
}

// For log text only: a state without a name keeps its number, so 42 gives "(AudioEngineState)42"
// and is not lost.
std::string IosAudioPlayer::audioPlayerStateString(std::int32_t state) {
    switch (state) {
        case kEngineReady: return "AudioEngineStateReady";
        case kEngineRunning: return "AudioEngineStateRunning";
        case kEnginePlaying: return "AudioEngineStatePlaying";
        case kEngineBuffering: return "AudioEngineStateBuffering";
        case kEnginePaused: return "AudioEngineStatePaused";
        case kEngineStopped: return "AudioEngineStateStopped";
        case kEngineError: return "AudioEngineStateError";
        case kEngineDisposed: return "AudioEngineStateDisposed";
        default: return "(AudioEngineState)" + std::to_string(state);
    }
}

std::string IosAudioPlayer::audioPlayerStopReasonString(std::int32_t reason) {
    switch (reason) {
        case 0: return "AudioEngineStopReasonNone";
        case 1: return "AudioEngineStopReasonEof";
        case 2: return "AudioEngineStopReasonUserAction";
        case 3: return "AudioEngineStopReasonPendingNext";
        case 4: return "AudioEngineStopReasonDisposed";
        // The error reason lies far outside the run of 0 to 4, so it needs its own case; other
        // values fall through to the numbered form.
        case 0xffff: return "AudioEngineStopReasonError";
        default: return "(AudioEngineStopReason)" + std::to_string(reason);
    }
}

std::string IosAudioPlayer::audioPlaybackStatusString(int status) {
    // debugDescription casts the status enum to int for this, so the numbers here have to follow
    // that enum's values.
    switch (status) {
        case 0: return "AudioPlaybackStatusUninitialized";
        case 1: return "AudioPlaybackStatusPlaying";
        case 2: return "AudioPlaybackStatusPaused";
        case 3: return "AudioPlaybackStatusInterrupted";
        default: return "(AudioPlaybackStatus)" + std::to_string(status);
    }
}

}  // namespace tonaric
