#pragma once
// Which rows an options page lists, in which order: the item menu of a browse list (type 1),
// the playing track's menu (type 0), the confirmation and choice pages (2 to 13) and the menu
// of a station of the public directory. The rules read the application through
// `OptionsMenuFacts` (the page fills them from the application state, tests as they need),
// and they find the item's parents, which also decide where the "Show ..." rows lead.
//
// Threads: main thread (the rules read library items).

#include <cstdint>
#include <functional>
#include <vector>

#include "Model/objects/AudioEntity.h"
#include "ViewControllers/ContextMenu/SheetPages.h"
#include "ViewControllers/OptionsMenu/ContextMenuCellType.h"

namespace tonaric {

enum ContextMenuTypeValue : ContextMenuType {
    ContextMenuTypePlayingTrack = 0,
    ContextMenuTypeBrowseItem = 1,
    ContextMenuTypeConfirmDeletePlaylist = 2,
    ContextMenuTypeConfirmRemoveFromPlaylist = 3,
    ContextMenuTypeConfirmRemoveCached = 4,
    ContextMenuTypeConfirmCancelDownloads = 5,
    ContextMenuTypeChoosePlay = 6,
    ContextMenuTypeChooseShuffle = 7,
    ContextMenuTypeConfirmClearQueue = 8,
    ContextMenuTypeChooseResumePoint = 9,
    ContextMenuTypeConfirmDeleteBookmark = 10,
    ContextMenuTypeMoreLikeThis = 11,
    ContextMenuTypeConfirmDeleteRadioStation = 12,
    ContextMenuTypePlaySomethingForMe = 13,
};

// What the rules ask of the application.
struct OptionsMenuFacts {
    // The server's capabilities and the user's roles.
    bool similarSongs = false, topSongs = false, internetRadioAPI = false;
    bool podcastRole = false, adminRole = false;
    // The tweaks: 1 lets playlists, genres and stations be starred; the manual bookmark row.
    std::uint64_t starringMode = 0;
    bool manualBookmarking = false;
    std::int64_t manualBookmarkDurationMinimum = 600;
    bool offlineMode = false;
    // The player's list: whether it is empty and what it was made from.
    bool playQueueEmpty = true;
    AudioEntity::Ptr playlistSource;
    AudioEntity::Ptr mediaPlaylistContainer, mediaRootFolder;
    std::vector<std::uint64_t> quickActionOrder;
    // -[AudioEntityRepository resolveParentObjectsForAudioEntity:] (may be empty).
    std::function<void(const AudioEntity::Ptr&)> resolveParents;
};

struct OptionsMenuParents {
    AudioEntity::Ptr artist, album, folder, podcast;
};

struct OptionsMenuSubject {
    AudioEntity::Ptr presented, resolved, container;
};

// The row list of an item menu or a confirmation page; fills `parents` as found.
std::vector<ContextMenuCellType> optionsMenuRows(ContextMenuType type, const OptionsMenuSubject& subject,
                                                 const OptionsMenuFacts& facts, OptionsMenuParents& parents);
// A directory station's menu, whatever the type.
std::vector<ContextMenuCellType> optionsMenuRowsForRadioStation();

// The parts of the rules the pages also call.
bool shouldShowStarUnstarItem(const AudioEntity::Ptr& presented, const AudioEntity::Ptr& resolved, std::uint64_t starringMode);
AudioEntity::Ptr findParentArtistForAudioEntity(const AudioEntity::Ptr& entity);
AudioEntity::Ptr findParentAlbumForAudioEntity(const AudioEntity::Ptr& entity);
void addParentsOf(const AudioEntity::Ptr& entity, std::vector<ContextMenuCellType>& rows, const AudioEntity::Ptr& container,
                  const OptionsMenuFacts& facts, OptionsMenuParents& parents);

// Rows visible on a screen of that height: min(rows, (H * 0.8 - 88) / row height); the page is
// that many rows (44 points at the default text size) under an 88-point header.
double optionsMenuHeight(std::size_t rowCount, double screenHeight, double rowHeight = 44);

}  // namespace tonaric
