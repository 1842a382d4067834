#pragma once
// The app's writer of widget data: keeps the now-playing configuration in step with what
// plays (title, artist, playing state, progress, expected end, background colour) and the
// now-playing image beside it, and asks the widget centre to reload after each change.
//
// Images change in order: every artwork update takes a new generation number, and a
// decoding or scaling result that comes back after a newer update started is dropped, so
// the newest artwork is the one that ends up on disk.
//
// Threads: main thread. The artwork is decoded and scaled on a global queue; the image file
// is written on the coordinator's background queue (in the order the updates came).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Application/ControllerServices.h"
#include "AudioPlayback/NowPlaying/NowPlayingServices.h"
#include "WidgetData/WidgetCoordinator.h"

namespace tonaric {

inline constexpr const char* kNowPlayingWidgetUuid = "1714A69E-A426-4814-8134-01DF10D6F0E9";
inline constexpr const char* kNowPlayingImageName = "now_playing_image";
// The now-playing image is at most this many points a side.
inline constexpr double kNowPlayingImageSide = 100;

class TNAppWidgetCoordinator final : public TNWidgetCoordinator,
                                     public NowPlayingWidgetTarget,
                                     public std::enable_shared_from_this<TNAppWidgetCoordinator> {
public:
    // Where the theme colours come from (the application state's theme service); nothing or
    // a theme without colours gives white.
    using ThemeSource = std::function<std::shared_ptr<ThemeService>()>;

    // Makes sure the now-playing configuration exists.
    explicit TNAppWidgetCoordinator(ThemeSource themes, std::string appGroup = kTonaricAppGroup);

    // Saves a fresh now-playing configuration (fixed uuid, display name, orange) unless one
    // can be read.
    void createNowPlayingWidgetConfigIfNeeded();

    // A player's state push: rewrites the now-playing configuration (nothing when it cannot
    // be read) and asks for a reload. `progress` is in seconds.
    void updateNowPlayingWidget(const std::shared_ptr<ControlledPlayer>& player, const AudioEntity::Ptr& track,
                                double progress, bool isPlaying) override;
    // New artwork (none: no image): replaces the now-playing image, then asks for a reload.
    void updateNowPlayingImage(const ArtworkPtr& image, const AudioEntity::Ptr& track) override;

    static std::string imageNameForNowPlayingAudioEntity(const AudioEntity::Ptr& track);
    // "<entity type>_<provider id>": a per-item image name.
    static std::string imageNameForAudioEntity(const AudioEntity& item);

    // The now-playing image for artwork: decoded from its file and, when larger than the
    // widget's box, scaled to fit it; none when the file cannot be read.
    static platform::graphics::ImagePtr widgetImageForArtwork(const Artwork& artwork);

private:
    platform::graphics::Color backgroundColor() const;

    ThemeSource themes_;
    std::uint64_t imageGeneration_ = 0;
};

}  // namespace tonaric
