/*
 * Decides which rows an options page shows and in what order, and how tall the page may grow.
 * optionsMenuRows picks a builder by page type; the builders append kinds to one list, using the
 * subject (the presented item, its resolved target and its container) and the facts about server,
 * user and settings. While the playing-track and browse-item rows are built, addParentsOf also
 * records the artist, album, folder and podcast it finds, and later row decisions read them. Order
 * matters both for display and because of those reads.
 */
#include "ViewControllers/OptionsMenu/OptionsMenuRows.h"

#include <algorithm>

#include "platform/foundation/Text.h"

namespace tonaric {

namespace {

using Rows = std::vector<ContextMenuCellType>;

// Maps a null entity to the "none" type, so builders can compare types without testing pointers
// first.
std::int32_t typeOf(const AudioEntity::Ptr& e) { return e ? e->type() : AudioEntityTypeNone; }

// The one parent that every child has, compared by identity; none when they differ or there
// are no children.
AudioEntity::Ptr sharedParentOfChildren(const AudioEntity::Ptr& entity, AudioEntity::Ptr (AudioEntity::*parent)() const) {
    AudioEntity::Ptr shared;
    // Tells "no child seen yet" apart from "the first child has no parent". Without it, a first
    // child with no parent followed by one in folder A would wrongly yield A.
    bool first = true;
    for (const auto& child : entity->children()) {
        // A null child counts as a child without a parent, so it prevents a shared result as soon
        // as another child has one.
        auto p = child ? ((*child).*parent)() : nullptr;
        if (first) {
            shared = p;
            first = false;
        } else if (p != shared) {
            return nullptr;
        }
    }
    return shared;
}

// Finds the folder for the "Show folder" row. An album has to rely on its children agreeing on one
// folder, and a folder without a parent falls back to the media root folder, unless the user is
// already there.
AudioEntity::Ptr findParentFolder(const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container,
                                  const OptionsMenuFacts& facts) {
    // A folder that equals the container gives none, as the row would lead to where the user
    // already is. The search ends here and does not go on to the fallbacks below.
    if (auto folder = entity->parentFolder()) return folder == container ? nullptr : folder;
    if (entity->type() == AudioEntityTypeAlbum) return sharedParentOfChildren(entity, &AudioEntity::parentFolder);
    if (entity->type() == AudioEntityTypeFolder && facts.mediaRootFolder && container != facts.mediaRootFolder)
        return facts.mediaRootFolder;
    return nullptr;
}

// Builds the page for an item picked in a list. Genres, episodes the server still has to act on
// and an empty play queue each get a short list and return early; everything else runs through the
// tests below, whose order is the order on screen.
void addBrowseItemRows(const OptionsMenuSubject& s, const OptionsMenuFacts& facts, OptionsMenuParents& parents, Rows& rows) {
    const auto T = typeOf(s.presented);
    const auto C = typeOf(s.container);
    if (T == AudioEntityTypeGenre) {
        rows.push_back(ContextMenuCellShuffle);
        if (shouldShowStarUnstarItem(s.presented, s.resolved, facts.starringMode)) rows.push_back(ContextMenuCellStar);
        return;
    }
    // Such an episode gets the server download row and nothing more. A user without the podcast
    // role gets no rows at all.
    if (T == AudioEntityTypePodcastEpisode && s.presented->serverSideActionNeededValue()) {
        if (facts.podcastRole) rows.push_back(ContextMenuCellDownloadEpisodeOnServer);
        return;
    }
    const bool playQueue = T == AudioEntityTypePlayQueue;
    if (playQueue && facts.playQueueEmpty) {
        rows.push_back(ContextMenuCellPlaySomethingForMe);
        return;
    }
    const bool insidePlayQueue = C == AudioEntityTypePlayQueue;
    const bool trackContainer = s.presented && s.presented->isTrackContainer();
    // The play rows are left out for the play queue and for items inside it.
    if (!playQueue && !insidePlayQueue) {
        rows.push_back(ContextMenuCellPlay);
        if (trackContainer) rows.push_back(ContextMenuCellShuffle);
    }
    // A range test on type numbers: everything from podcast to radio station, both included, is
    // kept out of playlists. A new type numbered between the two would lose these rows as well.
    if (T < AudioEntityTypePodcast || T > AudioEntityTypeRadioStation) {
        if (T == AudioEntityTypeArtist && !insidePlayQueue) {
            if (facts.similarSongs) rows.push_back(ContextMenuCellArtistRadio);
            if (facts.topSongs) rows.push_back(ContextMenuCellTopSongs);
        }
        rows.push_back(ContextMenuCellAddToPlaylist);
        if (s.container && s.container->isOwnedPlaylist()) rows.push_back(ContextMenuCellAskRemoveFromPlaylist);
    }
    if (shouldShowStarUnstarItem(s.presented, s.resolved, facts.starringMode)) rows.push_back(ContextMenuCellStar);
    if (trackContainer && (playQueue || s.presented->isPlayingValue() || s.presented->parentPlayQueue()))
        rows.push_back(ContextMenuCellShowPlayingItem);
    // Also fills parents, not just rows, so the "Show" rows and the containers they need come from
    // the same lookup.
    if (s.resolved) addParentsOf(s.resolved, rows, s.container, facts, parents);
    if (s.resolved && !s.resolved->isRadioStation()) rows.push_back(ContextMenuCellCacheState);
    if (s.presented && s.presented->isOwnedPlaylist()) {
        // Editing is not offered in the list of playlists or offline, whereas renaming and
        // deleting stay available in both.
        if (s.container != facts.mediaPlaylistContainer && !facts.offlineMode) rows.push_back(ContextMenuCellEditPlaylist);
        rows.push_back(ContextMenuCellRenamePlaylist);
        rows.push_back(ContextMenuCellAskDeletePlaylist);
    }
    if (T == AudioEntityTypeRadioStation && !insidePlayQueue) {
        // Managing shared stations takes both server support and the admin role. A local station
        // then gets share and delete, and without the right just delete. A station that is not
        // local gets delete with the right and neither row without it.
        const bool manage = facts.internetRadioAPI && facts.adminRole;
        const bool local = s.presented->isLocalRadioStation();
        if (local && manage) rows.push_back(ContextMenuCellShareRadioStation);
        if (local || manage) rows.push_back(ContextMenuCellAskDeleteRadioStation);
    }
    // The chain gives each type its closing rows. The empty folder branch is there to keep folders
    // from reaching the last branch, which adds the "About" row.
    if (playQueue) {
        rows.push_back(ContextMenuCellEditPlaylist);
        rows.push_back(ContextMenuCellAskClearQueue);
    } else if (T == AudioEntityTypeFolder) {
    } else if (T == AudioEntityTypeBookmark) {
        rows.push_back(ContextMenuCellAskDeleteBookmark);
    } else {
        rows.push_back(ContextMenuCellAbout);
    }
}

// Builds the page for the playing item. Without a resolved item the playlist, star, parent and
// bookmark rows are skipped, but the last row is added in every case.
void addPlayingTrackRows(const OptionsMenuSubject& s, const OptionsMenuFacts& facts, OptionsMenuParents& parents, Rows& rows) {
    const auto T = typeOf(s.presented);
    if (s.resolved) {
        if (T != AudioEntityTypePodcast && T != AudioEntityTypePodcastEpisode && T != AudioEntityTypeRadioStation)
            rows.push_back(ContextMenuCellAddToPlaylist);
        if (shouldShowStarUnstarItem(s.presented, s.resolved, facts.starringMode)) rows.push_back(ContextMenuCellStar);
        addParentsOf(s.resolved, rows, s.container, facts, parents);
        // A minimum of 0 switches the duration test off. With a minimum of 600, an item of 600
        // gets the bookmark row and one of 599 does not.
        if (facts.manualBookmarking &&
            (facts.manualBookmarkDurationMinimum == 0 || s.resolved->durationValue() >= facts.manualBookmarkDurationMinimum))
            rows.push_back(ContextMenuCellCreateBookmark);
    }
    // Reads the artist and album that addParentsOf stored above, so it has to stay after that
    // call.
    if (!(s.presented && s.presented->isPodcast()) && (parents.artist || parents.album))
        rows.push_back(ContextMenuCellMoreLikeThis);
    rows.push_back(ContextMenuCellPlaySomethingForMe);
}

void addMoreLikeThisRows(const OptionsMenuSubject& s, const OptionsMenuFacts& facts, Rows& rows) {
    rows.push_back(ContextMenuCellBack);
    if (!s.resolved) return;
    const auto album = s.resolved->parentAlbum();
    const auto sourceType = typeOf(facts.playlistSource);
    // Looks in the same two places as relatedArtist(), the item and then its album, so the artist
    // rows appear when that lookup can find an artist link.
    if (s.resolved->parentArtist() || (album && album->parentArtist())) {
        rows.push_back(ContextMenuCellTopSongsNext);
        rows.push_back(ContextMenuCellStarredArtistSongsNext);
        if (album) rows.push_back(ContextMenuCellStarredAlbumSongsNext);
        rows.push_back(ContextMenuCellRandomArtistSongsNext);
        rows.push_back(ContextMenuCellArtistRadioNext);
        // Left out when the playlist source is an artist; the album row below follows the same
        // rule for an album source.
        if (sourceType != AudioEntityTypeArtist) rows.push_back(ContextMenuCellArtistNext);
    }
    if (album && sourceType != AudioEntityTypeAlbum) rows.push_back(ContextMenuCellAlbumNext);
    if (!s.resolved->genreValue().empty()) rows.push_back(ContextMenuCellGenreRadioNext);
    // A year of 0 means there is no decade to work from.
    if (s.resolved->yearValue() != 0) rows.push_back(ContextMenuCellDecadeRadioNext);
}

// Serves two pages: the choice page reached from another page (firstPage is false), which starts
// with a Back row, and the resume-point page, which has nothing to go back to.
void addPlayChoiceRows(const OptionsMenuSubject& s, bool firstPage, Rows& rows) {
    if (!firstPage) rows.push_back(ContextMenuCellBack);
    rows.push_back(ContextMenuCellPlayReplacingQueue);
    if (!s.resolved) return;
    if (s.resolved->haveResumePoint()) rows.push_back(ContextMenuCellResume);
    const bool bookmark = s.presented && s.presented->isBookmark();
    // The choice page asks for an audio book; the resume-point page for any album.
    if (bookmark && (firstPage || s.resolved->isAudioBook()) && findParentAlbumForAudioEntity(s.resolved))
        rows.push_back(ContextMenuCellResumeAlbum);
    // On the resume-point page an item that is already playing is not offered for the queue. The
    // choice page has no such limit.
    if (firstPage && s.resolved->isPlayingValue()) return;
    rows.push_back(ContextMenuCellPlayNext);
    rows.push_back(ContextMenuCellQueue);
}

}  // namespace

// Tells whether the star row fits the item. The type tested is that of the resolved item, but a
// bookmark is refused before that, even if its target could be starred. Playlists, genres and
// radio stations depend on the starring mode; the first group of types does not.
bool shouldShowStarUnstarItem(const AudioEntity::Ptr& presented, const AudioEntity::Ptr& resolved, std::uint64_t starringMode) {
    if (!presented || presented->isBookmark() || !resolved) return false;
    switch (resolved->type()) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeAlbum:
        case AudioEntityTypeTrack:
        case AudioEntityTypeFolder:
        case AudioEntityTypeSymlink: return true;
        case AudioEntityTypePlaylist:
        case AudioEntityTypeGenre:
        case AudioEntityTypeRadioStation: return starringMode == 1;
        default: return false;
    }
}

