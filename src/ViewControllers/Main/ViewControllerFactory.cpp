/*
 * Builds the screen for a tab from its kind, choosing what the screen lists, its title and its
 * icon. `viewControllerForKind` picks one of the browsing or player methods. The browsing methods
 * take a fresh list from the storyboard, give it its content and pass it to `wrapWithItem`, which
 * adds the navigation controller and the tab bar item; the player methods skip the list and the
 * wrapping. Nothing is cached, so each call makes a new controller and reads the application state
 * anew. A missing storyboard or scene comes out as null, which callers must expect.
 */
#include "ViewControllers/Main/ViewControllerFactory.h"

#include "Application/ApplicationState.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Themes/Views/NavBarLessNavigationController.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/Main/LibraryRootContent.h"
#include "ViewControllers/Main/TabBarItemKind.h"
#include "platform/graphics/Image.h"
#include "platform/ui/BarItem.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// These names have to match the scene identifiers in the storyboard, since the player screens are
// instantiated by them.
constexpr const char* kPlayerPageScene = "playerPageVC";
constexpr const char* kQueueScene = "queueVC";
}  // namespace

// The application state is held weakly: the factory does not keep it alive, and a method that
// needs it locks it for the length of one call.
ViewControllerFactory::ViewControllerFactory(std::shared_ptr<ui::Storyboard> storyboard, std::weak_ptr<ApplicationState> state)
    : storyboard_(std::move(storyboard)), state_(std::move(state)) {}

ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerWrappedInDefaultNavigation(
    const ControllerPtr& controller) const {
    // Null is handed back as null instead of becoming a navigation controller around nothing, so
    // callers can still tell that no screen was made. With wrapping switched off the controller
    // itself comes back.
    if (!wrap_ || !controller) return controller;
    return std::make_shared<NavBarLessNavigationControllerViewController>(controller);
}

// Null without a storyboard, and also when the scene holds something other than a browse list,
// because the cast then fails.
std::shared_ptr<BrowseViewController> ViewControllerFactory::makeList() const {
    return storyboard_ ? std::dynamic_pointer_cast<BrowseViewController>(storyboard_->instantiate(BrowseViewController::kSceneIdentifier))
                       : nullptr;
}

ViewControllerFactory::ControllerPtr ViewControllerFactory::wrapWithItem(const ControllerPtr& list, const std::string& title,
                                                                         const std::string& icon) const {
    auto wrapped = viewControllerWrappedInDefaultNavigation(list);
    // The item goes on the outermost controller, the one the tab bar holds directly: the
    // navigation controller when wrapping is on, otherwise the list. Each item gets tag 0, so tabs
    // cannot be told apart by tag.
    if (wrapped) wrapped->setTabBarItem(std::make_shared<ui::TabBarItem>(title, platform::graphics::Image::named(icon), 0));
    return wrapped;
}

ViewControllerFactory::ControllerPtr ViewControllerFactory::browseViewControllerWithRoot(const AudioEntity::Ptr& root,
                                                                                         const std::string& rootListClass,
                                                                                         const std::string& title,
                                                                                         const std::string& tabBarIcon) const {
    auto list = makeList();
    // The content is set on the bare list before it is wrapped, as afterwards only a general
    // controller pointer is at hand. The root may be null when the application state is gone; the
    // tab is made all the same.
    if (list) presentLibraryRoot(*list, root, rootListClass);
    return wrapWithItem(list, title, tabBarIcon);
}

// For lists that need no root entity: the class alone says what to show. It does not touch the
// application state, so these tabs can be made without one.
ViewControllerFactory::ControllerPtr ViewControllerFactory::browseViewControllerWithDataSourceClass(
    const std::string& dataSourceClass, const std::string& title, const std::string& tabBarIcon) const {
    auto list = makeList();
    if (list) list->setDataSourceClass(DataSourceClass::named(dataSourceClass));
    return wrapWithItem(list, title, tabBarIcon);
}

// Expands to a lambda called on the spot, with `getter` pasted in as the member to call. The
// locked state lives only until the getter has returned. The written return type lets both the
// getter's result and the null of a vanished state become an `AudioEntity::Ptr`. It uses `state_`,
// so it works only inside the members of this class, and it is undefined again after the last of
// them.
#define TONARIC_ROOT(getter) [&]() -> AudioEntity::Ptr { \
        auto state = state_.lock();                       \
        return state ? state->getter() : nullptr;         \
    }()

