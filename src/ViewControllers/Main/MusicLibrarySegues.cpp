// Where the library menu's rows and buttons lead: the content each list screen gets, the usage
// counter each opening counts, the two sheets, and the stack rebuilt along a path of items.
#include "ViewControllers/Main/MusicLibraryViewController.h"

#include <functional>
#include <map>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Logging/Log.h"
#include "ViewControllers/BrowseViewController.h"
#include "ViewControllers/ContextMenu/FormSheetContextMenu.h"
#include "ViewControllers/Main/HomeMenuCell.h"
#include "ViewControllers/Main/LibraryRootContent.h"
#include "ViewControllers/Main/MediaFilterHeaderView.h"
#include "ViewControllers/Main/MediaFilterViewController.h"
#include "ViewControllers/Settings/ServerSelectorViewController.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {

// A sheet that cannot be set up is still shown by the kit, but its fault is said.
void reportSheetFailure(const SheetResult& failure) {
    // A result that tests true carries the fault; an empty one means the sheet was set up.
    if (failure) TN_LOG("ui", kLogError, "[E] %s", failure->description().c_str());
}

// What one segue needs: give fills the list screen before it is shown, and count records the
// opening. count is a plain function pointer, so it can hold a static function but no lambda with
// captures.
struct ListContent {
    std::function<void(BrowseViewController&, ApplicationState&)> give;
    void (*count)();
};

// The table is built on the first call and kept for the life of the program. Its keys are segue
// identifiers and must match the strings in the menu's item table letter for letter, because
// prepareForSegue finds the content by that string alone.
const std::map<std::string, ListContent>& listContents() {
    // The returned closure copies the getter and the class name, since it outlives this call. The
    // getter runs when the segue fires, not when the table is built, so the list gets the root the
    // state holds at that moment.
    auto root = [](AudioEntity::Ptr (ApplicationState::*getter)(), const char* cls) {
        return [getter, cls](BrowseViewController& list, ApplicationState& state) { presentLibraryRoot(list, (state.*getter)(), cls); };
    };
    // The same as root for const getters: a pointer to a const member function does not convert to
    // a pointer to a non-const one, so each kind needs its own helper.
    auto constRoot = [](AudioEntity::Ptr (ApplicationState::*getter)() const, const char* cls) {
        return [getter, cls](BrowseViewController& list, ApplicationState& state) { presentLibraryRoot(list, (state.*getter)(), cls); };
    };
    // For lists that need no root entity: the data source class alone says what to show, and the
    // state is ignored.
    auto named = [](const char* cls) {
        return [cls](BrowseViewController& list, ApplicationState&) { list.setDataSourceClass(DataSourceClass::named(cls)); };
    };
    static const std::map<std::string, ListContent> contents{
        {"browseLibraryTracksSegue", {constRoot(&ApplicationState::tracksRoot, RootListClass::kSongs), &AppAnalytics::didBrowseSongs}},
        {"browseLibraryAlbumsSegue", {constRoot(&ApplicationState::albumsRoot, RootListClass::kAlbums), &AppAnalytics::didBrowseAlbums}},
        {"browseLibraryArtistsSegue", {constRoot(&ApplicationState::mediaRoot, RootListClass::kArtists), &AppAnalytics::didBrowseArtists}},
        {"browseLibraryFoldersSegue",
         {constRoot(&ApplicationState::mediaRootFolder, RootListClass::kFolders), &AppAnalytics::didBrowseFolders}},
        {"browseLibraryPlaylistsSegue",
         {constRoot(&ApplicationState::mediaPlaylistContainer, RootListClass::kPlaylists), &AppAnalytics::didBrowsePlaylists}},
        {"browseFavouritesSegue", {named("FavouritesDataSource"), &AppAnalytics::didBrowseStarredItems}},
        {"showGenresList", {root(&ApplicationState::genresRoot, RootListClass::kGenres), &AppAnalytics::didBrowseGenres}},
        {"browsePodcastsSegue", {root(&ApplicationState::podcastsRoot, RootListClass::kPodcasts), &AppAnalytics::didBrowsePodcasts}},
        {"browseAudiobooksSegue", {named("AudioBooksDataSource"), &AppAnalytics::didBrowseAudioBooks}},
        {"browseLibraryBookmarksSegue",
         {[](BrowseViewController& list, ApplicationState& state) {
              // Bookmarks need both a data source class and a root entity, so neither kind of
              // helper fits and the entry has its own closure.
              list.setDataSourceClass(DataSourceClass::named("BookmarksDataSource"));
              list.setPresentedEntity(state.bookmarksRoot());
          },
          &AppAnalytics::didBrowseBookmarks}},
        {"browseRecentlyAddedSegue", {named("RecentlyAddedAlbumsDataSource"), &AppAnalytics::didBrowseNewestAlbums}},
        {"browseDecadesSegue", {named("DecadesDataSource"), &AppAnalytics::didBrowseDecades}},
        {"browseRadiosSegue", {named("RadiosDataSource"), &AppAnalytics::didBrowseRadios}},
        {MusicLibraryViewController::kSearchSegue, {named("SearchSummaryDataSource"), &AppAnalytics::didSearchLibrary}},
    };
    return contents;
}

}  // namespace

