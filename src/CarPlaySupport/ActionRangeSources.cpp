/*
 * Supplies four row lists that share their path handling through BaseActionRangeContentSource and
 * differ in action range, root row and what makes them rebuild. Constructing one fills the rows in
 * the base constructor, then the body adds the root row. The media folder and equalizer lists mark
 * the current choice inside the rows themselves, so their create functions also subscribe to the
 * service behind that choice. A rebuild replaces the rows but keeps the child sources, which the
 * base holds by action number.
 */
#include "CarPlaySupport/ActionRangeSources.h"

#include "CarPlaySupport/CarPlayActionItems.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayController.h"

namespace tonaric {

using namespace carplay_action;

MediaServerContentSource::MediaServerContentSource(const std::shared_ptr<CarPlayController>& controller)
    : BaseActionRangeContentSource(controller, kFirstServer, kLastServer) {
    // Runs in this constructor's body because setRootItem asks className() for the identifier, and
    // the base constructor could not yet reach this class's override.
    setRootItem("Select Server", "subsonic-server");
}

std::shared_ptr<MediaServerContentSource> MediaServerContentSource::create(const std::shared_ptr<CarPlayController>& controller) {
    return std::make_shared<MediaServerContentSource>(controller);
}

MediaFilterContentSource::MediaFilterContentSource(const std::shared_ptr<CarPlayController>& controller)
    : BaseActionRangeContentSource(controller, kAllMedia, kLastMediaFolder) {
    setRootItem("Media Filter", "media-filter-small");
}

std::shared_ptr<MediaFilterContentSource> MediaFilterContentSource::create(const std::shared_ptr<CarPlayController>& controller) {
    auto source = std::make_shared<MediaFilterContentSource>(controller);
    // Subscribing waits until make_shared has returned, since the callback needs a weak pointer to
    // an owned object. Without a filter service there is no subscription, and the rows stay as
    // built until something else calls createItems.
    if (auto filter = carPlayApplicationState()->mediaFilter()) {
        std::weak_ptr<MediaFilterContentSource> weak = source;
        source->focusToken_ = filter->observe(MediaFilter::kFocusMediaFolderKey, platform::ObserveOptions::New,
                                              [weak](const platform::ObservedChange&) {
                                                  if (auto self = weak.lock()) self->createItems();
                                              });
    }
    return source;
}

EqualizerContentSource::EqualizerContentSource(const std::shared_ptr<CarPlayController>& controller)
    : BaseActionRangeContentSource(controller, kEqualizerNone, kLastPreset) {
    setRootItem("Equalizer", "equalizerIcon");
}

std::shared_ptr<EqualizerContentSource> EqualizerContentSource::create(const std::shared_ptr<CarPlayController>& controller) {
    auto source = std::make_shared<EqualizerContentSource>(controller);
    if (auto service = carPlayApplicationState()->equalizerManager()) {
        std::weak_ptr<EqualizerContentSource> weak = source;
        source->activeToken_ = service->observe("activeEqualizer", platform::ObserveOptions::New,
                                                [weak](const platform::ObservedChange&) {
                                                    auto self = weak.lock();
                                                    if (!self) return;
                                                    // The rows are rebuilt before the controller is told
                                                    // to reload; the other way round the car could read
                                                    // curves still coloured for the previous preset.
                                                    self->createItems();
                                                    if (auto controller = self->carPlayController()) controller->reloadData();
                                                });
    }
    return source;
}

AlbumListsCarPlayContentSource::AlbumListsCarPlayContentSource(const std::shared_ptr<CarPlayController>& controller)
    : BaseActionRangeContentSource(controller, kRecentlyAdded, kRecentlyPlayed) {
    setRootItem("Album Lists", "album-icon-group");
}

std::shared_ptr<AlbumListsCarPlayContentSource> AlbumListsCarPlayContentSource::create(
    const std::shared_ptr<CarPlayController>& controller) {
    return std::make_shared<AlbumListsCarPlayContentSource>(controller);
}

}  // namespace tonaric