// The pattern of the root-based methods below: the macro fetches the root at the moment of the
// call, and the list class, title and icon are fixed.
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingSongs() const {
    return browseViewControllerWithRoot(TONARIC_ROOT(tracksRoot), RootListClass::kSongs, "Songs", "song-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingAlbums() const {
    return browseViewControllerWithRoot(TONARIC_ROOT(albumsRoot), RootListClass::kAlbums, "Albums", "album-tabbar");
}
// The root here is the general `mediaRoot`, not a getter named after the kind; the list class
// passed with it is the artists' own.
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingArtists() const {
    return browseViewControllerWithRoot(TONARIC_ROOT(mediaRoot), RootListClass::kArtists, "Artists", "artist-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingFolders() const {
    return browseViewControllerWithRoot(TONARIC_ROOT(mediaRootFolder), RootListClass::kFolders, "Folders", "folder-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingPlaylists() const {
    return browseViewControllerWithRoot(TONARIC_ROOT(mediaPlaylistContainer), RootListClass::kPlaylists, "Playlists",
                                        "playlist-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingFavourites() const {
    return browseViewControllerWithDataSourceClass("FavouritesDataSource", "Favourites", "star-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingGenres() const {
    return browseViewControllerWithRoot(TONARIC_ROOT(genresRoot), RootListClass::kGenres, "Genres", "genre-tabbar");
}
// The bookmarks container shown through the bookmarks list.
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingBookmarks() const {
    // Needs an entity together with a class given by name, which neither shared helper takes, so
    // the list is filled here and joins the common path at `wrapWithItem`.
    auto list = makeList();
    if (list) {
        list->setPresentedEntity(TONARIC_ROOT(bookmarksRoot));
        list->setDataSourceClass(DataSourceClass::named("BookmarksDataSource"));
    }
    return wrapWithItem(list, "Bookmarks", "bookmark-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingPodcasts() const {
    return browseViewControllerWithRoot(TONARIC_ROOT(podcastsRoot), RootListClass::kPodcasts, "Podcasts", "podcast-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingAudiobooks() const {
    return browseViewControllerWithDataSourceClass("AudioBooksDataSource", "Audio Books", "audiobook-tabbar");
}
// This is the screen that `viewControllerForKind` returns for `TabBarItemRecentlyAddedAlbums`.
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingNewestAlbums() const {
    return browseViewControllerWithDataSourceClass("LocalLibraryRecentlyAddedAlbumsDataSource", "Newest", "newest-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingRadioStations() const {
    return browseViewControllerWithDataSourceClass("RadiosDataSource", "Radio Stations", "radio-tabbar");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingSearch() const {
    return browseViewControllerWithDataSourceClass("SearchSummaryDataSource", "Search", "search-tabbar");
}
// Servers whose clients count album plays themselves keep the counts in the library.
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForBrowsingFrequentAlbums() const {
    // Each link may be missing: the state, its client, or the client's capabilities. A gap
    // anywhere makes `local` false and so picks the server-based list; the library's own list
    // needs a client that positively reports counting by itself.
    auto state = state_.lock();
    auto client = state ? state->mediaHarvester() : nullptr;
    auto capabilities = client ? client->serverCapabilities() : nullptr;
    const bool local = capabilities && capabilities->clientsideAlbumPlayCount();
    return browseViewControllerWithDataSourceClass(
        local ? "LocalLibraryFrequentlyPlayedDataSource" : "ServerBasedFrequentlyPlayedAlbumsDataSource", "Frequent",
        "frequent-tabbar");
}
#undef TONARIC_ROOT

// Shared by both player screens. They are not put in a navigation controller, whatever the
// wrapping switch says, and the tab bar item sits on the scene's own controller.
ViewControllerFactory::ControllerPtr ViewControllerFactory::playerScreen(const char* scene, const std::string& title,
                                                                         const std::string& icon) const {
    auto controller = storyboard_ ? storyboard_->instantiate(scene) : nullptr;
    if (controller) controller->setTabBarItem(std::make_shared<ui::TabBarItem>(title, platform::graphics::Image::named(icon), 0));
    return controller;
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::pagingPlayerViewController() const {
    return playerScreen(kPlayerPageScene, "Player", "vu-meter");
}
ViewControllerFactory::ControllerPtr ViewControllerFactory::queueViewController() const {
    return playerScreen(kQueueScene, "Queue", "playqueue-icon");
}

// Takes a plain number rather than the enum, so a value that matches no case ends in the default
// and gives null. A new kind shows no tab until it has a case here. Null can also come from a case
// that matched, when its scene could not be made.
ViewControllerFactory::ControllerPtr ViewControllerFactory::viewControllerForKind(std::uint64_t kind) const {
    switch (kind) {
        case TabBarItemSongs: return viewControllerForBrowsingSongs();
        case TabBarItemAlbums: return viewControllerForBrowsingAlbums();
        case TabBarItemArtists: return viewControllerForBrowsingArtists();
        case TabBarItemFolders: return viewControllerForBrowsingFolders();
        case TabBarItemPlaylists: return viewControllerForBrowsingPlaylists();
        case TabBarItemFavourites: return viewControllerForBrowsingFavourites();
        case TabBarItemGenres: return viewControllerForBrowsingGenres();
        case TabBarItemBookmarks: return viewControllerForBrowsingBookmarks();
        case TabBarItemPodcasts: return viewControllerForBrowsingPodcasts();
        case TabBarItemAudiobooks: return viewControllerForBrowsingAudiobooks();
        case TabBarItemRecentlyAddedAlbums: return viewControllerForBrowsingNewestAlbums();
        case TabBarItemRadio: return viewControllerForBrowsingRadioStations();
        case TabBarItemSearch: return viewControllerForBrowsingSearch();
        case TabBarItemPlayer: return pagingPlayerViewController();
        case TabBarItemQueue: return queueViewController();
        case TabBarItemFrequentAlbums: return viewControllerForBrowsingFrequentAlbums();
        default: return nullptr;
    }
}

}  // namespace tonaric
