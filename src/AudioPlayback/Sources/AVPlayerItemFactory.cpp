/*
 * Picks the audio source of a requested track and reports it to the delegate, at once if a stream,
 * cached file or address will do, otherwise after a wait. Maps keyed by objectId carry the state:
 * the source, where null marks a wait, the track, and the timer that bounds the wait.
 * requestDataSourceForAudioEntity opens a wait; cacheRequestFor or checkDeliveryTimeout ends it,
 * whichever comes first. Results pass through handOutDataSource, which stores a source before the
 * delegate hears of it. Entries stay until a release, a finished playback, a decoding failure or
 * reset removes them.
 */
#include "AudioPlayback/Sources/AVPlayerItemFactory.h"

#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "Logging/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>
#include <cstdio>

namespace tonal_engine {

namespace {

// The logger masks the credentials in the addresses written here.
constexpr const char* kItemFactoryTag = "playeritemfactory";

// Shortens a path or address for the log. The query goes first because it may hold slashes itself:
// "music/a.mp3?x=1/2" gives "a.mp3", where a search for the last slash alone would give "2". Text
// without a slash comes back whole.
std::string lastPathComponent(const std::string& s) {
    std::string path = s.substr(0, s.find('?'));
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* kindOf(const std::shared_ptr<TonalDataSource>& s) {
    if (!s) return "(null)";
    return std::dynamic_pointer_cast<TonalCachingDataSource>(s) ? "TonalCachingDataSource" : "TonalDataSource";
}

std::string describe(const std::shared_ptr<TonalDataSource>& s) {
    if (!s) return "(null)";
    char head[64];
    std::snprintf(head, sizeof head, "<%s %p: ", kindOf(s), static_cast<const void*>(s.get()));
    return head + s->name() + ">";
}

}  // namespace

// Walks the three maps separately, so an entry present in one and absent from another shows up in
// the log. A timer whose track is unknown is printed with its identifier in place of the
// description.
std::string AVPlayerItemFactory::debugDescription() const {
    char head[64];
    std::snprintf(head, sizeof head, "<AVPlayerItemFactory %p:", static_cast<const void*>(this));
    std::string out = head;
    out += "\n  audioEntityToPlayerItem = [";
    for (const auto& [id, source] : audioEntityToPlayerItem_)
        out += "\n    " + id + " : " + (source ? describe(source) : std::string("(null, caching placeholder)"));
    out += "\n  ],\n  objectIdToAudioEntity = [";
    for (const auto& [id, track] : objectIdToAudioEntity_) out += "\n    " + id + " : " + track->debugDescription();
    out += "\n  ],\n  audioEntityToDeliveryTimer = [";
    for (const auto& [id, timer] : audioEntityToDeliveryTimer_) {
        auto t = objectIdToAudioEntity_.find(id);
        char p[32];
        std::snprintf(p, sizeof p, " %p", static_cast<const void*>(timer.get()));
        out += "\n    " + id + " : " + (t != objectIdToAudioEntity_.end() ? t->second->debugDescription() : id) + p;
    }
    out += "\n  ]\n>";
    return out;
}

// Stops the pending timers explicitly instead of relying on the map holding the last reference to
// them.
AVPlayerItemFactory::~AVPlayerItemFactory() {
    for (auto& [id, timer] : audioEntityToDeliveryTimer_) timer->invalidate();
}

// Tries the sources in a fixed order: live stream, cached file, address of the download, wait. The
// first three call the delegate before this method returns; the wait calls it later. With no
// delegate left nobody could take the source, so nothing is queued either.
void AVPlayerItemFactory::requestDataSourceForAudioEntity(const TrackPtr& track, int32_t deadline) {
    if (delegate_.expired() || !track) return;
    std::shared_ptr<TonalDataSource> source;
    // A station is known by its address, whatever else the record holds: never cached.
    const std::string stream = track->streamUrl();
    const std::string name = track->debugDescription();
    auto done = [&](const std::shared_ptr<TonalDataSource>& made) {
        TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "requestDataSourceForAudioEntity: DONE  %s => dataSource=%s", name.c_str(),
               describe(made).c_str());
    };
    if (!stream.empty()) {
        TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "requestDataSourceForAudioEntity: %s (STREAM %s)", name.c_str(), stream.c_str());
        source = sources_->createDataSourceForLiveStream(stream);
        handOutDataSource(source, track);
        done(source);
        return;
    }
    // The mark describes the latest request, so an older one is cleared before the choice.
    // Otherwise a track now streamed would still count as played from its file in
    // sourceCouldNotBeDecoded.
    playedFromCache_.erase(track->objectId());
    const std::string cacheId = track->cacheId();
    std::optional<std::string> path;
    if (!cacheId.empty()) path = sources_->pathToCachedFileForCacheKey(cacheId);
    // A cached file that is due for an upgrade is passed over here and the track takes the
    // download path below, as if it were not cached.
    if (path && !sources_->shouldUpgradeCachedFileToCurrentBitRate(*path, name)) {
        TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "requestDataSourceForAudioEntity: %s (FILE %s)", name.c_str(),
               lastPathComponent(*path).c_str());
        source = sources_->createDataSourceForFileWithPath(*path);
        sources_->cacheUsedByApplication(cacheId);
        // Set before the hand-out because the delegate runs inside that call and may report a
        // decoding failure straight away, which reads this mark.
        playedFromCache_.insert(track->objectId());
        handOutDataSource(source, track);
        done(source);
        return;
    }
    // The priority is set before the track joins the queue, so the queue can already read it from
    // the track. The record is saved only if the value changed.
    if (track->setPlaybackCacheRequestPriority()) track->save();
    sources_->addItems({track});
    // Deadline 0 means the caller cannot wait. With a deadline of 5, an engine able to play a
    // growing file still gets its source now, while another one waits up to 5 seconds for the
    // complete file.
    if (deadline == 0 || sources_->canPlayWhileDownloading()) {
        // The engine finds the download just queued and plays its growing file, or streams.
        const std::string url = sources_->getDownloadURL(*track);
        TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "requestDataSourceForAudioEntity: %s (URL %s)", name.c_str(), url.c_str());
        TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "requestDataSourceForAudioEntity: %s (CACHE REQ)", name.c_str());
        source = sources_->createDataSourceForUrl(url);
        handOutDataSource(source, track);
        done(source);
        return;
    }
    TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "requestDataSourceForAudioEntity: %s (CACHE REQ)", name.c_str());
    // Both entries are needed before the timer is set: checkDeliveryTimeout and cacheRequestFor
    // act only on a null source, and the timeout also needs the track. The assignment replaces a
    // source left from an earlier request, so the track counts as waiting again.
    audioEntityToPlayerItem_[track->objectId()] = nullptr;
    objectIdToAudioEntity_[track->objectId()] = track;
    scheduleDeliveryTimeout(track, deadline);
}

