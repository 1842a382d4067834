// The list screen and the server: its data source follows the app's offline mode, lists that
// only exist on the server are left when the app goes offline, and every appearance while
// online asks the server client to refresh what the list shows (the answers reach the list
// through the database).
#include "Application/ApplicationState.h"
#include "Application/NetworkControllerServices.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/BrowseViewController.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

// The cast to the named base comes before the conversion to void*, because each base of this class
// may sit at its own address. The caller must cast the pointer back to exactly the interface it
// asked for. Names not handled here go on to ViewController.
void* BrowseViewController::adoptedInterface(std::string_view name) {
    if (name == ServerConnectivityErrorHandlerPlugin::kInterfaceName)
        return static_cast<ServerConnectivityErrorHandlerPlugin*>(this);
    if (name == NavigationBarHiding::kInterfaceName) return static_cast<NavigationBarHiding*>(this);
    return ViewController::adoptedInterface(name);
}

// Leaving is tried first: the data source is switched to the current mode only when no pop was
// started, so a screen that is going away is not reloaded.
void BrowseViewController::connectivityMessageRemoved() {
    if (!checkShouldPopViewControllerBecauseOfConnectivity()) checkShouldReloadDataForCurrentConnectivity();
}

// Walks the navigation stack from the bottom to the first server based list and pops to the
// controller right below it, which also removes whatever lies above. With a stack of A, B, S, C,
// where S is server based, the candidate is B when S is reached, so S and C go. The result tells
// the caller whether a pop was started.
bool BrowseViewController::checkShouldPopViewControllerBecauseOfConnectivity() {
    auto state = applicationState();
    auto* navigation = navigationController();
    if (!state || !state->offlineMode() || !navigation) return false;
    const auto stack = navigation->viewControllers();
    std::shared_ptr<platform::ui::ViewController> candidate;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        auto list = std::dynamic_pointer_cast<BrowseViewController>(stack[i]);
        if (list && list->dataSource() && list->dataSource()->isServerBasedDataSource()) {
            // A server based list at the bottom of the stack has nothing below it to return to, so
            // it stays and the caller goes on to the reload check.
            if (!candidate) return false;
            navigation->popToViewController(candidate.get(), true);
            return true;
        }
        if (i + 1 < stack.size()) candidate = stack[i];
    }
    return false;
}

void BrowseViewController::checkShouldReloadDataForCurrentConnectivity() {
    auto state = applicationState();
    // The data source keeps its own copy of the mode, and a reload is due only when that differs
    // from the app's; repeated calls without a change end here.
    if (!state || !dataSource_ || dataSource_->offlineMode() == state->offlineMode()) return;
    // Read before the switch, since the answer can change with the mode and only a change touches
    // the button below.
    const bool searchBefore = dataSource_->supportsSearch();
    dataSource_->setOfflineMode(state->offlineMode());
    dataSource_->reinitForCurrentConnectivity();
    const bool searchNow = dataSource_->supportsSearch();
    if (searchNow == searchBefore) return;
    // The Done and Options buttons belong to playlist editing and must survive a change of mode;
    // only an empty place or the search button may be swapped.
    if (browseBarButtonMode_ != BrowseBarButtonModeNothing && browseBarButtonMode_ != BrowseBarButtonModeSearch) return;
    if (searchNow) {
        browseBarButtonMode_ = BrowseBarButtonModeSearch;
    } else {
        // Search mode is left before its button disappears, so that the user is not held in a
        // search without the button for it.
        exitSearchMode();
        browseBarButtonMode_ = BrowseBarButtonModeNothing;
    }
    updateNavBarButtonUI();
}

void BrowseViewController::checkShouldRefreshDataFromServer() {
    auto state = applicationState();
    // It is the data source's mode that counts here, not the app's: after the app changes mode,
    // checkShouldReloadDataForCurrentConnectivity has to run first for this test to see the new
    // one.
    if (!state || !dataSource_ || dataSource_->offlineMode() || !presentedEntity_) return;
    const auto type = presentedEntity_->type();
    if (type == AudioEntityTypeArtist || type == AudioEntityTypeAlbum || type == AudioEntityTypeFolder)
        state->checkConsistency(presentedEntity_);
    // Requested for every type of entity, unlike the consistency check above, and narrowed to the
    // media folder chosen in the list's filter.
    state->refreshEntity(presentedEntity_, dataSource_->mediaFilterState().mediaFolderId());
    if (type == AudioEntityTypeArtist) checkShouldLoadArtistImage();
}

// An artist without an information record yet: once one arrives (the stored one, then a fresh
// one from the server) the artist's picture is loaded again.
void BrowseViewController::checkShouldLoadArtistImage() {
    auto state = applicationState();
    const auto& artist = presentedEntity_;
    // An artist that already has its information is skipped, so later appearances do not fetch it
    // again.
    if (!state || state->offlineMode() || !artist || artist->type() != AudioEntityTypeArtist || artist->object("artistInfo"))
        return;
    auto service = std::dynamic_pointer_cast<ArtistInfoService>(state->artistInfoController());
    if (!service) return;
    // The fetch may outlive the screen. A weak reference keeps the callback from holding the
    // screen in memory, and an answer that comes after the screen or its header image is gone is
    // dropped.
    std::weak_ptr<BrowseViewController> weak = sharedBrowseController();
    service->controller->fetchInfoForArtist(artist, [weak](const AudioEntity::Ptr& item, const auto& info, const auto&) {
        auto self = weak.lock();
        auto image = self ? self->headerImageView() : nullptr;
        if (image && info && item) tonaric_loadFullsizeCoverArtForAudioEntity(*image, *item, self->fullsizeCoverArtPlaceholderImage());
    });
}

// Turns the data source's hint into the matching server request; an unknown hint does nothing. A
// harvester can only come from a state, so the cases below may use the state without another
// check.
void BrowseViewController::dataSourceRefreshHint(BrowseViewControllerDataSource& dataSource, std::uint64_t hint) {
    auto state = applicationState();
    auto harvester = state ? state->mediaHarvester() : nullptr;
    if (!harvester) return;
    switch (hint) {
        case DataSourceRefreshHintStarredItems: harvester->refreshStarredItemsWithCompletion(nullptr); break;
        case DataSourceRefreshHintAlbums:
            harvester->refreshAlbumsWithMusicFolderId(dataSource.mediaFilterState().mediaFolderId(), nullptr);
            break;
        case DataSourceRefreshHintPodcasts: harvester->browsePodcasts(state->podcastsRoot()); break;
        case DataSourceRefreshHintRadioStations:
            harvester->browseRadioStations(state->radioStations());
            state->refreshRadioIcons();
            break;
        default: break;
    }
}

}  // namespace tonaric
