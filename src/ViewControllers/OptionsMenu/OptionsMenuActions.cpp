// What each row of an options page does when it is chosen: the service it calls, the page it
// pushes, the toast it shows, and whether the dispatcher then closes the page. The rows whose
// work the presenter does (show the playing item, edit, the three radios) only report back.
#include <algorithm>

#include "Application/ApplicationState.h"
#include "DeepLinks/QuickActionsManager.h"
#include "Model/repository/AudioEntityRepository.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"

namespace tonaric {

namespace ui = platform::ui;

// Runs the chosen row and returns whether the dispatcher should close the page. Rows that push a
// page or perform a segue return false, because closing would take the new page away with the old
// one. The "Show" rows return true even when a parent is missing: the browse path is then not
// opened and the card just closes. The resolved item is read once at the top, while cases that
// need the item as it was presented, a bookmark for instance, ask for presentedEntity() instead.
bool AudioEntityOptionsMenuViewController::handleAction(ContextMenuCellType kind) {
    auto resolved = resolvedEntity();
    switch (kind) {
        case ContextMenuCellPlay: return handlePlayConfirmation();
        case ContextMenuCellResume: return handlePlayFromResumePoint();
        case ContextMenuCellResumeAlbum: return handlePlayContainerResumingEntity();
        case ContextMenuCellShuffle: pushPage(ContextMenuTypeChooseShuffle, resolved, containerContext()); return false;
        case ContextMenuCellQueue: return handleEnqueueAction(false);
        case ContextMenuCellPlayNext: return handleEnqueueAction(true);
        case ContextMenuCellMoreLikeThis: pushPage(ContextMenuTypeMoreLikeThis, presentedEntity(), containerContext()); return false;
        case ContextMenuCellTopSongsNext:
        case ContextMenuCellArtistRadioNext:
        case ContextMenuCellDecadeRadioNext:
        case ContextMenuCellAlbumNext:
        case ContextMenuCellArtistNext:
        case ContextMenuCellRandomArtistSongsNext:
        case ContextMenuCellGenreRadioNext:
        case ContextMenuCellStarredArtistSongsNext:
        case ContextMenuCellStarredAlbumSongsNext: return handleRelatedMusicNext(kind);
        case ContextMenuCellCacheState: return handleCacheAction();
        case ContextMenuCellFetchRemaining:
            downloadAudioEntity(resolved);
            showAckWithMessage("Downloading");
            return false;
        case ContextMenuCellAskRemoveCached:
            // The final true hands this page's cache status to the confirmation page, since the
            // texts of cache rows are built from its counts and would read 0 without it.
            pushPage(ContextMenuTypeConfirmRemoveCached, presentedEntity(), containerContext(), true);
            return false;
        case ContextMenuCellAskCancelDownloads:
            pushPage(ContextMenuTypeConfirmCancelDownloads, presentedEntity(), containerContext(), true);
            return false;
        case ContextMenuCellShowArtist:
        case ContextMenuCellShowAlbumArtist: {
            auto state = applicationState();
            // A path needs both ends, so the parent and the application state are tested before
            // either is used. The media root itself may still be null here, and openBrowsePath
            // then refuses the whole path.
            if (parents().artist && state) openBrowsePath({state->mediaRoot(), parents().artist}, false);
            return true;
        }
        case ContextMenuCellShowTrackArtist: return handleShowArtistByName();
        case ContextMenuCellShowAlbum: {
            auto state = applicationState();
            // The album is reached through its artist, so both parents must be known. This matches
            // addParentsOf, which offers the album row only when it also found an artist.
            if (parents().album && parents().artist && state)
                openBrowsePath({state->mediaRoot(), parents().artist, parents().album}, false);
            return true;
        }
        case ContextMenuCellShowFolder:
            if (parents().folder) openBrowsePath(browsePathForFolder(parents().folder), false);
            return true;
        case ContextMenuCellShowPodcast: {
            auto state = applicationState();
            if (parents().podcast && state) openBrowsePath({state->podcastsRoot(), parents().podcast}, false);
            return true;
        }
        case ContextMenuCellAddToPlaylist: return performPageSegue(kAddToPlaylistSegue);
        case ContextMenuCellRenamePlaylist: return performPageSegue(kEditPlaylistSegue);
        case ContextMenuCellAskDeletePlaylist:
            pushPage(ContextMenuTypeConfirmDeletePlaylist, resolved, containerContext());
            return false;
        case ContextMenuCellAskRemoveFromPlaylist:
            pushPage(ContextMenuTypeConfirmRemoveFromPlaylist, presentedEntity(), containerContext());
            return false;
        case ContextMenuCellAskClearQueue:
            pushPage(ContextMenuTypeConfirmClearQueue, presentedEntity(), containerContext());
            return false;
        case ContextMenuCellDeletePlaylist: handleDeletePlaylist(resolved); return false;
        case ContextMenuCellRemoveFromPlaylist: handleRemoveTrack(resolved, containerContext()); return true;
        case ContextMenuCellRemoveCached:
            uncacheAudioEntity(resolved);
            showAckWithMessage("Removed from cache");
            return false;
        case ContextMenuCellCancelDownloads:
            cancelDownloadAudioEntity(resolved);
            showAckWithMessage("Download cancelled");
            return false;
        case ContextMenuCellClearQueue: handleClearPlayQueue(); return true;
        case ContextMenuCellPlayReplacingQueue: return handlePlayWithShuffle(false);
        case ContextMenuCellShuffleReplacingQueue: return handlePlayWithShuffle(true);
        case ContextMenuCellStar: return handleStarUnstar();
        case ContextMenuCellArtistRadio: showAckWithMessage("Starting Artist Radio"); return false;
        case ContextMenuCellDecadeRadio: showAckWithMessage("Starting Decade Radio"); return false;
        case ContextMenuCellTopSongs: showAckWithMessage("Starting Top Songs"); return false;
        case ContextMenuCellPlaySomethingForMe:
            pushPage(ContextMenuTypePlaySomethingForMe, presentedEntity(), containerContext());
            return false;
        case ContextMenuCellAbout:
            // On the playing-track page this row opens no path and only closes the card.
            if (contextMenuType() != ContextMenuTypePlayingTrack) openBrowsePath(browsePathForPresentedEntity(), true);
            return true;
        case ContextMenuCellAskDeleteBookmark:
            pushPage(ContextMenuTypeConfirmDeleteBookmark, presentedEntity(), containerContext());
            return false;
        case ContextMenuCellDeleteBookmark: handleDeleteBookmark(presentedEntity()); return true;
        case ContextMenuCellCreateBookmark: handleCreateBookmark(presentedEntity()); return true;
        case ContextMenuCellShareRadioStation: handleShareRadioStation(resolved); return true;
        case ContextMenuCellAskDeleteRadioStation:
            pushPage(ContextMenuTypeConfirmDeleteRadioStation, presentedEntity(), containerContext());
            return false;
        case ContextMenuCellDeleteRadioStation: handleDeleteRadioStation(resolved); return true;
        case ContextMenuCellKeepDirectoryStation:
            // The station is dereferenced, so it is tested first. Without one the row has no
            // effect beyond closing the page.
            if (radioStation()) handleAddRadioStation(*radioStation());
            return true;
        case ContextMenuCellDownloadEpisodeOnServer:
            if (auto state = applicationState()) state->downloadPodcastEpisode(presentedEntity());
            return true;
        default: break;
    }
    // Quick actions share one range instead of having a case each, and both ends belong to it: 59
    // is the first slot and 78 the last. The lower bound also keeps the subtraction in
    // handleQuickActionItem from wrapping, as kinds are unsigned.
    if (kind >= ContextMenuCellFirstQuickAction && kind <= ContextMenuCellLastQuickAction) return handleQuickActionItem(kind);
    // 20, 28, 29, 31, 35, 43, 44: nothing here (the presenter or the dispatcher acts).
    return true;
}

// Creates another instance of this same class from the storyboard and shows it on the navigation
// stack. The result is null, and nothing is pushed, when the storyboard or the navigation
// controller is absent or the scene turns out to be of another class. The callers in handleAction
// ignore the result, so in that case the current page simply stays.
std::shared_ptr<AudioEntityOptionsMenuViewController> AudioEntityOptionsMenuViewController::pushPage(
    ContextMenuType type, const AudioEntity::Ptr& entity, const AudioEntity::Ptr& container, bool handOverCacheStatus) {
    auto board = storyboard();
    auto navigation = navigationController();
    auto page = board ? std::dynamic_pointer_cast<AudioEntityOptionsMenuViewController>(board->instantiate(kSceneIdentifier)) : nullptr;
    if (!page || !navigation) return nullptr;
    // Type, item and cache status are set before the push, so the page already knows what it is
    // about when it comes on screen.
    page->configureForAudioEntity(entity, container, type);
    if (handOverCacheStatus) page->setCacheStatus(cacheStatus_);
    navigation->pushViewController(page, true);
    return page;
}

// Performs a segue and shows the error's description if it fails. The result is false in both
// cases, which keeps the card open for the new page or for the message. The destination gets its
// data in prepareForSegue, not here.
bool AudioEntityOptionsMenuViewController::performPageSegue(const char* identifier) {
    if (auto error = performSegue(identifier, this)) showErrorWithMessage(error->description());
    return false;
}

// ---- play and queue

bool AudioEntityOptionsMenuViewController::handlePlayConfirmation() {
    // Plays nothing yet. The choice page pushed here carries the rows that replace the queue,
    // resume, play next or enqueue.
    pushPage(ContextMenuTypeChoosePlay, presentedEntity(), containerContext());
    return false;
}

bool AudioEntityOptionsMenuViewController::handlePlayFromResumePoint() {
    auto resolved = resolvedEntity();
    // Starts at the position stored on the resolved item, so a bookmark uses its target's
    // position. An unresolved item gives 0 instead of a null dereference.
    playAudioEntity(resolved, false, resolved ? static_cast<double>(resolved->playbackPositionValue()) : 0);
    showAckWithMessage("Playing...");
    return false;
}

bool AudioEntityOptionsMenuViewController::handlePlayContainerResumingEntity() {
    auto resolved = resolvedEntity();
    // Passes the album along with the item and its position, which is what sets this row apart
    // from the plain resume row: there the item is played by itself.
    resumeAudioEntity(resolved, resolved ? static_cast<double>(resolved->playbackPositionValue()) : 0, parents().album, false);
    showAckWithMessage("Playing...");
    return false;
}

// Adds to the queue, either right after the current item (next is true) or by the plain enqueue
// call. A page that holds a radio station uses that station and does not look at the library item
// at all. Both ways end in the same toast.
bool AudioEntityOptionsMenuViewController::handleEnqueueAction(bool next) {
    if (radioStation()) {
        if (next)
            queueNextRadioStation(*radioStation());
        else
            queueRadioStation(*radioStation());
    } else if (next) {
        queueNextAudioEntity(resolvedEntity());
    } else {
        queueAudioEntity(resolvedEntity());
    }
    showAckWithMessage("Added to playqueue");
    return false;
}

// Shared by the two rows that replace the queue. The shuffle flag matters only for library items;
// a radio station is played the same way with either value.
bool AudioEntityOptionsMenuViewController::handlePlayWithShuffle(bool shuffle) {
    if (radioStation())
        playRadioStation(*radioStation());
    else
        playAudioEntity(resolvedEntity(), shuffle, -1.0);
    showAckWithMessage("Playing...");
    return false;
}

// Finds the artist to base related music on, trying the item's own link first, then its album's.
// If both are missing it returns the item itself, which is right when the item is an artist but
// can also hand back a track or a folder. Callers must therefore check the type of the result.
AudioEntity::Ptr AudioEntityOptionsMenuViewController::relatedArtist() const {
    auto resolved = resolvedEntity();
    if (!resolved) return nullptr;
    if (auto artist = resolved->parentArtist()) return artist;
    if (auto album = resolved->parentAlbum())
        if (auto artist = album->parentArtist()) return artist;
    return resolved;
}

// Queues music related to the item through the service that fits the row. Each case assigns target
// inside the argument of the service call, so target is set exactly when a call was made, and the
// toast at the end depends on it. The results of the calls are discarded, so the toast tells that
// songs were requested, not that some were found.
bool AudioEntityOptionsMenuViewController::handleRelatedMusicNext(ContextMenuCellType kind) {
    auto state = applicationState();
    auto resolved = resolvedEntity();
    if (!state || !resolved) return true;
    // Without a suitable artist, album or genre nothing is queued and the card just closes.
    auto artist = relatedArtist();
    // Drops the fallback of relatedArtist() when it is no artist. A track with neither an artist
    // nor an album link, for example, would otherwise be passed to the artist services.
    if (artist && artist->type() != AudioEntityTypeArtist) artist = nullptr;
    AudioEntity::Ptr target;
    const char* message = "Queuing songs";
    switch (kind) {
        case ContextMenuCellTopSongsNext:
            if (artist) (void)state->playTopSongsFromArtistNext(target = artist);
            break;
        case ContextMenuCellArtistRadioNext:
            if (artist) (void)state->playArtistRadioNext(target = artist);
            break;
        // Needs no parent lookup: the resolved item itself is the seed, whatever its type.
        case ContextMenuCellDecadeRadioNext: (void)state->playDecadeRadioNext(target = resolved); break;
        case ContextMenuCellAlbumNext: {
            // An item without an album link stands in for its own album, which makes the row work
            // for an album itself. The type check then stops other items, such as a lone track.
            auto album = resolved->parentAlbum() ? resolved->parentAlbum() : resolved;
            if (album->type() == AudioEntityTypeAlbum) (void)state->playAudioEntityNext(target = album);
            break;
        }
        case ContextMenuCellArtistNext:
            if (artist) (void)state->playAudioEntityNext(target = artist);
            break;
        case ContextMenuCellRandomArtistSongsNext:
            if (artist) (void)state->playRandomSongsFromAudioEntityNext(target = artist);
            break;
        case ContextMenuCellGenreRadioNext: {
            std::optional<std::string> name = resolved->genre();
            // The item's own genre comes first, and the album's is used when the own one is
            // missing or empty. A track with an empty genre on an album tagged "Jazz" is therefore
            // looked up as "Jazz".
            if ((!name || name->empty()) && resolved->parentAlbum()) name = resolved->parentAlbum()->genre();
            auto genres = state->genresRoot();
            // The genre's name serves as its id in this lookup. An empty or missing name never
            // reaches the lookup and gives no genre, so nothing is queued.
            auto genre = genres && name && !name->empty() ? genres->fetchGenreWithId(platform::Value(*name)) : nullptr;
            if (genre) (void)state->playRandomSongsFromAudioEntityNext(target = genre);
            break;
        }
        case ContextMenuCellStarredArtistSongsNext:
            message = "Queuing Starred Songs";
            if (artist) (void)state->playStarredSongsFromArtistNext(target = artist);
            break;
        case ContextMenuCellStarredAlbumSongsNext: {
            message = "Queuing Starred Songs";
            // Unlike the album row above, this one has no fallback to the item itself: a real
            // parent album is required, and the item goes along as the second argument.
            auto album = resolved->parentAlbum();
            if (album && album->type() == AudioEntityTypeAlbum) (void)state->playStarredSongsFromAlbumNext(target = album, resolved);
            break;
        }
        default: break;
    }
    if (target) showAckWithMessage(message);
    return true;
}

// ---- cache

bool AudioEntityOptionsMenuViewController::handleCacheAction() {
    auto resolved = resolvedEntity();
    // A missing status object counts as unknown and ends in the default case. The partly cached
    // case can therefore use cacheStatus_ without testing it again.
    const auto status = cacheStatus_ ? cacheStatus_->cacheStatus() : CacheStatusUnknown;
    switch (status) {
        case CacheStatusAllCached:
            uncacheAudioEntity(resolved);
            showAckWithMessage("Removed from cache");
            return false;
        // With 1 pending, 0 cached and 0 uncached the user gets the cancel confirmation. With 1
        // pending and 9 cached, or with 2 pending, the caching page opens instead.
        case CacheStatusPartlyCached:
            // One pending download and nothing else: cancelling it is the only thing to ask.
            if (cacheStatus_->countPending() != 1 || cacheStatus_->countUncached() + cacheStatus_->countCached() != 0)
                return performPageSegue(kCachingSegue);
            pushPage(ContextMenuTypeConfirmCancelDownloads, presentedEntity(), containerContext(), true);
            return false;
        case CacheStatusNoneCached:
            downloadAudioEntity(resolved);
            showAckWithMessage("Downloading");
            return false;
        default: return true;
    }
}

// ---- starring, quick actions

bool AudioEntityOptionsMenuViewController::handleStarUnstar() {
    auto entity = resolvedEntity();
    if (entity && entity->type() == AudioEntityTypeSymlink) {
        // A symlink is starred through its first child. The list is copied before entity is
        // reassigned, so it does not depend on the symlink staying alive. An empty symlink is
        // starred itself.
        auto children = entity->children();
        entity = children.empty() ? entity : children.front();
    }
    // Covers a missing item as well as a null first child, so it has to come after the symlink
    // step.
    if (!entity) return true;
    toggleStarring(entity);
    // The flag is read after the toggle, so the toast names the state the item holds by then.
    showAckWithMessage(entity->isStarred() ? "Starred" : "Un-starred");
    return false;
}

// Turns a row kind back into a quick action by its distance from the first slot: kind 61 gives 61
// - 59 = 2, the third action in the user's order. The rows were numbered by the same rule in
// optionsMenuRows, so the two must change together.
bool AudioEntityOptionsMenuViewController::handleQuickActionItem(ContextMenuCellType kind) {
    auto state = applicationState();
    auto manager = state ? std::dynamic_pointer_cast<QuickActionsManager>(state->quickActionsManager()) : nullptr;
    if (!manager) return true;
    // The order is fetched again at the moment of the choice, not kept from when the rows were
    // built. The bounds check below catches a list that has become shorter, and the card then
    // closes without running an action.
    const auto order = manager->presentationOrderForUser();
    const auto index = static_cast<std::size_t>(kind - ContextMenuCellFirstQuickAction);
    if (index < order.size()) manager->performActionForQuickAction(order[index]);
    return true;
}

}  // namespace tonaric