void AVPlayerItemFactory::scheduleDeliveryTimeout(const TrackPtr& track, int32_t seconds) {
    const std::string id = track->objectId();
    // Keeps one timer per track: a repeated request starts the wait afresh instead of letting the
    // older timer cut it short.
    cancelDeliveryTimeout(id);
    // The timer holds no reference to the factory: one that fires after the factory is gone
    // does nothing.
    std::weak_ptr<bool> alive = alive_;
    // The identifier is captured by value because the timer outlives this call. A negative wait
    // counts as 0 seconds.
    auto timer = platform::Timer::scheduled(platform::RunLoop::main(), platform::seconds(std::max(0, seconds)), false,
                                            [this, alive, id](platform::Timer&) {
                                                if (alive.lock()) checkDeliveryTimeout(id);
                                            });
    audioEntityToDeliveryTimer_[id] = std::move(timer);
    TN_LOG(kItemFactoryTag, tonaric::kLogInfo, "scheduleDeliveryTimeoutForAudioEntity: %s inSeconds:%d \n==>\n%s",
           track->debugDescription().c_str(), seconds, debugDescription().c_str());
}

// Does nothing for a track without a timer, so handOutDataSource and release can call it for any
// track.
void AVPlayerItemFactory::cancelDeliveryTimeout(const std::string& objectId) {
    auto it = audioEntityToDeliveryTimer_.find(objectId);
    if (it == audioEntityToDeliveryTimer_.end()) return;
    it->second->invalidate();
    audioEntityToDeliveryTimer_.erase(it);
    TN_LOG(kItemFactoryTag, tonaric::kLogInfo, "cancelDeliveryTimoutForAudioEntity: %s\n==>\n%s", objectId.c_str(),
           debugDescription().c_str());
}

