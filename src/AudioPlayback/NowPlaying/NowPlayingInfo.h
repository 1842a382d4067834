#pragma once
// NowPlayingInfo: the one publisher of what the app plays to the system's now-playing centre
// (title, artist, album, duration, position, rate, queue position, cover). A new item (or a
// new radio stream title) rebuilds the dictionary; other updates patch the rate and the
// elapsed time. The cover loads in the background and is tied to the item it was asked for:
// a late load for an earlier item never replaces the cover of the item now shown.
//
// Observable key: "artwork".
//
// Owned by a shared_ptr (covers arrive for a weakly held publisher).
//
// Threads: main thread; the loader calls back on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "AudioPlayback/NowPlaying/NowPlayingServices.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/Value.h"
#include "platform/media/NowPlayingInfoCenter.h"

namespace tonaric {

class NowPlayingInfo : public platform::Observable {
public:
    static std::shared_ptr<NowPlayingInfo> sharedInstance();
    // Test-only: drops the shared information (its loader, parent resolver and last item);
    // the next sharedInstance() makes a fresh one. Main thread.
    static void resetSharedForTesting();
    explicit NowPlayingInfo(platform::media::NowPlayingInfoCenter& center = platform::media::NowPlayingInfoCenter::defaultCenter());

    void setArtworkLoader(std::shared_ptr<ArtworkLoader> loader) { loader_ = std::move(loader); }
    // Links an item to its album, artist and folder records before its facts are read (the
    // library's repository does it); none: the item's parents as they are.
    using ParentResolver = std::function<void(const AudioEntity::Ptr& item)>;
    void setParentResolver(ParentResolver resolver) { resolveParents_ = std::move(resolver); }

    void updateWithAudioEntity(const AudioEntity::Ptr& item, double progress, bool isPlaying,
                               const std::optional<std::string>& streamTitle, std::uint64_t queueIndex,
                               std::uint64_t queueCount, float playbackRate);
    void loadArtworkForAudioEntity(const AudioEntity::Ptr& item);
    void setArtwork(ArtworkPtr image);
    void updateArtworkIfNeeded();
    void updateNowPlayingInfoCenter();
    void clear() {}

    AudioEntity::Ptr audioEntity() const { return audioEntity_.lock(); }
    const std::optional<std::string>& streamTitle() const { return streamTitle_; }
    bool isPlaying() const { return playing_; }
    double progress() const { return progress_; }
    ArtworkPtr artwork() const { return artwork_(); }
    const std::optional<platform::Value>& info() const { return info_; }

private:
    void rebuild(const AudioEntity::Ptr& item);

    platform::media::NowPlayingInfoCenter& center_;
    std::shared_ptr<ArtworkLoader> loader_;
    ParentResolver resolveParents_;
    bool awaitingAlbum_ = false;  // a track whose album the resolver has not found yet
    std::weak_ptr<AudioEntity> audioEntity_;
    std::optional<std::string> streamTitle_;
    bool playing_ = false;
    double progress_ = 0;
    std::optional<platform::Value> info_ = platform::Value(platform::Dictionary{});
    std::uint64_t queueIndex_ = 0, queueCount_ = 0;
    platform::Observed<ArtworkPtr> artwork_{this, "artwork", nullptr};
};

}  // namespace tonaric
