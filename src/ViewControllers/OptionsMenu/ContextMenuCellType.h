#pragma once
// The row vocabulary of the options menus: every row kind (0 to 78) with the text, the image
// name and the disclosure mark it renders with. A kind is a row's tag, an element of a page's
// row list and what the page reports as picked. The texts of the resume row and of the cache
// rows depend on the item and on its cache counts, so they are functions of both.
//
// Threads: main thread (the texts read library items).

#include <cstdint>
#include <string>
#include <vector>

namespace tonaric {

class AudioEntity;
class CacheStatus;

using ContextMenuCellType = std::uint64_t;

enum ContextMenuCellKind : ContextMenuCellType {
    ContextMenuCellPlay = 0,
    ContextMenuCellResume = 1,
    ContextMenuCellResumeAlbum = 2,
    ContextMenuCellShuffle = 3,
    ContextMenuCellQueue = 4,
    ContextMenuCellPlayNext = 5,
    ContextMenuCellMoreLikeThis = 6,
    ContextMenuCellTopSongsNext = 7,
    ContextMenuCellArtistRadioNext = 8,
    ContextMenuCellDecadeRadioNext = 9,
    ContextMenuCellAlbumNext = 10,
    ContextMenuCellArtistNext = 11,
    ContextMenuCellRandomArtistSongsNext = 12,
    ContextMenuCellGenreRadioNext = 13,
    ContextMenuCellStarredArtistSongsNext = 14,
    ContextMenuCellStarredAlbumSongsNext = 15,
    ContextMenuCellCacheState = 16,
    ContextMenuCellFetchRemaining = 17,
    ContextMenuCellAskRemoveCached = 18,
    ContextMenuCellAskCancelDownloads = 19,
    ContextMenuCellShowPlayingItem = 20,
    ContextMenuCellShowArtist = 21,
    ContextMenuCellShowAlbumArtist = 22,
    ContextMenuCellShowTrackArtist = 23,
    ContextMenuCellShowAlbum = 24,
    ContextMenuCellShowFolder = 25,
    ContextMenuCellShowPodcast = 26,
    ContextMenuCellAddToPlaylist = 27,
    ContextMenuCellNewPlaylist = 28,
    ContextMenuCellExistingPlaylist = 29,
    ContextMenuCellRenamePlaylist = 30,
    ContextMenuCellEditPlaylist = 31,
    ContextMenuCellAskDeletePlaylist = 32,
    ContextMenuCellAskRemoveFromPlaylist = 33,
    ContextMenuCellAskClearQueue = 34,
    ContextMenuCellRemoveFromPlayQueue = 35,
    ContextMenuCellDeletePlaylist = 36,
    ContextMenuCellRemoveFromPlaylist = 37,
    ContextMenuCellRemoveCached = 38,
    ContextMenuCellCancelDownloads = 39,
    ContextMenuCellClearQueue = 40,
    ContextMenuCellPlayReplacingQueue = 41,
    ContextMenuCellShuffleReplacingQueue = 42,
    ContextMenuCellBack = 43,
    ContextMenuCellNone = 44,
    ContextMenuCellStar = 45,
    ContextMenuCellArtistRadio = 46,
    ContextMenuCellDecadeRadio = 47,
    ContextMenuCellTopSongs = 48,
    ContextMenuCellPlaySomethingForMe = 49,
    ContextMenuCellAbout = 50,
    ContextMenuCellAskDeleteBookmark = 51,
    ContextMenuCellDeleteBookmark = 52,
    ContextMenuCellCreateBookmark = 53,
    ContextMenuCellShareRadioStation = 54,
    ContextMenuCellAskDeleteRadioStation = 55,
    ContextMenuCellDeleteRadioStation = 56,
    ContextMenuCellKeepDirectoryStation = 57,
    ContextMenuCellDownloadEpisodeOnServer = 58,
    ContextMenuCellFirstQuickAction = 59,
    ContextMenuCellLastQuickAction = 78,
};

struct ContextMenuRowContent {
    std::string text;
    std::string imageName;  // empty: no image
    bool disclosure = false;
    bool operator==(const ContextMenuRowContent&) const = default;
};

// What a row may be rendered with besides its kind.
struct ContextMenuRowContext {
    // The item the menu is about, resolved (a bookmark's target, a symlink's).
    const AudioEntity* resolvedEntity = nullptr;
    // The cache rows' counts; without one they read 0.
    const CacheStatus* cacheStatus = nullptr;
    // Row 29's playlist.
    const AudioEntity* playlist = nullptr;
    // The quick actions in the user's order, for rows 59 to 78.
    std::vector<std::uint64_t> quickActionOrder;
};

ContextMenuRowContent contextMenuRowContent(ContextMenuCellType kind, const ContextMenuRowContext& context);

// "Resume track 3", "Resume chapter 2", "Resume episode 5", "Resume at 1:02:05", "Resume at 0:59".
std::string contextMenuResumeText(const AudioEntity& resolvedEntity);
// Row 16: the text by the status's value and whether the row leads to the caching page.
ContextMenuRowContent contextMenuCacheStateContent(const AudioEntity* resolvedEntity, const CacheStatus* status);

}  // namespace tonaric
