// Which data source a list screen makes: the nineteen rules as one table, the classes later
// lists bring standing in as test descriptors under their names, and a named class that is
// not registered leaving the screen empty.
#include "BrowseScreenFixture.h"

#include "Model/objects/LibraryFactories.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using test::BrowseScreenFixture;

// What a descriptor's factory was asked to make.
struct Made {
    std::string className;
    // The form whose factory ran. A descriptor may offer several, and this tells which of them the
    // rule used.
    DataSourceForm form;
    AudioEntity::Ptr entity;
    std::vector<std::string> genres;
    std::shared_ptr<LibrarySearchResult> searchResult;
};

// Stands in for a list class by answering with whatever name it was given. It loads nothing: a
// fetch sets a flag and reports success, so the outcome of a case rests on the choice of class and
// not on library content.
class NamedTestDataSource final : public BrowseViewControllerDataSource {
public:
    NamedTestDataSource(std::string name, TableViewRef table, DelegateRef delegate, const MediaFilterState& filter)
        : BrowseViewControllerDataSource(std::move(table), std::move(delegate), filter), name_(std::move(name)) {}
    // The pointer leads into this object's own string, so it is good only as long as the data
    // source lives.
    const char* className() const override { return name_.c_str(); }
    void setUseDefaultArtistDataSourceSubType(bool v) override { useDefaultArtist = v; }
    bool performFetch(platform::Error*) override { return fetched = true; }
    bool useDefaultArtist = false, fetched = false;

private:
    std::string name_;
};

class DataSourceChoice : public BrowseScreenFixture {
protected:
    // Registration is reached through static calls and outlasts a single test, while the factories
    // hold this fixture's pointer. They are therefore taken out first; one left behind would write
    // into a destroyed fixture when next used.
    void TearDown() override {
        for (const auto& name : registered) DataSourceClass::unregisterClass(name);
        BrowseScreenFixture::TearDown();
    }
    void describe(const std::string& name, std::vector<DataSourceForm> forms) {
        std::map<DataSourceForm, DataSourceClass::Factory> factories;
        for (auto form : forms)
            factories[form] = [this, name, form](const DataSourceArguments& a) -> BrowseViewControllerDataSource::Ptr {
                made.push_back({name, form, a.entity, a.genres, a.searchResult});
                return BrowseViewControllerDataSource::create<NamedTestDataSource>(name, a.tableView, a.delegate, a.mediaFilter);
            };
        DataSourceClass::registerClass(std::make_shared<DataSourceClass>(name, std::move(factories)));
        registered.push_back(name);
    }
    std::vector<Made> made;
    std::vector<std::string> registered;
};