// Ends a wait that ran out. The timer has done its work and leaves the map first. A track released
// meanwhile has no entry, and one whose download finished in time has a source; both end here
// without a second hand-out.
void AVPlayerItemFactory::checkDeliveryTimeout(const std::string& objectId) {
    audioEntityToDeliveryTimer_.erase(objectId);
    auto entry = audioEntityToPlayerItem_.find(objectId);
    auto track = objectIdToAudioEntity_.find(objectId);
    if (entry == audioEntityToPlayerItem_.end() || entry->second || track == objectIdToAudioEntity_.end()) return;
    // The cache request still runs: the engine usually plays its growing file, else it streams.
    TrackPtr t = track->second;
    TN_LOG(kItemFactoryTag, tonaric::kLogInfo, "checkDeliveryTimeout: %s", t->debugDescription().c_str());
    // If no source comes of this, the null marker stays and the delegate hears of a failure. A
    // download that finishes later can then still deliver through cacheRequestFor.
    auto source = sources_->createDataSourceForUrl(sources_->getDownloadURL(*t));
    handOutDataSource(source, t);
    TN_LOG(kItemFactoryTag, tonaric::kLogInfo, "checkDeliveryTimeout: %s => dataSource %s", t->debugDescription().c_str(),
           describe(source).c_str());
}

// The single way to the delegate. The timer is cancelled and the maps are filled before the call,
// so a delegate that asks sourceFor or releases the track from inside it finds the final state. A
// null source is not stored but is still reported, with success false.
void AVPlayerItemFactory::handOutDataSource(const std::shared_ptr<TonalDataSource>& source, const TrackPtr& track) {
    cancelDeliveryTimeout(track->objectId());
    if (source) {
        audioEntityToPlayerItem_[track->objectId()] = source;
        objectIdToAudioEntity_[track->objectId()] = track;
    }
    TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "handOutDataSource:toDelegate: dataSource=%s (%s), %s", kindOf(source),
           source ? lastPathComponent(source->name()).c_str() : "", track->debugDescription().c_str());
    if (auto d = delegate_.lock()) d->playerItemFactoryDidCreateDataSource(source, track, source != nullptr);
}

// Ends a wait from the side of the queue. A track that already plays its growing file has a source
// and is left alone, so the end of its download does not replace what is playing.
void AVPlayerItemFactory::cacheRequestFor(const TrackPtr& track, const std::string& url, bool success) {
    if (!track) return;
    TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "cacheRequestFor: %s finished with success = %s", track->debugDescription().c_str(),
           success ? "YES" : "NO");
    auto it = audioEntityToPlayerItem_.find(track->objectId());
    if (it == audioEntityToPlayerItem_.end() || it->second) return;  // unknown, or already has a source
    std::shared_ptr<TonalDataSource> source;
    std::optional<std::string> path;
    if (success) path = sources_->pathToCachedFileForUrl(url);
    // A download reported as successful may still have no file in the cache. It is then treated
    // like a failed one, and the track is given the server address instead of staying in the wait.
    if (path) {
        source = sources_->createDataSourceForFileWithPath(*path);
        sources_->urlUsedByApplication(url);
    } else {
        source = sources_->createDataSourceForUrl(sources_->getDownloadURL(*track));
    }
    handOutDataSource(source, track);
}

