/*
 * Turns a row into the source for the list or switch it leads to. contentSourceForItem tries the
 * row's audio entity first, then its action number, and passes the work to one of the makers. The
 * library makers take a container or data source, give it a copy of the current filter state,
 * adjust it and send it through wrapped, which adds icon, title and display mode. held then gives
 * the source its controller, so new makers should end there too. A null container or list comes
 * out as a null source.
 */
#include "CarPlaySupport/CarPlayContentSourceFactory.h"

#include "CarPlaySupport/ActionRangeSources.h"
#include "CarPlaySupport/CarPlayActionItems.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayController.h"
#include "CarPlaySupport/ContentSources/HomeCarPlayContentSource.h"
#include "CarPlaySupport/ContentSources/TonaricControlsContentSource.h"
#include "CarPlaySupport/ContentSources/BrowseViewControllerDataSourceCarPlayContentSource.h"
#include "CarPlaySupport/ContentSources/MoreLikeThisCarPlayContentSource.h"
#include "CarPlaySupport/ContentSources/PlaySomethingForMeCarPlayContentSource.h"
#include "CarPlaySupport/ContentSources/ServerBasedRecentlyPlayedAlbumsContentSource.h"
#include "CarPlaySupport/CarPlayArtwork.h"
#include "Categories/StringHelpers.h"
#include "Logging/Log.h"
#include "Model/server/MediaHarvesterBase.h"
#include "ViewControllers/DataSources/BookmarksDataSource.h"
#include "ViewControllers/DataSources/BrowsePlaylistContainerDataSource.h"
#include "ViewControllers/DataSources/DecadeLists.h"
#include "ViewControllers/DataSources/GenreDataSources.h"
#include "ViewControllers/DataSources/PodcastsContainerDataSource.h"
#include "ViewControllers/DataSources/RecentlyAddedLists.h"

namespace tonaric {

using namespace carplay_action;
using Factory = CarPlayContentSourceFactory;
using BrowseListSource = BrowseViewControllerDataSourceCarPlayContentSource;

namespace {

// The slot is weak, so it does not keep the controller alive. Once the controller is gone, lock()
// yields null and carPlayController falls back to the one the application state holds.
std::weak_ptr<CarPlayController>& controllerSlot() {
    static std::weak_ptr<CarPlayController> slot;
    return slot;
}

// Hands the controller to a source made here.
CarPlayContentSource::Ptr held(CarPlayContentSource::Ptr source) {
    // Null passes straight through, so makers can hand over the result of a create call without
    // checking it. Sources whose create takes no arguments are given the controller here.
    if (source) source->setCarPlayController(Factory::carPlayController());
    return source;
}

}  // namespace

namespace {

// Returns a copy, so a list made with it starts from the filter as it was at that moment; later
// changes have to reach the source through reloadDataWithMediaFilter. Without a filter service a
// default state is used, which spares the callers a check.
MediaFilterState currentFilterState() {
    auto state = carPlayApplicationState();
    auto filter = state ? state->mediaFilter() : nullptr;
    return filter ? *filter->mediaFilterState() : MediaFilterState();
}

// The list wrapped for the car with its tinted icon, title and display mode; nothing without
// a list (no server selected).
CarPlayContentSource::Ptr wrapped(const BrowseViewControllerDataSource::Ptr& list, const std::string& icon,
                                  std::optional<std::string> title, CarPlayListDisplayMode mode) {
    if (!list) return nullptr;
    return held(BrowseListSource::newWithController(Factory::carPlayController(), list, carPlayTintedImage(icon), std::move(title), mode));
}

// The children of one of the server's containers, set up before the first fetch.
CarPlayContentSource::Ptr containerList(const AudioEntity::Ptr& container, const std::string& icon, const std::string& title,
                                        CarPlayListDisplayMode mode,
                                        const std::function<void(BrowseAudioEntityContainerDataSource&)>& setup = {}) {
    if (!container) return nullptr;
    auto list = BrowseAudioEntityContainerDataSource::dataSourceForAudioEntity(container, {}, {}, currentFilterState());
    // The setup has to run on the bare list: once wrapped, callers hold a CarPlayContentSource,
    // whose interface has no setters for shuffle, genres or sorting.
    if (list && setup) setup(*list);
    return wrapped(list, icon, title, mode);
}

}  // namespace

std::shared_ptr<CarPlayController> Factory::carPlayController() {
    // A controller set explicitly wins while it is alive. CarPlayController::create sets one
    // before it attaches itself to the manager, so sources built from then on find it here without
    // depending on the application state.
    if (auto set = controllerSlot().lock()) return set;
    return std::dynamic_pointer_cast<CarPlayController>(carPlayApplicationState()->carPlayController());
}

void Factory::setCarPlayController(const std::shared_ptr<CarPlayController>& controller) { controllerSlot() = controller; }

CarPlayContentSource::Ptr Factory::contentSourceForItem(const TNContentItem::Ptr& item) {
    if (!item) return nullptr;
    CarPlayContentSource::Ptr source;
    // A row with an entity opens the list for its record, with no icon or title. If that yields no
    // source, the action number is tried next, so the entity takes precedence when a row carries
    // both.
    if (item->audioEntity()) {
        source = held(BrowseListSource::newWithController(
            carPlayController(), BrowseListSource::listForRecord(item->audioEntity(), currentFilterState()), nullptr, std::nullopt));
    }
    if (!source) {
        // Numbers with one fixed meaning are matched before the ranges. 52, 53 and 84 lie between
        // the ranges, so they are never taken for a list entry.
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
                // The three ranges hold 30 numbers each and do not overlap. Action 60 has no case
                // of its own, fails the preset test because 60 is above 51, and passes the folder
                // test because it lies within 54 to 83, so it becomes a media folder source. A
                // change to the constants must keep the ranges apart, or the earlier test takes
                // the later one's rows.
                if (item->action() >= kFirstPreset && item->action() <= kLastPreset)
                    source = activateEqualizerContentSourceForItem(item);
                else if (item->action() >= kFirstMediaFolder && item->action() <= kLastMediaFolder)
                    source = activateMediaFolderContentSourceForItem(item);
                else if (item->action() >= kFirstServer && item->action() <= kLastServer)
                    source = selectServerContentSourceForItem(item);
                // Other numbers, such as 122 and 123, leave the source null, so those rows lead
                // nowhere.
                break;
        }
    }
    // className() is called through the pointer, so a null source must skip the log line.
    if (source)
        TN_LOG("init", kLogTrace, "created <%s %p>", source->className(), static_cast<const void*>(source.get()));
    return source;
}

