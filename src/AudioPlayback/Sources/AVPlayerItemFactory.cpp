#include "AudioPlayback/Sources/AVPlayerItemFactory.h"

namespace tonal_engine {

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
}

void AVPlayerItemFactory::handOutDataSource(const std::shared_ptr<TonalDataSource>& source, const TrackPtr& track) {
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

bool AVPlayerItemFactory::isWaiting(const std::string& objectId) const {
    auto it = audioEntityToPlayerItem_.find(objectId);
    return it != audioEntityToPlayerItem_.end() && !it->second;
}

}  // namespace tonal_engine
