// The tab factory: every list tab a navigation stack over a list screen with its content and
// tab item, the player screens unwrapped, the bookmarks list over both its container and its
// class, and the frequently-played list chosen by the server's capabilities.
#include "MainScreensFixture.h"

#include "ViewControllers/Main/TabBarItemKind.h"
#include "ViewControllers/Main/ViewControllerFactory.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::MainScreensFixture;

// Adds the factory under test to the base fixture, and puts the list classes it looks up by name
// into the class registry for the length of one test.
class TabFactory : public MainScreensFixture {
protected:
    // The classes are registered with an empty map of factories: the tests below read a class's
    // name at most, so no data source has to be buildable from them.
    void SetUp() override {
        // The base goes first because the factory below is built from its board and state.
        MainScreensFixture::SetUp();
        // The list classes the factory names, as the build will register them.
        for (const char* name : {"BookmarksDataSource", "ServerBasedFrequentlyPlayedAlbumsDataSource", "FavouritesDataSource"})
            DataSourceClass::registerClass(std::make_shared<DataSourceClass>(name, std::map<DataSourceForm, DataSourceClass::Factory>{}));
        factory = std::make_unique<ViewControllerFactory>(board, state);
    }
    // The registry is static and outlives the fixture, so the three names are taken out again;
    // otherwise a later test would find classes that can build nothing.
    void TearDown() override {
        for (const char* name : {"BookmarksDataSource", "ServerBasedFrequentlyPlayedAlbumsDataSource", "FavouritesDataSource"})
            DataSourceClass::unregisterClass(name);
        MainScreensFixture::TearDown();
    }
    // Unwraps a tab to the list at the root of its stack. The result is null for a null tab, for a
    // tab that is not a navigation controller and for a root of another class, so callers check
    // one pointer for all three.
    std::shared_ptr<BrowseViewController> listOf(const std::shared_ptr<ui::ViewController>& tab) {
        auto* navigation = tab ? tab->asNavigationController() : nullptr;
        return navigation ? std::dynamic_pointer_cast<BrowseViewController>(navigation->viewControllers().front()) : nullptr;
    }
    std::unique_ptr<ViewControllerFactory> factory;
};

TEST_F(TabFactory, ListTabsAreNavigationStacksWithTheirTitleAndPicture) {
    struct Case {
        std::uint64_t kind;
        const char* title;
        AudioEntity::Ptr root;
    };
    // The roots are read from the state that the factory was given, so the comparison below is by
    // identity of the entity. A null root means that the list has no container.
    const Case cases[] = {
        {TabBarItemSongs, "Songs", state->tracksRoot()},
        {TabBarItemAlbums, "Albums", state->albumsRoot()},
        {TabBarItemArtists, "Artists", state->mediaRoot()},
        {TabBarItemPlaylists, "Playlists", state->mediaPlaylistContainer()},
        {TabBarItemFavourites, "Favourites", nullptr},
        {TabBarItemAudiobooks, "Audio Books", nullptr},
        {TabBarItemRecentlyAddedAlbums, "Newest", nullptr},
        {TabBarItemRadio, "Radio Stations", nullptr},
        {TabBarItemSearch, "Search", nullptr},
        {TabBarItemFrequentAlbums, "Frequent", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto tab = factory->viewControllerForKind(c.kind);
        ASSERT_TRUE(tab);
        EXPECT_TRUE(tab->isKindOfClass("NavBarLessNavigationControllerViewController"));
        EXPECT_EQ(tab->tabBarItem()->title(), c.title);
        EXPECT_TRUE(tab->tabBarItem()->image()) << "every tab has its picture";
        auto list = listOf(tab);
        ASSERT_TRUE(list);
        // For the rows with a null root this is a check as well: such a list must present no
        // entity.
        EXPECT_EQ(list->presentedEntity(), c.root);
    }
    // A kind without a list tab gives a null pointer, not an empty stack or some default tab.
    for (std::uint64_t kind : {0, 16, 17, 18, 20}) EXPECT_FALSE(factory->viewControllerForKind(kind)) << kind;
}

TEST_F(TabFactory, AlbumsShowAsAContainerUntilTheirOwnListClassIsThere) {
    // Without the albums list's own class the tab names the container list; with it, the
    // screen's own choice names it.
    const auto own = DataSourceClass::named("AlbumsDataSource");
    // The class found above is held in own while its name is out of the registry, so that the same
    // object can go back in below.
    DataSourceClass::unregisterClass("AlbumsDataSource");
    auto albums = listOf(factory->viewControllerForBrowsingAlbums());
    ASSERT_TRUE(albums->dataSourceClass());
    EXPECT_EQ(albums->dataSourceClass()->name(), BrowseAudioEntityContainerDataSource::kClassName);
    // An empty class does when there was none before, since what counts here is that the name can
    // be found.
    DataSourceClass::registerClass(
        own ? own : std::make_shared<DataSourceClass>("AlbumsDataSource", std::map<DataSourceForm, DataSourceClass::Factory>{}));
    EXPECT_FALSE(listOf(factory->viewControllerForBrowsingAlbums())->dataSourceClass()) << "the screen's own choice names it";
    // Leaves the registry as it was found: a class that was there stays, one made up for this test
    // goes.
    if (!own) DataSourceClass::unregisterClass("AlbumsDataSource");
}

TEST_F(TabFactory, TheBookmarksListHasBothItsContainerAndItsClass) {
    auto bookmarks = listOf(factory->viewControllerForBrowsingBookmarks());
    ASSERT_TRUE(bookmarks);
    EXPECT_EQ(bookmarks->presentedEntity(), state->bookmarksRoot());
    ASSERT_TRUE(bookmarks->dataSourceClass());
    EXPECT_EQ(bookmarks->dataSourceClass()->name(), "BookmarksDataSource");
    // The frequent list's class is chosen by capabilities, and the name expected here is one that
    // SetUp registered.
    auto frequent = listOf(factory->viewControllerForBrowsingFrequentAlbums());
    ASSERT_TRUE(frequent->dataSourceClass());
    EXPECT_EQ(frequent->dataSourceClass()->name(), "ServerBasedFrequentlyPlayedAlbumsDataSource")
        << "a server without client-side play counts";
}

TEST_F(TabFactory, ThePlayerScreensAreNotWrapped) {
    auto pager = factory->pagingPlayerViewController();
    ASSERT_TRUE(std::dynamic_pointer_cast<test::TestPlayerPager>(pager));
    EXPECT_EQ(pager->tabBarItem()->title(), "Player");
    auto queue = factory->queueViewController();
    ASSERT_TRUE(queue);
    EXPECT_FALSE(queue->asNavigationController());
    EXPECT_EQ(queue->tabBarItem()->title(), "Queue");
    // The switch acts on controllers made after it: the same songs call gave a navigation stack in
    // the first test and gives the bare list now.
    factory->setWrapInNavigationController(false);
    EXPECT_FALSE(factory->viewControllerForBrowsingSongs()->asNavigationController());
}

}  // namespace
}  // namespace tonaric