// Runs before the destination is shown. Menu rows and the search button are looked up in the
// content table; the two sheets are not in it and are set up by their own functions. An identifier
// that matches none of these passes through with only the base class's handling.
void MusicLibraryViewController::prepareForSegue(ui::StoryboardSegue& segue, ui::KitObject* sender) {
    ViewController::prepareForSegue(segue, sender);
    const auto& id = segue.identifier();
    if (auto it = listContents().find(id); it != listContents().end()) {
        auto list = std::dynamic_pointer_cast<BrowseViewController>(segue.destination());
        auto state = state_.lock();
        // The list is filled only if the destination is a BrowseViewController and the application
        // state is still alive. The counter below does not depend on either.
        if (list && state) it->second.give(*list, *state);
        it->second.count();
    } else if (id == kMediaFilterSegue) {
        reportSheetFailure(configureMediaFilterSegue(*this, segue));
    } else if (id == kServerSelectorSegue) {
        reportSheetFailure(configureServerSelectorSegue(*this, segue));
    }
}

// Replaces the whole navigation stack with this menu followed by one list screen for each entity
// in the path. With showInfo the last entity gets no screen of its own; its info is shown on the
// list before it. For a path of artist, album, song that gives menu, artist, album, with the
// song's info on the album's list. Without a navigation controller or storyboard nothing happens.
void MusicLibraryViewController::browseTo(const std::vector<AudioEntity::Ptr>& path, bool animated, bool showInfo) {
    auto* navigation = navigationController();
    auto board = storyboard();
    if (!navigation || !board) return;
    std::vector<std::shared_ptr<ui::ViewController>> stack{sharedController()};
    // A copy, because the info item is taken off the end and the caller's path is const.
    auto entities = path;
    AudioEntity::Ptr infoItem;
    if (showInfo && !entities.empty()) {
        infoItem = entities.back();
        entities.pop_back();
    }
    std::shared_ptr<BrowseViewController> last;
    for (const auto& entity : entities) {
        auto list = std::dynamic_pointer_cast<BrowseViewController>(board->instantiate(BrowseViewController::kSceneIdentifier));
        // A scene that is not a BrowseViewController is left out, and the rest of the path still
        // gets its screens.
        if (!list) continue;
        list->setPresentedEntity(entity);
        stack.push_back(list);
        last = list;
    }
    navigation->setViewControllers(stack, animated);
    // Asked for only after the new stack is set, so the list is already in the navigation
    // controller. If the path held nothing but the info item, there is no list to show it on and
    // the menu stands alone.
    if (infoItem && last) last->showInfoForItem(infoItem);
}

// Tells the storyboard how to make the menu's scenes, segues and cells. The factories run later
// and keep their own copies of what they capture: the state weakly, so the storyboard does not
// keep it alive, the theme manager by shared ownership.
void registerMusicLibraryScenes(ui::Storyboard& storyboard, std::weak_ptr<ApplicationState> state, ServerStatusServicesPtr services,
                                std::shared_ptr<TNThemeManager> themeManager) {
    using Scene = MusicLibraryViewController;
    storyboard.registerScene(Scene::kSceneIdentifier, [state, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<Scene>(state, themeManager));
    });
    storyboard.registerScene(MediaFilterViewController::kSceneIdentifier, [state, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<MediaFilterViewController>(state, themeManager));
    });
    storyboard.registerScene("ServerSelectorViewController", [services, themeManager] {
        return std::static_pointer_cast<ui::ViewController>(std::make_shared<ServerSelectorViewController>(services, themeManager));
    });
    // Every menu row opens the same browse scene. Only the segue identifier tells the rows apart,
    // so a new item also needs an entry in listContents, or its list opens with no content given
    // and no opening counted.
    for (std::uint64_t i = 0; i < Scene::kItemCount; ++i)
        storyboard.registerSegue(Scene::kSceneIdentifier, {Scene::item(i).segue, ui::SegueKind::Show, BrowseViewController::kSceneIdentifier});
    storyboard.registerSegue(Scene::kSceneIdentifier, {Scene::kSearchSegue, ui::SegueKind::Show, BrowseViewController::kSceneIdentifier});
    storyboard.registerSegue(Scene::kSceneIdentifier,
                             {Scene::kMediaFilterSegue, ui::SegueKind::FormSheet, MediaFilterViewController::kSceneIdentifier});
    storyboard.registerSegue(Scene::kSceneIdentifier, {Scene::kServerSelectorSegue, ui::SegueKind::FormSheet, "ServerSelectorViewController"});
    storyboard.registerCellPrototype(Scene::kCellIdentifier, [](const std::string& id) -> ui::TableViewCellPtr {
        return std::make_shared<HomeMenuCell>(id);
    });
    // The menu's viewDidLoad dequeues its table header under this identifier, so the prototype has
    // to be registered before that view loads.
    storyboard.registerCellPrototype(MediaFilterHeaderView::kReuseIdentifier, [state](const std::string& id) -> ui::TableViewCellPtr {
        return std::make_shared<MediaFilterHeaderView>(id, state);
    });
}

}  // namespace tonaric
