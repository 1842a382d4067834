/*
 * Builds the Home tab's fixed menu on top of the action-range source. The constructor hands the
 * base an empty range and then fills items_ from menuActions, whose order is the row order.
 * Loading is logged and passed on to the base.
 */
#include "CarPlaySupport/ContentSources/HomeCarPlayContentSource.h"

#include "CarPlaySupport/CarPlayActionItems.h"
#include "Logging/Log.h"

namespace tonaric {

using namespace carplay_action;

const std::vector<std::uint64_t>& HomeCarPlayContentSource::menuActions() {
    static const std::vector<std::uint64_t> menu = {kMoreLikeThis, kPlaySomething, kAlbumLists, kPlaylists,
                                                    kGenreRadio,   kDecadeRadio,   kBookmarks,  kControls};
    return menu;
}

// An empty range: the menu is not a run of numbers.
HomeCarPlayContentSource::HomeCarPlayContentSource(const std::shared_ptr<CarPlayController>& controller,
                                                   const std::shared_ptr<MediaFilterService>&, bool)
    : BaseActionRangeContentSource(controller, 1, 0) {
    setRootItem("Home", "library-tabbar");
    // Naming the class shows that no override further down is reached: during construction a
    // virtual call stops at this class.
    HomeCarPlayContentSource::createItems();
}

void HomeCarPlayContentSource::createItems() {
    std::vector<TNContentItem::Ptr> items;
    // An action that yields no item is left out, so the rows after it move up by one.
    for (auto action : menuActions())
        if (auto item = TNContentItem::createItemForAction(action)) items.push_back(std::move(item));
    items_ = std::move(items);
}

void HomeCarPlayContentSource::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
    TN_LOG("carplay", kLogDebug, "%p %s", static_cast<const void*>(this), __func__);
    BaseActionRangeContentSource::beginLoadingChildItemsAtIndexPath(path, std::move(completion));
}

void HomeCarPlayContentSource::reset() {
    BaseActionRangeContentSource::reset();
    contentItemRoot_.reset();
}

}  // namespace tonaric
