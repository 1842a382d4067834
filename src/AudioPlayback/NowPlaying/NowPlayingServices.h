#pragma once
// What the now-playing surfaces need of the rest of the app: the cover-art loading, the
// application state's settings and verbs that the remote commands reach, and the home-screen
// widget writer. The application state supplies them; tests use small doubles.
//
// Threads: main thread; completions are called on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "platform/graphics/Image.h"

namespace tonaric {

class ControlledPlayer;

// A decoded cover image as the now-playing surfaces hand it on.
struct Artwork {
    std::string path;  // the file it was decoded from (or is being written to); empty for generated images
    int width = 0, height = 0;
    // The decoded picture when the loader has it in memory (a fresh download, whose file may
    // still be on its way to the image cache); readers prefer it to the file.
    platform::graphics::ImagePtr image;
};
using ArtworkPtr = std::shared_ptr<const Artwork>;

class ArtworkLoader {
public:
    virtual ~ArtworkLoader() = default;
    // Whether the item's cover is in the image cache (then it loads without the network).
    virtual bool hasCachedArtwork(const AudioEntity& item) const = 0;
    // Loads the item's cover; `done` gets the image or nothing when none came.
    virtual void loadArtwork(const AudioEntity::Ptr& item, std::function<void(ArtworkPtr)> done) = 0;
    // The theme's large placeholder.
    virtual ArtworkPtr placeholder() const = 0;
};

// When an optional remote command is offered: 0 never, 1 without CarPlay, 2 with CarPlay,
// 3 always.
using RemoteCommandActivation = std::uint64_t;

class RemoteCommandsEnvironment {
public:
    virtual ~RemoteCommandsEnvironment() = default;
    virtual RemoteCommandActivation likeConfig() const = 0;
    virtual RemoteCommandActivation playbackRateConfig() const = 0;
    virtual RemoteCommandActivation timeSkipBackwardsConfig() const = 0;
    virtual RemoteCommandActivation timeSkipForwardsConfig() const = 0;
    virtual std::int64_t playerBackwardSkipSeconds() const = 0;
    virtual std::int64_t playerForwardSkipSeconds() const = 0;
    // The playback verbs: the mode asked for is applied to the active play list.
    virtual void setPlayerRepeat(bool on) = 0;
    virtual void setPlayerShuffle(bool on) = 0;
    virtual void setPlayerPlaybackRate(float rate) = 0;
    virtual void setStarring(bool starred, const AudioEntity::Ptr& item) = 0;
    virtual std::string localizedString(const std::string& key) const { return key; }
};

class NowPlayingWidgetTarget {
public:
    virtual ~NowPlayingWidgetTarget() = default;
    virtual void updateNowPlayingWidget(const std::shared_ptr<ControlledPlayer>& player, const AudioEntity::Ptr& track,
                                        double progress, bool isPlaying) = 0;
    virtual void updateNowPlayingImage(const ArtworkPtr& image, const AudioEntity::Ptr& track) = 0;
};

}  // namespace tonaric
