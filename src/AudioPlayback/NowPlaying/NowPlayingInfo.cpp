/*
 * Builds a dictionary describing the current item and hands it to the system's now-playing centre.
 * A change of item or stream title goes through rebuild, which links the parents, fills a new
 * dictionary and then starts the cover load. The cover comes back through setArtwork, which
 * patches that dictionary and publishes again. An info_ without a value means that nothing is
 * shown, which differs from an empty dictionary.
 */
#include "AudioPlayback/NowPlaying/NowPlayingInfo.h"

#include "Model/objects/AudioEntityType.h"

namespace tonaric {

namespace mk = platform::media;
using platform::Value;

namespace {
// Hands out the slot itself rather than the pointer in it, so that a reset can empty the slot that
// sharedInstance() fills on demand.
std::shared_ptr<NowPlayingInfo>& sharedInfoSlot() {
    static std::shared_ptr<NowPlayingInfo> slot;
    return slot;
}
}  // namespace

std::shared_ptr<NowPlayingInfo> NowPlayingInfo::sharedInstance() {
    auto& slot = sharedInfoSlot();
    if (!slot) slot = std::make_shared<NowPlayingInfo>();
    return slot;
}

void NowPlayingInfo::resetSharedForTesting() { sharedInfoSlot().reset(); }

NowPlayingInfo::NowPlayingInfo(mk::NowPlayingInfoCenter& center) : center_(center) {}

void NowPlayingInfo::updateWithAudioEntity(const AudioEntity::Ptr& item, double progress, bool isPlaying,
                                           const std::optional<std::string>& streamTitle, std::uint64_t queueIndex,
                                           std::uint64_t queueCount, float playbackRate) {
    // No item takes the whole entry down. With audioEntity_ empty, a cover still loading is
    // dropped when it arrives, and the next item rebuilds even if it is the same one.
    if (!item) {
        audioEntity_.reset();
        info_.reset();
        updateNowPlayingInfoCenter();
        return;
    }
    const bool titleChanged = streamTitle_ != streamTitle;
    if (item != audioEntity_.lock() || titleChanged) {
        streamTitle_ = streamTitle;
        queueIndex_ = queueIndex;
        queueCount_ = queueCount;
        rebuild(item);
    } else if (awaitingAlbum_) {
        // The library's look-up may not have been ready when the item came (a restored play
        // queue at start-up): try again until the album is found, then show it.
        resolveParents_(item);
        // Once the album is linked, rebuild works out awaitingAlbum_ again as false, which ends
        // the retries; until then each update asks the resolver again.
        if (item->parentAlbum()) rebuild(item);
    }
    if (!info_) info_ = Value(platform::Dictionary{});
    playing_ = isPlaying;
    // Anything but playing is reported as rate 0, whatever speed is set: at 1.5 the centre gets
    // 1.5 while playing and 0 when paused.
    info_->set(mk::kPlaybackRate, isPlaying ? Value(playbackRate) : Value(0));
    if (progress != progress_) {
        progress_ = progress;
        info_->set(mk::kElapsedPlaybackTime, Value(progress));
    }
    updateNowPlayingInfoCenter();
}

void NowPlayingInfo::rebuild(const AudioEntity::Ptr& item) {
    audioEntity_ = item;
    // The album and artist are found through the item's parents, which a track loaded on its
    // own (random songs, a play queue) does not have linked yet.
    if (resolveParents_) resolveParents_(item);
    // Only a track that names an album is worth waiting for; one with an empty album id would
    // otherwise be looked up on every update.
    awaitingAlbum_ = resolveParents_ && item->type() == AudioEntityTypeTrack && !item->parentAlbum() &&
                     !item->albumIdValue().empty();
    Value info{platform::Dictionary{}};
    const bool station = item->type() == AudioEntityTypeRadioStation;
    std::string title = item->nameValue();
    std::string artist = item->artistNameValue();
    // A station "Jazz One" streaming "Blue Song" shows "Blue Song" as the title and "Jazz One" as
    // the artist. Without a stream title the station's name stays the title.
    if (station && streamTitle_ && !streamTitle_->empty()) {
        title = *streamTitle_;
        artist = item->nameValue();
    }
    if (!title.empty()) info.set(mk::kTitle, Value(title));
    info.set(mk::kPlaybackDuration, Value(item->durationValue()));
    if (auto album = item->parentAlbum()) {
        if (!album->nameValue().empty()) info.set(mk::kAlbumTitle, Value(album->nameValue()));
        if (auto n = album->childCount()) info.set(mk::kAlbumTrackCount, Value(*n));
    }
    if (!artist.empty()) info.set(mk::kArtist, Value(artist));
    if (auto a = item->parentArtist(); a && !a->nameValue().empty()) info.set(mk::kAlbumArtist, Value(a->nameValue()));
    if (!item->genreValue().empty()) info.set(mk::kGenre, Value(item->genreValue()));
    if (auto n = item->trackNo()) info.set(mk::kAlbumTrackNumber, Value(*n));
    info.set(mk::kIsLiveStream, Value(station));
    info.set(mk::kMediaType, Value(1));
    // A count of 0 means there is no queue. The index cannot tell, as 0 is also the first
    // position.
    if (queueCount_ != 0) {
        info.set(mk::kPlaybackQueueIndex, Value::fromUnsigned(queueIndex_));
        info.set(mk::kPlaybackQueueCount, Value::fromUnsigned(queueCount_));
    }
    // The new dictionary has to be in place before the load starts, because setArtwork writes into
    // info_.
    info_ = std::move(info);
    loadArtworkForAudioEntity(item);
}

void NowPlayingInfo::loadArtworkForAudioEntity(const AudioEntity::Ptr& item) {
    if (!item || !loader_) return;
    // A cover that is not cached may take a while, so the earlier item's cover is taken down now
    // instead of standing beside the new title.
    if (!loader_->hasCachedArtwork(*item)) setArtwork(nullptr);
    // If no shared_ptr owns this object, the weak pointer is empty and the callback drops every
    // cover.
    auto owned = weak_from_this().lock();
    std::weak_ptr<NowPlayingInfo> weakSelf = std::static_pointer_cast<NowPlayingInfo>(owned);
    std::weak_ptr<AudioEntity> weakItem = item;
    // Held weakly so that a callback the loader stores does not keep the loader itself alive.
    std::weak_ptr<ArtworkLoader> weakLoader = loader_;
    loader_->loadArtwork(item, [weakSelf, weakItem, weakLoader](ArtworkPtr image) {
        auto self = weakSelf.lock();
        auto forItem = weakItem.lock();
        // A cover belongs to the item it was loaded for.
        if (!self || !forItem || forItem != self->audioEntity()) return;
        // A failed load shows the placeholder; if the loader is gone as well, the image stays null
        // and setArtwork removes the cover.
        if (!image)
            if (auto loader = weakLoader.lock()) image = loader->placeholder();
        self->setArtwork(std::move(image));
    });
}

void NowPlayingInfo::setArtwork(ArtworkPtr image) {
    if (image == artwork_()) return;
    artwork_.set(image);
    if (!info_) return;  // nothing is shown
    if (image) {
        // Only the size and path are published; the decoded picture stays with artwork().
        info_->set(mk::kArtwork, Value::dictionary({{"width", Value(image->width)}, {"height", Value(image->height)},
                                                    {"path", Value(image->path)}}));
    } else {
        info_->remove(mk::kArtwork);
    }
    updateNowPlayingInfoCenter();
}

void NowPlayingInfo::updateArtworkIfNeeded() { loadArtworkForAudioEntity(audioEntity()); }

void NowPlayingInfo::updateNowPlayingInfoCenter() { center_.setNowPlayingInfo(info_); }

}  // namespace tonaric
