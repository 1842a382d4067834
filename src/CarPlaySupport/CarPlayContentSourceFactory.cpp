#include "CarPlaySupport/CarPlayContentSourceFactory.h"

#include "CarPlaySupport/ActionRangeSources.h"
#include "CarPlaySupport/CarPlayActionItems.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayController.h"
#include "CarPlaySupport/ContentSources/HomeCarPlayContentSource.h"
#include "CarPlaySupport/ContentSources/TonaricControlsContentSource.h"
#include "Logging/Log.h"

namespace tonaric {

using namespace carplay_action;
using Factory = CarPlayContentSourceFactory;

namespace {

std::weak_ptr<CarPlayController>& controllerSlot() {
    static std::weak_ptr<CarPlayController> slot;
    return slot;
}

// Hands the controller to a source made here.
CarPlayContentSource::Ptr held(CarPlayContentSource::Ptr source) {
    if (source) source->setCarPlayController(Factory::carPlayController());
    return source;
}

}  // namespace

std::shared_ptr<CarPlayController> Factory::carPlayController() {
    if (auto set = controllerSlot().lock()) return set;
    return std::dynamic_pointer_cast<CarPlayController>(carPlayApplicationState()->carPlayController());
}

void Factory::setCarPlayController(const std::shared_ptr<CarPlayController>& controller) { controllerSlot() = controller; }

CarPlayContentSource::Ptr Factory::contentSourceForItem(const TNContentItem::Ptr& item) {
    if (!item) return nullptr;
    CarPlayContentSource::Ptr source;
    if (item->audioEntity()) {
        // A record's own list is a browse list, which the car does not offer yet.
    }
    if (!source) {
        switch (item->action()) {
            case kPlaySomething: source = playSomethingContentSource(); break;
            case kMoreLikeThis: source = moreLikeThisContentSource(); break;
            case kBookmarks: source = bookmarksContentSource(); break;
            case kPlaylists: source = playlistsContentSource(); break;
            case kControls: source = tonaricControlsContentSource(); break;
            case kOfflineMode: source = toggleOfflineModeContentSourceForItem(item); break;
            case kCrossfade: source = toggleCrossfadeContentSourceForItem(item); break;
            case kReplayGain: source = toggleReplayGainContentSourceForItem(item); break;
            case kEqualizer: source = selectEqualizerContentSource(); break;
            case kEqualizerNone: source = deactivateEqualizerContentSource(item); break;
            case kMediaFilter: source = selectMediaFolderContentSource(); break;
            case kAllMedia: source = deselectMediaFolderContentSource(); break;
            case kSelectServer: source = selectServerContentSource(); break;
            case kAlbumLists: source = albumListsContentSource(); break;
            case kAlbums: source = albumsContentSource(); break;
            case kRecentlyAdded: source = recentlyAddedContentSource(); break;
            case kStarredAlbums: source = favouriteAlbumsContentSource(); break;
            case kRandomAlbums: source = randomAlbumsContentSource(); break;
            case kFrequentlyPlayed: source = frequentlyPlayedAlbumsContentSource(); break;
            case kRecentlyPlayed: source = recentlyPlayedAlbumsContentSource(); break;
            case kGenreRadio: source = genresRadioContentSource(); break;
            case kDecadeRadio: source = decadesRadioContentSource(); break;
            default:
                if (item->action() >= kFirstPreset && item->action() <= kLastPreset)
                    source = activateEqualizerContentSourceForItem(item);
                else if (item->action() >= kFirstMediaFolder && item->action() <= kLastMediaFolder)
                    source = activateMediaFolderContentSourceForItem(item);
                else if (item->action() >= kFirstServer && item->action() <= kLastServer)
                    source = selectServerContentSourceForItem(item);
                break;
        }
    }
    if (source)
        TN_LOG("init", kLogTrace, "created <%s %p>", source->className(), static_cast<const void*>(source.get()));
    return source;
}

CarPlayContentSource::Ptr Factory::homeContentSource() {
    auto state = carPlayApplicationState();
    return held(std::make_shared<HomeCarPlayContentSource>(carPlayController(), state->mediaFilter(), state->effectiveOfflineMode()));
}

CarPlayContentSource::Ptr Factory::tonaricControlsContentSource() {
    auto state = carPlayApplicationState();
    return held(TonaricControlsContentSource::create(carPlayController(), state->mediaFilter(), state->effectiveOfflineMode()));
}

CarPlayContentSource::Ptr Factory::albumListsContentSource() { return held(AlbumListsCarPlayContentSource::create(carPlayController())); }
CarPlayContentSource::Ptr Factory::selectServerContentSource() { return held(MediaServerContentSource::create(carPlayController())); }
CarPlayContentSource::Ptr Factory::selectMediaFolderContentSource() { return held(MediaFilterContentSource::create(carPlayController())); }
CarPlayContentSource::Ptr Factory::selectEqualizerContentSource() { return held(EqualizerContentSource::create(carPlayController())); }

// Not built yet (see the header).
CarPlayContentSource::Ptr Factory::recentlyPlayedAlbumsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::playSomethingContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::moreLikeThisContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::artistsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::albumsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::randomAlbumsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::favouriteAlbumsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::frequentlyPlayedAlbumsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::audiobooksContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::foldersContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::radioStationsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::playlistsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::podcastsContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::recentlyAddedContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::bookmarksContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::genresRadioContentSource() { return nullptr; }
CarPlayContentSource::Ptr Factory::decadesRadioContentSource() { return nullptr; }

}  // namespace tonaric
