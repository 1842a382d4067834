/*
 * Writes what the now-playing widget shows and asks the widget centre to reload. A player's state
 * rewrites the configuration in one step, while artwork passes through a chain of callbacks: the
 * old image is removed, the new one is decoded and scaled on a global queue, and the main queue
 * hands it over for storing. The two paths meet in one fixed image name, which the configuration
 * refers to and the image is stored under.
 */
#include "Application/AppWidgetCoordinator.h"

#include "Application/WidgetKitHelper.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Logging/Log.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/graphics/ImageCodecs.h"

namespace tonaric {

using platform::graphics::Color;
using platform::graphics::ImagePtr;

TNAppWidgetCoordinator::TNAppWidgetCoordinator(ThemeSource themes, std::string appGroup)
    : TNWidgetCoordinator(std::move(appGroup)), themes_(std::move(themes)) {
    createNowPlayingWidgetConfigIfNeeded();
}

// A configuration that can be read is left as it is. The orange lasts only until
// updateNowPlayingWidget first sets the theme's colour.
void TNAppWidgetCoordinator::createNowPlayingWidgetConfigIfNeeded() {
    if (getConfiguration(kNowPlayingWidgetKind)) return;
    TNWidgetConfiguration config;
    config.setUuid(kNowPlayingWidgetUuid);
    config.setName(kNowPlayingWidgetKind);
    config.setDisplayName("Now Playing");
    config.setBackgroundColor(Color::orangeColor());
    if (!saveWidgetConfiguration(config))
        TN_LOG("widget", kLogError, "the now-playing widget's configuration cannot be written in %s", baseFolder().c_str());
}

Color TNAppWidgetCoordinator::backgroundColor() const {
    // The source is tested before the call because calling an empty std::function throws. The
    // widget's own tint wins over the general one.
    if (auto themes = themes_ ? themes_() : nullptr) {
        if (auto widget = themes->widgetTintColor()) return *widget;
        if (auto tint = themes->tintColor()) return *tint;
    }
    return Color::whiteColor();
}

void TNAppWidgetCoordinator::updateNowPlayingWidget(const std::shared_ptr<ControlledPlayer>& player, const AudioEntity::Ptr& track,
                                                    double progress, bool isPlaying) {
    if (auto config = getConfiguration(kNowPlayingWidgetKind)) {
        const bool radio = track && track->isRadioStation();
        const double duration = track ? static_cast<double>(track->durationValue()) : 0;
        config->setBackgroundColor(backgroundColor());
        config->setTitle(track ? track->name() : std::nullopt);
        config->setSubTitle(track ? track->artistName() : std::nullopt);
        config->setSupportsMoreLikeThis(!radio && !(track && track->isPodcast()));
        config->setIsPlaying(isPlaying);
        config->setImageName(kNowPlayingImageName);
        config->setDuration(duration);
        // Progress comes in as seconds and is stored as a fraction: 60 s of a 240 s track give
        // 0.25. A zero duration, as with no track, gives 0 instead of a division by zero.
        config->setProgress(duration > 0 ? progress / duration : 0);
        // Paused playback and radio have no foreseeable end, hence the distant future. Otherwise
        // the end is now plus what remains of the player's duration: 240 s with 60 s played gives
        // 180 s from now.
        if (!isPlaying || radio)
            config->setExpectedEndOfPlayback(platform::Date::distantFuture());
        else
            config->setExpectedEndOfPlayback(
                platform::Date::now().addingSeconds((player ? player->currentItemDurationSeconds() : 0) - progress));
        if (!saveWidgetConfiguration(*config))
            TN_LOG("widget", kLogError, "the now-playing widget's configuration cannot be written in %s", baseFolder().c_str());
    } else {
        // Deleted while the app runs: made again by the next writer.
        TN_LOG("widget", kLogWarning, "no now-playing widget configuration to update in %s", baseFolder().c_str());
    }
    TNWidgetKitHelper::reloadAllWidgets();
}

ImagePtr TNAppWidgetCoordinator::widgetImageForArtwork(const Artwork& artwork) {
    platform::Error error;
    auto image = artwork.image                ? artwork.image
                 : artwork.path.empty() ? nullptr
                                        // Read no larger than a cover is shown: the widget
                                        // keeps a hundredth of that, and the file may declare
                                        // thousands of pixels a side.
                                        : platform::graphics::Image::fromFile(artwork.path, 1, &error,
                                                                              platform::graphics::kMaxCoverSide);
    if (!image) {
        if (!artwork.path.empty())
            TN_LOG("widget", kLogWarning, "the now-playing artwork %s cannot be read: %s", artwork.path.c_str(),
                   error.description().c_str());
        return nullptr;
    }
    const auto size = image->size();
    // Both sides must be within the limit of 100: an image of 300 by 80 is scaled for its width
    // alone.
    if (size.width <= kNowPlayingImageSide && size.height <= kNowPlayingImageSide) return image;
    // Stored at one pixel a point: the file carries no scale, and the widget reads it as such.
    auto scaled = image->scaledToFit({kNowPlayingImageSide, kNowPlayingImageSide}, 1);
    return scaled ? scaled : image;
}

void TNAppWidgetCoordinator::updateNowPlayingImage(const ArtworkPtr& artwork, const AudioEntity::Ptr& track) {
    // Outdates the work of earlier updates: if update 1 is still decoding when update 2 raises the
    // counter to 2, the first result no longer matches and is dropped.
    const std::uint64_t generation = ++imageGeneration_;
    const std::string name = imageNameForNowPlayingAudioEntity(track);
    // Weak, so pending work does not keep the coordinator alive. The coordinator must be owned by
    // a shared_ptr; otherwise this pointer is empty, each isCurrent check fails and no new image
    // is stored.
    std::weak_ptr<TNAppWidgetCoordinator> weak = weak_from_this();
    auto isCurrent = [weak, generation] {
        auto self = weak.lock();
        return self && self->imageGeneration_ == generation ? self : nullptr;
    };
    // The old image goes first; then the new one is made off the main thread and stored,
    // unless a newer update came in meanwhile.
    setImage(nullptr, name, [isCurrent, artwork, name] {
        if (!isCurrent()) return;
        if (!artwork) {
            TNWidgetKitHelper::reloadAllWidgets();
            return;
        }
        platform::DispatchQueue::global().async([isCurrent, artwork, name] {
            ImagePtr image = widgetImageForArtwork(*artwork);
            platform::DispatchQueue::main().async([isCurrent, image = std::move(image), name] {
                // Checked again because a newer update may have started during decoding. The
                // pointer returned also keeps the coordinator alive during the setImage call.
                auto self = isCurrent();
                if (!self) return;
                // The old image is already gone, so the widget has to reload even without a new
                // one.
                if (!image) {
                    TNWidgetKitHelper::reloadAllWidgets();
                    return;
                }
                self->setImage(image, name, [] { TNWidgetKitHelper::reloadAllWidgets(); });
            });
        });
    });
}

std::string TNAppWidgetCoordinator::imageNameForNowPlayingAudioEntity(const AudioEntity::Ptr&) { return kNowPlayingImageName; }

// The type in front keeps items of different types apart when they share a provider id.
std::string TNAppWidgetCoordinator::imageNameForAudioEntity(const AudioEntity& item) {
    return item.entityTypeString() + "_" + item.providerIdValue();
}

}  // namespace tonaric