// The item's own link wins. A folder without one takes the artist its children share: two tracks
// by X give X, one by X and one by Y give none.
AudioEntity::Ptr findParentArtistForAudioEntity(const AudioEntity::Ptr& entity) {
    if (!entity) return nullptr;
    if (auto artist = entity->parentArtist()) return artist;
    return entity->type() == AudioEntityTypeFolder ? sharedParentOfChildren(entity, &AudioEntity::parentArtist) : nullptr;
}

// Works like the artist lookup above, and addPlayChoiceRows also uses it to decide whether a
// bookmark can resume its album.
AudioEntity::Ptr findParentAlbumForAudioEntity(const AudioEntity::Ptr& entity) {
    if (!entity) return nullptr;
    if (auto album = entity->parentAlbum()) return album;
    return entity->type() == AudioEntityTypeFolder ? sharedParentOfChildren(entity, &AudioEntity::parentAlbum) : nullptr;
}

// Records the item's parents and adds a row for each one worth showing. All four fields are
// overwritten, so values from an earlier call do not survive. The container is where the user came
// from, and it serves to suppress rows that would lead back there.
void addParentsOf(const AudioEntity::Ptr& entity, Rows& rows, const AudioEntity::Ptr& container, const OptionsMenuFacts& facts,
                  OptionsMenuParents& parents) {
    if (!entity) return;
    // The callback is optional. It runs before any lookup, and on the children too, because the
    // shared-parent searches read the children's links.
    if (facts.resolveParents) {
        facts.resolveParents(entity);
        for (const auto& child : entity->children()) facts.resolveParents(child);
    }
    parents.artist = findParentArtistForAudioEntity(entity);
    if (parents.artist) {
        const auto own = entity->artistName();
        // Letter case is ignored, and a missing own name counts as a match: "ABBA" and "Abba" give
        // one artist row. Different names give two, one for the track's artist and one for the
        // album's.
        if (!own || platform::text::lowercased(*own) == platform::text::lowercased(parents.artist->nameValue())) {
            rows.push_back(ContextMenuCellShowArtist);
        } else {
            rows.push_back(ContextMenuCellShowTrackArtist);
            rows.push_back(ContextMenuCellShowAlbumArtist);
        }
    }
    parents.album = findParentAlbumForAudioEntity(entity);
    // The album is recorded in any case, but its row also needs an artist, because the path behind
    // it runs root, artist, album.
    if (parents.album && typeOf(container) != AudioEntityTypeAlbum && parents.artist) rows.push_back(ContextMenuCellShowAlbum);
    parents.folder = findParentFolder(entity, container, facts);
    if (parents.folder) rows.push_back(ContextMenuCellShowFolder);
    parents.podcast = entity->parentPodcast();
    // Clearing the field, and not just skipping the row, means the recorded parents never name the
    // podcast the user is already in.
    if (parents.podcast == container) parents.podcast = nullptr;
    if (parents.podcast) rows.push_back(ContextMenuCellShowPodcast);
}

