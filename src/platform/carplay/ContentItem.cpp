/*
 * Flattens a row into values another thread can hold: `copy` builds a plain ContentItem without
 * what a subclass added, and `of` also asks the artwork for its picture.
 */
#include "platform/carplay/ContentItem.h"

namespace platform::carplay {

std::shared_ptr<ContentItem> ContentItem::copy() const {
    auto c = std::make_shared<ContentItem>(identifier_);
    c->title_ = title_;
    c->subtitle_ = subtitle_;
    c->artwork_ = artwork_;
    c->container_ = container_;
    c->playable_ = playable_;
    return c;
}

ContentItemSnapshot ContentItemSnapshot::of(const ContentItem& item) {
    ContentItemSnapshot s;
    s.identifier = item.identifier();
    s.title = item.title();
    s.subtitle = item.subtitle();
    s.container = item.isContainer();
    s.playable = item.isPlayable();
    if (const auto& art = item.artwork()) {
        s.artworkBounds = art->bounds();
        // The artwork's request runs here, on the calling thread; without artwork the picture
        // stays null.
        s.artwork = art->imageWithSize(art->bounds());
    }
    return s;
}

}  // namespace platform::carplay
