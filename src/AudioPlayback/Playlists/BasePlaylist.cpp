/*
 * Implements the parts of a play list that can be written once on top of the virtual hooks:
 * finding an item, moving to it, and answering observers by key. Positions are read through count
 * and itemAtIndexedSubscript and changed through setCurrentIndex, so a subclass's own bookkeeping
 * runs on these moves too.
 */
#include "AudioPlayback/Playlists/BasePlaylist.h"

#include <algorithm>
#include <cstdio>

namespace tonaric {

BasePlaylist::~BasePlaylist() = default;

BasePlaylist::Ptr BasePlaylist::playlistForSavingPlayQueue() {
    return std::static_pointer_cast<BasePlaylist>(shared_from_this());
}

std::uint64_t BasePlaylist::indexOfIdentical(const Items& items, const Item& item) {
    auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? kNoIndex : static_cast<std::uint64_t>(it - items.begin());
}

bool BasePlaylist::moveTo(const Item& item) {
    if (!item) return false;
    const std::uint64_t n = count();
    // With no current item the forward search is empty and the backward one covers the list.
    const std::uint64_t start = std::min(currentIndex(), n);
    for (std::uint64_t i = start; i < n; ++i) {
        if (itemAtIndexedSubscript(i) == item) {
            setCurrentIndex(i);
            return true;
        }
    }
    // The test decrements before the body runs, so the unsigned index visits start - 1 down to 0
    // and stops without wrapping. With the item at 0, 2 and 5 and the current index at 3, the
    // forward search picks 5 first.
    for (std::uint64_t i = start; i-- > 0;) {
        if (itemAtIndexedSubscript(i) == item) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

bool BasePlaylist::moveToIndex(std::uint64_t index) {
    if (index >= count()) return false;
    std::uint64_t listIndex = index;
    if (random()) {
        Items order = allItemsInPlaybackOrder();
        // Turns a playback position into a list position by object identity. With list A B C and
        // order C A B, index 0 gives C and so list index 2.
        listIndex = index < order.size() ? indexOfIdentical(allItems(), order[index]) : kNoIndex;
    }
    if (listIndex < count()) setCurrentIndex(listIndex);
    return currentIndex() == listIndex;
}

std::string BasePlaylist::debugDescription() const {
    char buf[96];
    std::snprintf(buf, sizeof buf, "<%s %p>", className(), static_cast<const void*>(this));
    return buf;
}

std::any BasePlaylist::valueForKey(std::string_view key) const {
    if (key == "count") return count();
    if (key == "current") return current();
    if (key == "next") return next();
    if (key == "prev") return prev();
    if (key == "name") return name();
    return Observable::valueForKey(key);
}

std::vector<std::string> BasePlaylist::keyPathsAffecting(std::string_view key) const {
    if (key == "current") return {"currentIndex"};
    if (key == "next" || key == "prev") return {"currentIndex", "random", "repeat", "count"};
    return {};
}

}  // namespace tonaric