// Returns the rows for a page type, or an empty list for a type without a case. Only the
// playing-track and browse-item pages write to parents; the others leave it as it was passed in.
std::vector<ContextMenuCellType> optionsMenuRows(ContextMenuType type, const OptionsMenuSubject& s,
                                                 const OptionsMenuFacts& facts, OptionsMenuParents& parents) {
    Rows rows;
    // The shape of every confirmation page: Back first, then the one action that carries the step
    // out.
    auto pair = [&rows](ContextMenuCellType second) {
        rows.push_back(ContextMenuCellBack);
        rows.push_back(second);
    };
    switch (type) {
        case ContextMenuTypePlayingTrack: addPlayingTrackRows(s, facts, parents, rows); break;
        case ContextMenuTypeBrowseItem: addBrowseItemRows(s, facts, parents, rows); break;
        case ContextMenuTypeConfirmDeletePlaylist: pair(ContextMenuCellDeletePlaylist); break;
        case ContextMenuTypeConfirmRemoveFromPlaylist: pair(ContextMenuCellRemoveFromPlaylist); break;
        case ContextMenuTypeConfirmRemoveCached: pair(ContextMenuCellRemoveCached); break;
        case ContextMenuTypeConfirmCancelDownloads: pair(ContextMenuCellCancelDownloads); break;
        case ContextMenuTypeChoosePlay: addPlayChoiceRows(s, false, rows); break;
        case ContextMenuTypeChooseShuffle:
            rows = {ContextMenuCellBack, ContextMenuCellShuffleReplacingQueue, ContextMenuCellQueue};
            break;
        case ContextMenuTypeConfirmClearQueue: pair(ContextMenuCellClearQueue); break;
        case ContextMenuTypeChooseResumePoint: addPlayChoiceRows(s, true, rows); break;
        case ContextMenuTypeConfirmDeleteBookmark: pair(ContextMenuCellDeleteBookmark); break;
        case ContextMenuTypeMoreLikeThis: addMoreLikeThisRows(s, facts, rows); break;
        case ContextMenuTypeConfirmDeleteRadioStation: pair(ContextMenuCellDeleteRadioStation); break;
        case ContextMenuTypePlaySomethingForMe: {
            rows.push_back(ContextMenuCellBack);
            // 78 - 59 + 1 = 20 slots. Three quick actions give rows 59, 60 and 61; with 25 the
            // list stops at 78, because a higher number would fall outside the range handleAction
            // accepts.
            const std::size_t slots = ContextMenuCellLastQuickAction - ContextMenuCellFirstQuickAction + 1;
            for (std::size_t i = 0; i < std::min(slots, facts.quickActionOrder.size()); ++i)
                rows.push_back(ContextMenuCellFirstQuickAction + i);
            break;
        }
        default: break;
    }
    return rows;
}

// A fixed list for a station that is not tied to a library item, so no subject or facts are
// needed.
std::vector<ContextMenuCellType> optionsMenuRowsForRadioStation() {
    return {ContextMenuCellPlayReplacingQueue, ContextMenuCellPlayNext, ContextMenuCellQueue, ContextMenuCellKeepDirectoryStation};
}

// Limits the page to about 80 percent of the screen and shows whole rows only, plus a fixed 88.
// With a screen of 800 and rows of 50, (640 - 88) / 50 = 11.04 lets 11 rows fit: 15 rows give 11 *
// 50 + 88 = 638, and 5 rows give 338. The row height must be above zero, as it is the divisor.
double optionsMenuHeight(std::size_t rowCount, double screenHeight, double rowHeight) {
    const long fitting = static_cast<long>((screenHeight * 0.8 - 88) / rowHeight);
    // On a very low screen the number that fit can be negative. It is raised to 0, so the height
    // does not drop below 88.
    const long rows = std::min<long>(std::max<long>(fitting, 0), static_cast<long>(rowCount));
    return static_cast<double>(rows) * rowHeight + 88;
}

}  // namespace tonaric