TEST_F(DataSourceChoice, TheNineteenRulesInOrder) {
    using F = DataSourceForm;
    // The classes later lists bring, each with the form its rule uses.
    const std::vector<std::pair<std::string, F>> later = {
        {"ServerBasedCategorySearchDataSource", F::WithInitialSearchResult},
        {"BrowsePlaylistContainerDataSource", F::ForAudioEntity},
        {"BrowseInorderPlayQueueDataSource", F::ForPlayQueue},
        {"SongsDataSource", F::WithTableView},
        {"AlbumsDataSource", F::WithTableView},
        {"ArtistsDataSource", F::WithTableView},
        {"GenresDataSource", F::WithTableView},
        {"PodcastsContainerDataSource", F::ForAudioEntity},
        {"FoldersDataSource", F::WithTableView},
        {"ArtistDataSource", F::ForAudioEntity},
        {"FolderDataSource", F::ForFolder},
        {"PlaylistDataSource", F::ForAudioEntity},
        {"GenreDataSource", F::ForGenres},
    };
    for (const auto& [name, form] : later) describe(name, {F::Bare, form});
    // Classes a creator hands over.
    describe("InfoPage", {F::ForAudioEntityWithInfo, F::ForAudioEntity, F::WithTableView});
    // Offers both forms so that the presence of an item decides: with the album it is rule 2, with
    // no item rule 3.
    describe("EntityOrTable", {F::ForAudioEntity, F::WithTableView});
    // Has no form for an item, so even a screen that has one, the bookmarks root, ends at the
    // table form.
    describe("BookmarksDataSource", {F::Bare, F::WithTableView});
    // The bare form alone is not usable for a class handed to the screen: rule 4 is noted and no
    // data source is made.
    describe("BareOnly", {F::Bare});

    auto albumItem = album("al", 2);
    auto artist = insert(AudioEntityTypeArtist, "ar", "Artist");
    auto folder = insert(AudioEntityTypeFolder, "fo", "Folder");
    auto playlist = insert(AudioEntityTypePlaylist, "pl", "Playlist");
    auto genre = insert(AudioEntityTypeGenre, "ge", "Jazz");
    // The genre rule passes a list of genre strings besides the item, and the check for rule 18
    // expects exactly this one.
    genre->setGenre(std::string("Jazz"));
    ASSERT_TRUE(save());
    auto serverResult = std::make_shared<LibrarySearchResult>(3, 10, state->tracksRoot(), std::vector<std::string>{"a"}, false,
                                                              LibrarySearchResult::Server);
    // Its container is the albums root, while the screen in that case is opened on the tracks
    // root. Rule 6 handing over the albums root thus shows that the result's container wins over
    // the screen's item.
    auto localResult = std::make_shared<LibrarySearchResult>(2, 4, state->albumsRoot(), std::nullopt, false,
                                                             LibrarySearchResult::Local);
    // A null root folder would turn its row into the "nothing to show" case and fail there with a
    // misleading rule number, so the test stops here instead.
    ASSERT_TRUE(state->mediaRootFolder()) << "the server's root folder";

    struct Case {
        const char* what;
        AudioEntity::Ptr entity;
        std::string givenClass;
        std::shared_ptr<LibrarySearchResult> result;
        // Position in the rule order, counted from 1; 0 means that no rule applied.
        int rule;
        std::string className;
        F form;
        AudioEntity::Ptr handedEntity;  // what the form was given
    };
    const std::string container = BrowseAudioEntityContainerDataSource::kClassName;
    const std::vector<Case> cases = {
        {"information form wins", albumItem, "InfoPage", nullptr, 1, "InfoPage", F::ForAudioEntityWithInfo, albumItem},
        {"for-item form with an item", albumItem, "EntityOrTable", nullptr, 2, "EntityOrTable", F::ForAudioEntity, albumItem},
        {"table form without an item", nullptr, "EntityOrTable", nullptr, 3, "EntityOrTable", F::WithTableView, nullptr},
        {"a root with a class of the table form", state->bookmarksRoot(), "BookmarksDataSource", nullptr, 3,
         "BookmarksDataSource", F::WithTableView, state->bookmarksRoot()},
        {"a class of no usable form", albumItem, "BareOnly", nullptr, 4, "BareOnly", F::Bare, nullptr},
        {"a server search result", state->tracksRoot(), "", serverResult, 5, "ServerBasedCategorySearchDataSource",
         F::WithInitialSearchResult, state->tracksRoot()},
        {"a local search result lists its container", state->tracksRoot(), "", localResult, 6, container, F::ForAudioEntity,
         state->albumsRoot()},
        {"the playlists", state->mediaPlaylistContainer(), "", nullptr, 7, "BrowsePlaylistContainerDataSource",
         F::ForAudioEntity, state->mediaPlaylistContainer()},
        {"the play queue", state->mediaPlayQueue(), "", nullptr, 8, "BrowseInorderPlayQueueDataSource", F::ForPlayQueue,
         state->mediaPlayQueue()},
        {"the songs", state->tracksRoot(), "", nullptr, 9, "SongsDataSource", F::WithTableView, state->tracksRoot()},
        {"the albums", state->albumsRoot(), "", nullptr, 10, "AlbumsDataSource", F::WithTableView, state->albumsRoot()},
        {"the artists", state->mediaRoot(), "", nullptr, 11, "ArtistsDataSource", F::WithTableView, state->mediaRoot()},
        {"the genres", state->genresRoot(), "", nullptr, 12, "GenresDataSource", F::WithTableView, state->genresRoot()},
        {"the podcasts", state->podcastsRoot(), "", nullptr, 13, "PodcastsContainerDataSource", F::ForAudioEntity,
         state->podcastsRoot()},
        {"the root folder", state->mediaRootFolder(), "", nullptr, 14, "FoldersDataSource", F::WithTableView,
         state->mediaRootFolder()},
        {"an artist", artist, "", nullptr, 15, "ArtistDataSource", F::ForAudioEntity, artist},
        {"a folder", folder, "", nullptr, 16, "FolderDataSource", F::ForFolder, folder},
        {"a playlist", playlist, "", nullptr, 17, "PlaylistDataSource", F::ForAudioEntity, playlist},
        {"a genre", genre, "", nullptr, 18, "GenreDataSource", F::ForGenres, genre},
        {"any other item", albumItem, "", nullptr, 19, container, F::ForAudioEntity, albumItem},
        {"nothing to show", nullptr, "", nullptr, 0, "", F::Bare, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each row, so that the later size check counts only what this screen had
        // built.
        made.clear();
        // An empty class name becomes a null descriptor, which leaves the choice to the search
        // result and the item. The result has to be set in the callback because rules 5 and 6
        // depend on it.
        auto screen = open(c.entity, c.givenClass.empty() ? nullptr : DataSourceClass::named(c.givenClass),
                           [&](BrowseViewController& s) {
                               s.setInitialSearchResult(c.result);
                               s.setUseDefaultArtistDataSourceSubType(true);
                           });
        const auto& choice = screen->dataSourceChoice();
        EXPECT_EQ(choice.rule, c.rule);
        EXPECT_EQ(choice.className, c.className);
        auto ds = screen->dataSource();
        // Both cases end without a data source, but only rule 4 keeps a class name: "BareOnly"
        // there, an empty one for rule 0.
        if (c.rule == 0 || c.rule == 4) {
            EXPECT_FALSE(ds);
            EXPECT_EQ(screen->tableView()->numberOfSections(), 0) << "an empty table";
            continue;
        }
        ASSERT_TRUE(ds);
        EXPECT_EQ(ds->className(), c.className);
        if (c.className == container) {
            EXPECT_EQ(ds->presentedEntity(), c.handedEntity);
            continue;
        }
        // Exactly one: a second entry would mean that the screen built a data source twice or
        // tried several forms.
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].form, c.form) << dataSourceFormName(made[0].form);
        EXPECT_EQ(made[0].entity, c.handedEntity);
        auto named = std::dynamic_pointer_cast<NamedTestDataSource>(ds);
        ASSERT_TRUE(named);
        EXPECT_EQ(named->useDefaultArtist, c.rule == 15) << "only the artist page hears the screen's flag";
        if (c.rule == 18) {
            EXPECT_EQ(made[0].genres, std::vector<std::string>{"Jazz"});
        }
        if (c.rule == 5) {
            EXPECT_EQ(made[0].searchResult, serverResult);
        }
    }
    // Keeps the table and the rules in step: adding or removing a rule fails here until the cases
    // are looked at again.
    EXPECT_EQ(browseDataSourceRules().size(), 19u);
}