CarPlayContentSource::Ptr Factory::homeContentSource() {
    auto state = carPlayApplicationState();
    // The filter service and offline mode are those in force now; the controller's reloadData
    // sends newer values to its sources through reloadDataWithMediaFilter.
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


CarPlayContentSource::Ptr Factory::recentlyPlayedAlbumsContentSource() {
    auto state = carPlayApplicationState();
    return held(ServerBasedRecentlyPlayedAlbumsContentSource::create(carPlayController(), state->mediaFilter(),
                                                                     state->effectiveOfflineMode()));
}

CarPlayContentSource::Ptr Factory::playSomethingContentSource() { return held(PlaySomethingForMeCarPlayContentSource::create()); }
CarPlayContentSource::Ptr Factory::moreLikeThisContentSource() { return held(MoreLikeThisCarPlayContentSource::create()); }

CarPlayContentSource::Ptr Factory::artistsContentSource() {
    return containerList(carPlayApplicationState()->mediaRoot(), "artist-icon", "Artists", CarPlayListDisplayModeAutomatic);
}

// The random, starred, frequent and audiobook makers list this same container and differ in their
// setup step, labels and display mode.
CarPlayContentSource::Ptr Factory::albumsContentSource() {
    return containerList(carPlayApplicationState()->albumsRoot(), "album-small", "Albums", CarPlayListDisplayModeAutomatic);
}

CarPlayContentSource::Ptr Factory::randomAlbumsContentSource() {
    return containerList(carPlayApplicationState()->albumsRoot(), "album-small", "Random Albums", CarPlayListDisplayModeFirstN,
                         [](BrowseAudioEntityContainerDataSource& list) { list.setShuffle(true); });
}

CarPlayContentSource::Ptr Factory::favouriteAlbumsContentSource() {
    return containerList(carPlayApplicationState()->albumsRoot(), "album-small", "Starred Albums", CarPlayListDisplayModeAutomatic,
                         [](BrowseAudioEntityContainerDataSource& list) { list.setStarredItemsOnly(true); });
}

CarPlayContentSource::Ptr Factory::frequentlyPlayedAlbumsContentSource() {
    auto state = carPlayApplicationState();
    auto client = state->mediaHarvester();
    auto capabilities = client ? client->serverCapabilities() : nullptr;
    // A missing client also ends here, because capabilities is then null. Without play counts the
    // playCount sort below would have nothing meaningful to order by, so the list is declined.
    if (!capabilities || !capabilities->clientsideAlbumPlayCount()) return nullptr;
    return containerList(state->albumsRoot(), "frequent-small", "Frequent", CarPlayListDisplayModeFirstN,
                         [](BrowseAudioEntityContainerDataSource& list) {
                             list.setOverrideSortDescriptor(platform::SortDescriptor("playCount", false));
                         });
}

CarPlayContentSource::Ptr Factory::audiobooksContentSource() {
    // Audiobooks are albums narrowed by genre, so they share the album container and depend on the
    // genres in audioBookGenresArray().
    return containerList(carPlayApplicationState()->albumsRoot(), "audiobook", "Audiobooks", CarPlayListDisplayModeAutomatic,
                         [](BrowseAudioEntityContainerDataSource& list) { list.setGenres(audioBookGenresArray()); });
}

CarPlayContentSource::Ptr Factory::foldersContentSource() {
    return containerList(carPlayApplicationState()->mediaRootFolder(), "folder", "Folders", CarPlayListDisplayModeAutomatic);
}

CarPlayContentSource::Ptr Factory::radioStationsContentSource() {
    return containerList(carPlayApplicationState()->radioStations(), "radio", "Radio", CarPlayListDisplayModeAutomatic);
}

CarPlayContentSource::Ptr Factory::playlistsContentSource() {
    auto container = carPlayApplicationState()->mediaPlaylistContainer();
    // Playlists and podcasts use their own data source classes, so they bypass containerList and
    // repeat its null check themselves.
    if (!container) return nullptr;
    return wrapped(BrowsePlaylistContainerDataSource::dataSourceForAudioEntity(container, {}, {}, currentFilterState()),
                   "playlist-symbol", std::nullopt, CarPlayListDisplayModeAutomatic);
}

CarPlayContentSource::Ptr Factory::podcastsContentSource() {
    auto container = carPlayApplicationState()->podcastsRoot();
    if (!container) return nullptr;
    return wrapped(PodcastsContainerDataSource::dataSourceForAudioEntity(container, {}, {}, currentFilterState()), "podcast",
                   "Podcasts", CarPlayListDisplayModeAutomatic);
}

CarPlayContentSource::Ptr Factory::recentlyAddedContentSource() {
    // albumsRoot() is tested but not passed on: the recently added list takes no container, so
    // this check is what makes the maker decline when there is no album root.
    if (!carPlayApplicationState()->albumsRoot()) return nullptr;
    auto list = LocalLibraryRecentlyAddedAlbumsDataSource::recentlyAddedDataSource({}, {}, currentFilterState());
    // Only the setters need this guard, since wrapped accepts a null list. createdTime is the
    // first sort key, and providerId decides between albums whose createdTime is equal.
    if (list) {
        list->setOverrideSectionKey("relativeDate");
        list->setOverrideSortDescriptors({platform::SortDescriptor("createdTime", false), platform::SortDescriptor("providerId", false)});
    }
    return wrapped(list, "album-small", "Newest", CarPlayListDisplayModeFirstN);
}

CarPlayContentSource::Ptr Factory::bookmarksContentSource() {
    // This list is made without a container that could be null, so the selected provider is tested
    // instead. The genre and decade makers do the same.
    if (!carPlayApplicationState()->selectedMediaProvider()) return nullptr;
    return wrapped(BookmarksDataSource::dataSource({}, {}, currentFilterState()), "bookmark", "Bookmarks",
                   CarPlayListDisplayModeFirstN);
}

CarPlayContentSource::Ptr Factory::genresRadioContentSource() {
    if (!carPlayApplicationState()->selectedMediaProvider()) return nullptr;
    auto list = GenresDataSource::dataSource({}, {}, currentFilterState());
    if (list) list->setActiveSubType(DataSourceSubTypeAll);
    return wrapped(list, "GenresTag", "Genre Radio", CarPlayListDisplayModeAutomatic);
}

CarPlayContentSource::Ptr Factory::decadesRadioContentSource() {
    if (!carPlayApplicationState()->selectedMediaProvider()) return nullptr;
    return wrapped(DecadesDataSource::dataSource({}, {}, currentFilterState()), "decades", "Decade Radio",
                   CarPlayListDisplayModeAllItems);
}

}  // namespace tonaric
