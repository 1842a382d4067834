// Where the "Show ..." and "About" rows lead: a path of containers from a root of the selected
// server down to the item, opened in the Music tab by the main tab bar; and the segues to the
// playlist and caching pages of the same card.
#include <algorithm>

#include "Application/ApplicationState.h"
#include "Model/repository/AudioEntityRepository.h"
#include "ViewControllers/Main/TabBarControllerNavigation.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuAddToPlaylistViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuCachingStatusViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuNewPlaylistViewController.h"
#include "ViewControllers/OptionsMenu/AudioEntityOptionsMenuViewController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace tonaric {

namespace ui = platform::ui;

// Builds the path from the root folder down to the given folder. The walk goes upwards and
// collects the deepest folder first, so the list is reversed at the end: C inside B inside A is
// collected as C, B, A, root and returned as root, A, B, C.
std::vector<AudioEntity::Ptr> AudioEntityOptionsMenuViewController::browsePathForFolder(const AudioEntity::Ptr& folder) {
    std::vector<AudioEntity::Ptr> collected;
    auto state = applicationState();
    auto repository = state ? state->audioEntityRepository() : nullptr;
    for (auto current = folder; current;) {
        // Must run before parentFolder() is read below, so that the link is filled in at every
        // level. Without a repository the walk uses the links the objects already have.
        if (repository) repository->resolveParentObjectsForAudioEntity(current);
        // A folder met twice would loop for ever: a broken parent chain ends the walk.
        if (std::find(collected.begin(), collected.end(), current) != collected.end()) break;
        collected.push_back(current);
        current = current->parentFolder();
    }
    // Tested before the root is added, so a null folder gives an empty path and not one that holds
    // the root alone.
    if (collected.empty()) return {};
    if (auto root = state ? state->mediaRootFolder() : nullptr) collected.push_back(root);
    std::reverse(collected.begin(), collected.end());
    return collected;
}

// Builds the path to the item for the "About" row, with a shape that depends on the item's type.
// Where a needed parent is unknown the result is empty, and openBrowsePath treats that as nothing
// to open.
std::vector<AudioEntity::Ptr> AudioEntityOptionsMenuViewController::browsePathForPresentedEntity() {
    auto state = applicationState();
    auto entity = resolvedEntity();
    if (!state || !entity) return {};
    const auto& p = parents();
    auto root = state->mediaRoot();
    switch (entity->type()) {
        case AudioEntityTypeArtist:
            if (root) return {root, entity};
            return {};
        case AudioEntityTypeAlbum:
            if (root && p.artist) return {root, p.artist, entity};
            return {};
        case AudioEntityTypeTrack:
        case AudioEntityTypeSymlink: {
            // The way through artist and album is preferred. The folder path is the fallback for a
            // track that lacks one of them but has a folder.
            if (root && p.artist && p.album) return {root, p.artist, p.album, entity};
            auto path = p.folder ? browsePathForFolder(p.folder) : std::vector<AudioEntity::Ptr>{};
            if (path.empty()) return {};
            path.push_back(entity);
            return path;
        }
        case AudioEntityTypeFolder: return p.folder ? browsePathForFolder(p.folder) : std::vector<AudioEntity::Ptr>{};
        case AudioEntityTypePlaylist: return {state->mediaPlaylistContainer(), entity};
        case AudioEntityTypePodcast:
            if (p.podcast) return {state->podcastsRoot(), p.podcast};
            return {};
        case AudioEntityTypePodcastEpisode:
            if (p.podcast) return {state->podcastsRoot(), p.podcast, entity};
            return {};
        case AudioEntityTypeRadioStation: return {state->radioStations(), entity};
        default: return {};
    }
}

// Opens the path in the tab bar controller, which is looked for as the controller presented by the
// key window's root. If any link in that chain is missing, nothing happens and no error is shown.
void AudioEntityOptionsMenuViewController::openBrowsePath(const std::vector<AudioEntity::Ptr>& path, bool showInfo) {
    // Callers put roots into the path without testing them, so one null element rejects the whole
    // path here.
    if (path.empty() || std::find(path.begin(), path.end(), nullptr) != path.end()) return;
    auto window = ui::Application::shared().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    auto presented = root ? root->presentedViewController() : nullptr;
    if (auto* tabs = presented ? presented->asTabBarController() : nullptr) tabbar::showMusicLibraryPath(tabs, path, showInfo);
}

// Finds the track's own artist by name, since the linked artist can be a different one;
// addParentsOf offers this row when the two names differ. A failed lookup shows an error and keeps
// the card open.
bool AudioEntityOptionsMenuViewController::handleShowArtistByName() {
    auto state = applicationState();
    auto resolved = resolvedEntity();
    auto repository = state ? state->audioEntityRepository() : nullptr;
    auto name = resolved ? resolved->artistName() : std::nullopt;
    auto artist = repository && name ? repository->artistFromName(*name) : nullptr;
    if (!artist) {
        showErrorWithMessage("Artist not found");
        return false;
    }
    // The state needs no test here: an artist can only have been found through the repository,
    // which came from the state.
    openBrowsePath({state->mediaRoot(), artist}, false);
    return true;
}

// Hands the current item over to the page a segue is about to show. The cover link is set up for
// any page derived from the common base, then the identifier selects the configuration. A
// destination of an unexpected class fails the cast and is left unconfigured.
void AudioEntityOptionsMenuViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject*) {
    auto destination = segue.destination();
    if (auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuBaseViewController>(destination)) page->followCoverOf(*this);
    if (segue.identifier() == kCachingSegue) {
        if (auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuCachingStatusViewController>(destination))
            page->configureForAudioEntity(presentedEntity(), containerContext(), contextMenuType(), cacheStatus_, coverImage());
    } else if (segue.identifier() == kAddToPlaylistSegue) {
        if (auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuAddToPlaylistViewController>(destination))
            page->configureForAudioEntity(presentedEntity(), containerContext(), contextMenuType(), coverImage());
    } else if (segue.identifier() == kEditPlaylistSegue) {
        // The playlist page is put into edit mode and receives no container, unlike the other two
        // pages.
        if (auto page = std::dynamic_pointer_cast<AudioEntityOptionsMenuNewPlaylistViewController>(destination))
            page->configureForAudioEntity(presentedEntity(), nullptr, contextMenuType(), coverImage(),
                                          AudioEntityOptionsMenuNewPlaylistViewController::EditModeEdit);
    }
}

}  // namespace tonaric
