#include "platform/carplay/ContentItem.h"

namespace platform::carplay {

ContentItemSnapshot ContentItemSnapshot::of(const ContentItem& item) {
    ContentItemSnapshot s;
    s.identifier = item.identifier();
    s.title = item.title();
    s.subtitle = item.subtitle();
    s.container = item.isContainer();
    s.playable = item.isPlayable();
    if (const auto& art = item.artwork()) {
        s.artworkBounds = art->bounds();
        s.artwork = art->imageWithSize(art->bounds());
    }
    return s;
}

}  // namespace platform::carplay