TEST_F(DataSourceChoice, AClassNotRegisteredYetLeavesTheListEmpty) {
    album("al", 3);
    ASSERT_TRUE(save());
    // The albums root's own list, taken away for the case.
    DataSourceClass::unregisterClass("AlbumsDataSource");
    auto screen = open(state->albumsRoot());
    // The choice is recorded even though nothing could be made from it, so a missing class shows
    // as rule 10 without a data source, unlike rule 0.
    EXPECT_EQ(screen->dataSourceChoice().rule, 10);
    EXPECT_FALSE(screen->dataSource());
    auto table = screen->tableView();
    EXPECT_EQ(table->numberOfSections(), 0);
    EXPECT_TRUE(table->visibleCells().empty());
    EXPECT_EQ(screen->tableView()->delegate()->heightForRow(*table, {0, 0}), 66) << "no object: the fallback height";

    // The same albums through the container class, which the screen was given.
    auto listed = open(state->albumsRoot(), containerClass());
    // The handed class comes before the item's own rule, so the same root now gives rule 2 and
    // lists its one album without the albums class.
    EXPECT_EQ(listed->dataSourceChoice().rule, 2);
    EXPECT_EQ(listed->tableView()->numberOfRows(0), 1);

    // Registered again, the albums root opens as the albums list on "All albums".
    registerBuiltInDataSourceClasses();
    // A new screen is opened because the two above made their choice while the class was missing.
    auto albums = open(state->albumsRoot());
    EXPECT_EQ(albums->dataSourceChoice().rule, 10);
    ASSERT_TRUE(albums->dataSource());
    EXPECT_STREQ(albums->dataSource()->className(), "AlbumsDataSource");
    EXPECT_EQ(albums->dataSource()->title(), std::optional<std::string>("All albums"));
    EXPECT_EQ(albums->dataSource()->numberOfItems(), 1u);
}

}  // namespace
}  // namespace tonaric
