/*
 * Answers two lookups from constant tables: the title of a kind and the choices of a slot.
 */
#include "ViewControllers/Main/TabBarItemKind.h"

#include <array>

namespace tonaric {

std::string titleForTabBarItem(std::uint64_t kind) {
    // Indexed by the kind's number, so the order must match the enum: 11 gives "Recently added
    // albums".
    static constexpr std::array<const char*, 20> kTitles{
        "None",    "Songs",     "Albums", "Artists", "Folders",    "Playlists",             "Favourites",
        "Genres",  "Bookmarks", "Podcasts", "Audiobooks", "Recently added albums", "Radio", "Search",
        "Player",  "Queue",     "Music",  "Tonaric", "QuickStart", "Frequently played albums"};
    return kind < kTitles.size() ? kTitles[kind] : "";
}

std::vector<std::uint64_t> optionsForTabIndex(std::uint64_t slot) {
    if (slot == 0) return {TabBarItemMusic};
    if (slot == 4) return {TabBarItemHome};
    // In listing order, not numeric order: 19 follows 11, and 12 comes last.
    if (slot >= 1 && slot <= 3) return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 19, 13, 14, 15, 12};
    return {};
}

}  // namespace tonaric
