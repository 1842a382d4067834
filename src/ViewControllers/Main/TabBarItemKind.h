#pragma once
// The kinds a tab of the main tab bar can show: stored as plain integers in the user defaults
// (the tab settings offer them), so the numbers never change.
//
// Threads: any (pure functions).

#include <cstdint>
#include <string>
#include <vector>

namespace tonaric {

enum TabBarItemKind : std::uint64_t {
    TabBarItemNone = 0,
    TabBarItemSongs = 1,
    TabBarItemAlbums = 2,
    TabBarItemArtists = 3,
    TabBarItemFolders = 4,
    TabBarItemPlaylists = 5,
    TabBarItemFavourites = 6,
    TabBarItemGenres = 7,
    TabBarItemBookmarks = 8,
    TabBarItemPodcasts = 9,
    TabBarItemAudiobooks = 10,
    TabBarItemRecentlyAddedAlbums = 11,
    TabBarItemRadio = 12,
    TabBarItemSearch = 13,
    TabBarItemPlayer = 14,
    TabBarItemQueue = 15,
    TabBarItemMusic = 16,
    TabBarItemHome = 17,
    TabBarItemQuickStart = 18,
    TabBarItemFrequentAlbums = 19,
};

// The kind's title in the tab settings and the feedback mail; "" past the last kind.
std::string titleForTabBarItem(std::uint64_t kind);
// What a slot offers, in the order the tab settings list it: Music only in slot 0, Home only
// in slot 4, the list kinds in slots 1 to 3, nothing elsewhere.
std::vector<std::uint64_t> optionsForTabIndex(std::uint64_t slot);

}  // namespace tonaric
