// The controller's tab slots: the vocabulary, the choices per slot, the stored choices and
// the tab list built from them.
#include <set>

#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "CarPlaySupport/CarPlayController.h"

namespace tonaric {

using Factory = CarPlayContentSourceFactory;

// The table is indexed by the item's value, so its order must follow CarPlayTabItem: 4 gives
// "Album Lists" and 16 gives "Controls". Anything from 17 up gives an empty string, which
// titlesForConfiguredTabs takes as the sign to leave the slot out.
std::string CarPlayController::titleForTabBarItem(std::uint64_t item) {
    static const char* const titles[] = {"None",     "Play...",  "Playlists", "Albums", "Album Lists", "Artists",
                                         "Folders",  "Newest",   "Frequent",  "Recent", "Radio",       "Bookmarks",
                                         "Podcasts", "Audiobooks", "More...", "Home",   "Controls"};
    return item < std::size(titles) ? titles[item] : std::string();
}

// The numbers are CarPlayTabItem values in the order they are offered, starting with Home, Play...
// and More.... Frequent (8) and Recent (9) are not offered, yet contentSourceForItem still builds
// them if a slot holds them. Slot 0 gets these 14 choices, slots 1 to 4 get 15 with None in front,
// and later slots get none.
std::vector<std::uint64_t> CarPlayController::optionsForTabIndex(std::uint64_t slot) {
    // The first tab can never be empty.
    static const std::vector<std::uint64_t> choices = {15, 1, 14, 5, 3, 4, 7, 6, 2, 10, 11, 12, 13, 16};
    if (slot == 0) return choices;
    if (slot >= kTabSlotCount) return {};
    std::vector<std::uint64_t> withNone = {CarPlayTabItemNone};
    withNone.insert(withNone.end(), choices.begin(), choices.end());
    return withNone;
}

// Slot 2 gives "CarPlayController_tab2". The defaults, the reads and the writes all go through
// this key, so a change to its form would leave choices already stored under the old keys unread.
std::string CarPlayController::keyForTabIndex(std::uint64_t slot) { return std::string(kClassName) + "_tab" + std::to_string(slot); }

void CarPlayController::loadTabDefaults() {
    const std::uint64_t defaults[kTabSlotCount] = {CarPlayTabItemHome, CarPlayTabItemArtists, CarPlayTabItemAlbums,
                                                   CarPlayTabItemFolders, CarPlayTabItemNewest};
    platform::Dictionary table;
    // The values are stored as signed integers, the form in which tabBarItemForTabIndex reads them
    // and setTabBarItem writes them.
    for (std::uint64_t slot = 0; slot < kTabSlotCount; ++slot)
        table.set(keyForTabIndex(slot), platform::Value(static_cast<std::int64_t>(defaults[slot])));
    carPlayApplicationState()->defaults().registerDefaults(table);
}

std::uint64_t CarPlayController::tabBarItemForTabIndex(std::uint64_t slot) const {
    if (slot >= kTabSlotCount) return CarPlayTabItemNone;
    const std::int64_t stored = carPlayApplicationState()->defaults().integerForKey(keyForTabIndex(slot));
    // A negative number counts as None. A number above the vocabulary is passed on as it is; it
    // then has no title and no source.
    return stored < 0 ? CarPlayTabItemNone : static_cast<std::uint64_t>(stored);
}

void CarPlayController::setTabBarItem(std::uint64_t item, std::uint64_t slot) {
    if (slot >= kTabSlotCount) return;
    // The order matters: the choice is stored and the old sources are dropped before the car is
    // asked to reload, so the read that follows builds the list from the new choice. The item is
    // not checked against optionsForTabIndex here.
    carPlayApplicationState()->defaults().set(keyForTabIndex(slot), platform::Value(static_cast<std::int64_t>(item)));
    dropContentSources();
    manager_.reloadData();
}

std::vector<std::string> CarPlayController::titlesForConfiguredTabs() const {
    std::vector<std::string> titles;
    for (std::uint64_t slot = 0; slot < kTabSlotCount; ++slot) {
        // This lists slots, not shown tabs: a slot set to None adds the title "None", and an item
        // held by two slots appears twice, while contentSources skips both.
        std::string title = titleForTabBarItem(tabBarItemForTabIndex(slot));
        if (!title.empty()) titles.push_back(std::move(title));
    }
    return titles;
}

CarPlayContentSource::Ptr CarPlayController::contentSourceForItem(std::uint64_t item) {
    CarPlayContentSource::Ptr source;
    switch (item) {
        case CarPlayTabItemPlaySomething: source = Factory::playSomethingContentSource(); break;
        case CarPlayTabItemPlaylists: source = Factory::playlistsContentSource(); break;
        case CarPlayTabItemAlbums: source = Factory::albumsContentSource(); break;
        case CarPlayTabItemAlbumLists: source = Factory::albumListsContentSource(); break;
        case CarPlayTabItemArtists: source = Factory::artistsContentSource(); break;
        case CarPlayTabItemFolders: source = Factory::foldersContentSource(); break;
        case CarPlayTabItemNewest: source = Factory::recentlyAddedContentSource(); break;
        case CarPlayTabItemFrequent: source = Factory::frequentlyPlayedAlbumsContentSource(); break;
        case CarPlayTabItemRecent: source = Factory::recentlyPlayedAlbumsContentSource(); break;
        case CarPlayTabItemRadio: source = Factory::radioStationsContentSource(); break;
        case CarPlayTabItemBookmarks: source = Factory::bookmarksContentSource(); break;
        case CarPlayTabItemPodcasts: source = Factory::podcastsContentSource(); break;
        case CarPlayTabItemAudiobooks: source = Factory::audiobooksContentSource(); break;
        case CarPlayTabItemMore: source = Factory::moreLikeThisContentSource(); break;
        case CarPlayTabItemHome: source = Factory::homeContentSource(); break;
        case CarPlayTabItemControls: source = Factory::tonaricControlsContentSource(); break;
        default: break;
    }
    // shared_from_this needs a controller already owned by a shared_ptr, so no source can be built
    // from the constructor.
    if (source) source->setCarPlayController(shared_from_this());
    return source;
}

// The list is built once and kept until it is dropped, and the returned reference is good only
// until then. An index in it is not a slot number: slots holding Home, Artists, Home, None and
// Newest give three sources, with Newest from slot 4 at index 2.
const std::vector<CarPlayContentSource::Ptr>& CarPlayController::contentSources() {
    if (contentSources_) return *contentSources_;
    std::vector<CarPlayContentSource::Ptr> sources;
    std::set<std::uint64_t> met;
    for (std::uint64_t slot = 0; slot < kTabSlotCount; ++slot) {
        const std::uint64_t item = tabBarItemForTabIndex(slot);
        // An item already met in an earlier slot is skipped, so the first slot holding it decides
        // its place.
        if (!met.insert(item).second) continue;
        if (auto source = contentSourceForItem(item)) sources.push_back(std::move(source));
    }
    // When no slot yields a source, a fixed set stands in so the car does not get an empty tab
    // row. It differs from the registered defaults in its last entry, Playlists instead of Newest.
    if (sources.empty())
        for (std::uint64_t item : {CarPlayTabItemHome, CarPlayTabItemArtists, CarPlayTabItemAlbums, CarPlayTabItemFolders,
                                   CarPlayTabItemPlaylists})
            if (auto source = contentSourceForItem(item)) sources.push_back(std::move(source));
    contentSources_ = std::move(sources);
    return *contentSources_;
}

}  // namespace tonaric
