/*
 * Makes the rows the car shows, from library entities, decades or plain titles, and keeps their
 * artwork and texts up to date. The factory methods settle identifier, texts and the container and
 * playable flags. Covers and refreshed texts arrive later on the main run loop or after a delay;
 * those blocks hold the item weakly, so a row dropped meanwhile is left alone. When such a late
 * result changes what is shown, the car's content manager is told to read again.
 */
#include "CarPlaySupport/TNContentItem.h"

#include <chrono>
#include <cstdio>

#include "Application/CoverArt/CoverArtLoading.h"
#include "CarPlaySupport/AudioEntityCarPlay.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "CarPlaySupport/CarPlayController.h"
#include "ViewControllers/DataSources/DecadeModel.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/ImageView.h"

namespace tonaric {

namespace {

std::string addressText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace

std::string TNContentItem::identifierForAudioEntity(const AudioEntity& entity) {
    // The provider's id comes first, then the URI of the stored object. The address is the last
    // resort and tells entities apart only while they are alive.
    if (auto id = entity.providerId(); id && !id->empty()) return *id;
    const std::string uri = entity.objectID().uriRepresentation();
    if (!uri.empty()) return uri;
    return addressText(&entity);
}

TNContentItem::Ptr TNContentItem::newContentItemForAudioEntity(const AudioEntity::Ptr& entity) {
    return newContentItemForAudioEntity(entity, 0, identifierForAudioEntity(*entity));
}

TNContentItem::Ptr TNContentItem::newContentItemForAudioEntity(const AudioEntity::Ptr& entity, std::uint64_t action) {
    // The suffix keeps an action row apart from the plain row of the same entity: an entity "42"
    // gives "42" and "42 - action 3".
    return newContentItemForAudioEntity(entity, action,
                                        identifierForAudioEntity(*entity) + " - action " + std::to_string(action));
}

TNContentItem::Ptr TNContentItem::newContentItemForAudioEntity(const AudioEntity::Ptr& entity, std::uint64_t action,
                                                               std::string identifier) {
    auto item = std::make_shared<TNContentItem>(std::move(identifier));
    item->initForAudioEntity(entity, action);
    return item;
}

void TNContentItem::initForAudioEntity(const AudioEntity::Ptr& entity, std::uint64_t action) {
    setTitle(entity->nameValue());
    setSubtitle(carPlayItemSubtitle(*entity).value_or(""));
    audioEntity_ = entity;
    action_ = action;
    // An album without an action is a container only, and with an action it is both container and
    // playable. A genre counts as no container here, so it is playable directly, like a track.
    const bool container = entity->isTrackContainer() && entity->type() != AudioEntityTypeGenre;
    setContainer(container);
    setPlayable(!container || action != 0);
}

TNContentItem::Ptr TNContentItem::newContentItemForDecadeModel(const std::shared_ptr<DecadeModel>& decade) {
    auto item = std::make_shared<TNContentItem>("decade_" + decade->decadeName());
    item->setTitle(decade->decadeName());
    item->decadeModel_ = decade;
    item->setContainer(false);
    item->setPlayable(true);
    return item;
}

TNContentItem::Ptr TNContentItem::newContentItemWithTitle(std::string title, std::string subTitle, std::string identifier) {
    return newContentItemWithTitle(std::move(title), std::move(subTitle), 0, std::move(identifier));
}

TNContentItem::Ptr TNContentItem::newContentItemWithTitle(std::string title, std::string subTitle, std::uint64_t action,
                                                          std::string identifier) {
    auto item = std::make_shared<TNContentItem>(std::move(identifier));
    item->setTitle(std::move(title));
    item->setSubtitle(std::move(subTitle));
    item->action_ = action;
    // Title rows are made to be opened, so a caller that wants a plain or playable row has to
    // change both flags afterwards.
    item->setContainer(true);
    item->setPlayable(false);
    return item;
}

void TNContentItem::setHierarchyDepthReached(bool reached) {
    hierarchyDepthReached_ = reached;
    // At the depth limit a container becomes a playable leaf, so it can still be used though not
    // opened. Passing false later clears only the flag; subtitle, container and playable keep
    // their changed values.
    if (reached && isContainer()) {
        setSubtitle("CarPlay depth limit reached");
        setContainer(false);
        setPlayable(true);
    }
}

void TNContentItem::setArtworkFromImage(const ImagePtr& image) {
    if (!image) return;
    // The handler gives back the same image whatever size is asked for; nothing is scaled here. It
    // also keeps the image alive as long as the artwork exists.
    setArtwork(std::make_shared<platform::carplay::MediaItemArtwork>(
        image->size(), [image](platform::graphics::Size) { return image; }));
}

void TNContentItem::loadArtworkWithSize(platform::graphics::Size size, ImagePtr defaultImage) {
    // image_ is set when a load ends, with the cover or with the default image, so a finished load
    // is not repeated. setArtworkFromImage leaves image_ alone, which lets a placeholder be shown
    // first without blocking the load.
    if (image_) return;
    _loadArtworkWithSize(size, std::move(defaultImage));
}

void TNContentItem::_loadArtworkWithSize(platform::graphics::Size size, ImagePtr defaultImage) {
    std::weak_ptr<TNContentItem> weak = weak_from_this();
    platform::RunLoop::main().post([weak, size, defaultImage = std::move(defaultImage)] {
        auto self = weak.lock();
        if (!self) return;
        auto entity = self->audioEntity();
        // Rows without an entity, such as decades or plain titles, have no cover to fetch. They
        // only remember the default image; their artwork is not changed.
        if (!entity) {
            self->image_ = defaultImage;
            return;
        }
        // The view's frame picks the size bucket of the cover that is fetched.
        auto view = std::make_shared<platform::ui::ImageView>();
        view->setFrame({0, 0, size.width, size.height});
        // The item owns the view while the cover is loading, since the local pointer ends with
        // this block. The callback lets it go once the result is in.
        self->loader_ = view;
        tonaric_loadCoverArtForAudioEntity(*view, *entity, nullptr,
                                           [weak, defaultImage](platform::ui::ImageView&, ImagePtr image, bool isPlaceholder) {
                                               auto item = weak.lock();
                                               if (!item) return true;
                                               // Only a real cover replaces the artwork and
                                               // notifies the car. With no image or a placeholder,
                                               // the default is remembered and the row keeps the
                                               // artwork it had.
                                               if (image && !isPlaceholder) {
                                                   item->image_ = image;
                                                   item->setArtworkFromImage(image);
                                                   // The car holds a copy of what it read: a cover
                                                   // that comes later reaches it when told.
                                                   if (auto controller = CarPlayContentSourceFactory::carPlayController())
                                                       controller->playableContentManager().contentItemsChanged();
                                               } else {
                                                   item->image_ = defaultImage;
                                               }
                                               item->loader_.reset();
                                               return true;
                                           });
    });
}

void TNContentItem::refreshDisplayData() {
    std::weak_ptr<TNContentItem> weak = weak_from_this();
    // The refresh waits 100 ms and builds the comparison row only then, so it shows the state at
    // that time and not the one at the call.
    platform::performAfterDelay(this, "refreshDisplayData", std::chrono::milliseconds(100), [weak] {
        auto self = weak.lock();
        if (!self) return;
        // A new row for the same action supplies the texts and images, which are copied into this
        // one. The object itself stays, so lists and members that hold it need no update. If the
        // action yields no row, everything stays as it was.
        auto fresh = createItemForAction(self->action_);
        if (!fresh) return;
        // Compared before the values are copied; afterwards both rows would be equal and the car
        // would not be told.
        const bool changed = fresh->title() != self->title() || fresh->subtitle() != self->subtitle() ||
                             fresh->image_ != self->image_ || fresh->imageName_ != self->imageName_;
        self->setTitle(fresh->title());
        self->setSubtitle(fresh->subtitle());
        self->image_ = fresh->image_;
        self->imageName_ = fresh->imageName_;
        // The car holds what it read before: a switch's entry read in the moment before this
        // refresh would keep its old state until the next reload.
        if (changed)
            if (auto controller = CarPlayContentSourceFactory::carPlayController())
                controller->playableContentManager().contentItemsChanged();
    });
}

// An empty subtitle is left out: a title row "Recent" ends in 'Recent', playable=N, container=Y>.
std::string TNContentItem::debugDescription() const {
    std::string s = "<TNContentItem " + addressText(this) + ": '" + title() + "'";
    if (!subtitle().empty()) s += ", '" + subtitle() + "'";
    s += std::string(", playable=") + (isPlayable() ? "Y" : "N");
    s += std::string(", container=") + (isContainer() ? "Y" : "N");
    return s + ">";
}

}  // namespace tonaric