// Moves to the front what the player needs next, current track first. Stations and tracks with a
// cached file are left out: with the current track cached and the upcoming one not, the list holds
// just the upcoming one. An empty list is not sent, so the queue keeps its present order.
void AVPlayerItemFactory::setPlaybackPriority(const TrackPtr& current, const TrackPtr& upcoming) {
    std::vector<TrackPtr> list;
    auto needsCaching = [&](const TrackPtr& t) {
        if (!t || t->isRadioStation()) return false;
        const std::string id = t->cacheId();
        // A cache identifier alone is not enough, since the file behind it may be gone; such a
        // track needs caching again.
        return id.empty() || !sources_->pathToCachedFileForCacheKey(id);
    };
    if (needsCaching(current)) list.push_back(current);
    if (upcoming && upcoming != current && needsCaching(upcoming)) list.push_back(upcoming);
    if (!list.empty()) sources_->setCachingPriority(list);
}

// Forgets a track in all three maps, so a late timer or finished download finds nothing to act on.
// The caller's pointer must keep the track alive, as the map's reference is dropped before the
// track is read again.
void AVPlayerItemFactory::release(const TrackPtr& track, bool updateCacheLRU) {
    if (!track) return;
    cancelDeliveryTimeout(track->objectId());
    audioEntityToPlayerItem_.erase(track->objectId());
    objectIdToAudioEntity_.erase(track->objectId());
    // The identifier is read now and not at the request: a track that was downloaded while it
    // played has one by this time.
    if (updateCacheLRU && !track->cacheId().empty()) sources_->cacheUsedByApplication(track->cacheId());
    TN_LOG(kItemFactoryTag, tonaric::kLogDebug, "releaseDataSourceForAudioEntity: AudioEntity=%s =>\n%s",
           track->debugDescription().c_str(), debugDescription().c_str());
}

// For a track the player gives up: its queued download is withdrawn and its cached file does not
// count as used. playerFinishedPlaying does the opposite on both points.
void AVPlayerItemFactory::releaseDataSourceForAudioEntity(const TrackPtr& track) {
    if (!track) return;
    release(track, false);
    sources_->removeItems({track});
}

bool AVPlayerItemFactory::sourceCouldNotBeDecoded(const TrackPtr& track) {
    if (!track) return false;
    // erase returns how many marks it removed, 1 or 0, so the answer is taken and the mark cleared
    // in one step.
    const bool fromCache = playedFromCache_.erase(track->objectId()) != 0;
    const std::string cacheId = track->cacheId();
    // A download that failed to decode may have been filed meanwhile: it goes as well.
    if (!cacheId.empty() && sources_->pathToCachedFileForCacheKey(cacheId)) {
        TN_LOG(kItemFactoryTag, tonaric::kLogError, "[E] the cached file of %s cannot be decoded: it leaves the cache",
               track->debugDescription().c_str());
        sources_->dropCachedFile(cacheId);
    }
    release(track, false);
    return fromCache;
}

void AVPlayerItemFactory::playerFinishedPlaying(const TrackPtr& track) { release(track, true); }

void AVPlayerItemFactory::reset() {
    // The tracks are copied out first because each release erases from the map, which would
    // invalidate the iterator of a loop over it.
    std::vector<TrackPtr> tracks;
    for (auto& [id, t] : objectIdToAudioEntity_) tracks.push_back(t);
    for (auto& t : tracks) releaseDataSourceForAudioEntity(t);
}

std::shared_ptr<TonalDataSource> AVPlayerItemFactory::sourceFor(const std::string& objectId) const {
    auto it = audioEntityToPlayerItem_.find(objectId);
    return it == audioEntityToPlayerItem_.end() ? nullptr : it->second;
}

TrackPtr AVPlayerItemFactory::trackFor(const std::string& objectId) const {
    auto it = objectIdToAudioEntity_.find(objectId);
    return it == objectIdToAudioEntity_.end() ? nullptr : it->second;
}

// Tells a waiting track from an unknown one, for which sourceFor gives nullptr as well.
bool AVPlayerItemFactory::isWaiting(const std::string& objectId) const {
    auto it = audioEntityToPlayerItem_.find(objectId);
    return it != audioEntityToPlayerItem_.end() && !it->second;
}

}  // namespace tonal_engine
