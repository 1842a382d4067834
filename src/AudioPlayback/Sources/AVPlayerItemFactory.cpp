#include "AudioPlayback/Sources/AVPlayerItemFactory.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"

#include <algorithm>

namespace tonal_engine {

AVPlayerItemFactory::~AVPlayerItemFactory() {
    for (auto& [id, timer] : audioEntityToDeliveryTimer_) timer->invalidate();
}

void AVPlayerItemFactory::requestDataSourceForAudioEntity(const TrackPtr& track, int32_t deadline) {
    if (delegate_.expired() || !track) return;
    std::shared_ptr<TonalDataSource> source;
    // A station is known by its address, whatever else the record holds: never cached.
    const std::string stream = track->streamUrl();
    if (!stream.empty()) {
        handOutDataSource(sources_->createDataSourceForLiveStream(stream), track);
        return;
    }
    const std::string cacheId = track->cacheId();
    std::optional<std::string> path;
    if (!cacheId.empty()) path = sources_->pathToCachedFileForCacheKey(cacheId);
    if (path && !sources_->shouldUpgradeCachedFileToCurrentBitRate(*path, track->debugDescription())) {
        source = sources_->createDataSourceForFileWithPath(*path);
        sources_->cacheUsedByApplication(cacheId);
        handOutDataSource(source, track);
        return;
    }
    if (track->setPlaybackCacheRequestPriority()) track->save();
    sources_->addItems({track});
    if (deadline == 0 || sources_->canPlayWhileDownloading()) {
        // The engine finds the download just queued and plays its growing file, or streams.
        source = sources_->createDataSourceForUrl(sources_->getDownloadURL(*track));
        handOutDataSource(source, track);
        return;
    }
    audioEntityToPlayerItem_[track->objectId()] = nullptr;
    objectIdToAudioEntity_[track->objectId()] = track;
    scheduleDeliveryTimeout(track, deadline);
}

void AVPlayerItemFactory::scheduleDeliveryTimeout(const TrackPtr& track, int32_t seconds) {
    const std::string id = track->objectId();
    cancelDeliveryTimeout(id);
    // The timer holds no reference to the factory: one that fires after the factory is gone
    // does nothing.
    std::weak_ptr<bool> alive = alive_;
    auto timer = platform::Timer::scheduled(platform::RunLoop::main(), platform::seconds(std::max(0, seconds)), false,
                                            [this, alive, id](platform::Timer&) {
                                                if (alive.lock()) checkDeliveryTimeout(id);
                                            });
    audioEntityToDeliveryTimer_[id] = std::move(timer);
}

void AVPlayerItemFactory::cancelDeliveryTimeout(const std::string& objectId) {
    auto it = audioEntityToDeliveryTimer_.find(objectId);
    if (it == audioEntityToDeliveryTimer_.end()) return;
    it->second->invalidate();
    audioEntityToDeliveryTimer_.erase(it);
}

void AVPlayerItemFactory::checkDeliveryTimeout(const std::string& objectId) {
    audioEntityToDeliveryTimer_.erase(objectId);
    auto entry = audioEntityToPlayerItem_.find(objectId);
    auto track = objectIdToAudioEntity_.find(objectId);
    if (entry == audioEntityToPlayerItem_.end() || entry->second || track == objectIdToAudioEntity_.end()) return;
    // The cache request still runs: the engine usually plays its growing file, else it streams.
    TrackPtr t = track->second;
    handOutDataSource(sources_->createDataSourceForUrl(sources_->getDownloadURL(*t)), t);
}

void AVPlayerItemFactory::handOutDataSource(const std::shared_ptr<TonalDataSource>& source, const TrackPtr& track) {
    cancelDeliveryTimeout(track->objectId());
    if (source) {
        audioEntityToPlayerItem_[track->objectId()] = source;
        objectIdToAudioEntity_[track->objectId()] = track;
    }
    if (auto d = delegate_.lock()) d->playerItemFactoryDidCreateDataSource(source, track, source != nullptr);
}

void AVPlayerItemFactory::cacheRequestFor(const TrackPtr& track, const std::string& url, bool success) {
    if (!track) return;
    auto it = audioEntityToPlayerItem_.find(track->objectId());
    if (it == audioEntityToPlayerItem_.end() || it->second) return;  // unknown, or already has a source
    std::shared_ptr<TonalDataSource> source;
    std::optional<std::string> path;
    if (success) path = sources_->pathToCachedFileForUrl(url);
    if (path) {
        source = sources_->createDataSourceForFileWithPath(*path);
        sources_->urlUsedByApplication(url);
    } else {
        source = sources_->createDataSourceForUrl(sources_->getDownloadURL(*track));
    }
    handOutDataSource(source, track);
}

void AVPlayerItemFactory::setPlaybackPriority(const TrackPtr& current, const TrackPtr& upcoming) {
    std::vector<TrackPtr> list;
    auto needsCaching = [&](const TrackPtr& t) {
        if (!t || t->isRadioStation()) return false;
        const std::string id = t->cacheId();
        return id.empty() || !sources_->pathToCachedFileForCacheKey(id);
    };
    if (needsCaching(current)) list.push_back(current);
    if (upcoming && upcoming != current && needsCaching(upcoming)) list.push_back(upcoming);
    if (!list.empty()) sources_->setCachingPriority(list);
}

void AVPlayerItemFactory::release(const TrackPtr& track, bool updateCacheLRU) {
    if (!track) return;
    cancelDeliveryTimeout(track->objectId());
    audioEntityToPlayerItem_.erase(track->objectId());
    objectIdToAudioEntity_.erase(track->objectId());
    if (updateCacheLRU && !track->cacheId().empty()) sources_->cacheUsedByApplication(track->cacheId());
}

void AVPlayerItemFactory::releaseDataSourceForAudioEntity(const TrackPtr& track) {
    if (!track) return;
    release(track, false);
    sources_->removeItems({track});
}

void AVPlayerItemFactory::playerFinishedPlaying(const TrackPtr& track) { release(track, true); }

void AVPlayerItemFactory::reset() {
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

bool AVPlayerItemFactory::isWaiting(const std::string& objectId) const {
    auto it = audioEntityToPlayerItem_.find(objectId);
    return it != audioEntityToPlayerItem_.end() && !it->second;
}

}  // namespace tonal_engine
