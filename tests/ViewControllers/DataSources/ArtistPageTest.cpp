// The artist page: the default and the stored sub type, the shared albums and songs children
// re-sorted in place, songs in year sections, the header's subtitle by sub type, and the
// server lists or the message naming the server a missing one needs.
#include "DataSourceTestSupport.h"

#include "Model/server/ServerCapabilities.h"
#include "ViewControllers/DataSources/ArtistDataSource.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/MessageDataSource.h"
#include "ViewControllers/DataSources/ServerBasedLists.h"
#include "ViewControllers/DataSources/SimilarArtistsDataSource.h"

namespace tonaric {
namespace {

using Container = BrowseAudioEntityContainerDataSource;

// The tests open the artist page on a small library and switch its sub type, checking which child
// list becomes active and what it shows. SetUp installs an environment whose callbacks read this
// fixture, then creates an artist with two albums and four songs, plus another artist's song that
// must stay out. Every page from open() shares that library and the stored defaults, so a choice
// made on one page can appear on the next. Capabilities are read through the fixture as well, so a
// test sets the flags before it selects a list that depends on them.
class ArtistPage : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        openLibrary();
        DataSourceEnvironment environment;
        environment.defaults = [d = defaults] { return d; };
        // Records each focus change, so a test can check that only the artist was ever focused.
        environment.setBrowseFocus = [this](const AudioEntity::Ptr& e) { focused.push_back(e); };
        environment.offlineMode = [this] { return appOffline; };
        environment.libraryRoots = [this] {
            DataSourceEnvironment::LibraryRoots roots;
            roots.albumsRoot = server->albumsRoot();
            roots.tracksRoot = server->tracksRoot();
            roots.mediaRoot = server->rootEntity();
            return roots;
        };
        // Reads the member when it is called, so the object assigned at the end of SetUp is found
        // although the environment is installed earlier.
        environment.serverCapabilities = [this] { return capabilities; };
        DataSourceEnvironment::set(std::move(environment));
        // Needed for the lookup by class name in the last test.
        registerBuiltInDataSourceClasses();

        aurora = createArtist(*ctx, platform::Value("ar1"), server->rootEntity());
        aurora->setNameAndSortingForms("Aurora Lane");
        // Albums out of name order by year; songs of both in mixed order.
        addAlbum("al1", "Second Wind", 2001, {{"s1", "Zephyr"}, {"s2", "Anchor"}});
        // By year Second Wind (2001) comes before First Light (2004), by name it is the other way
        // round, so the order of the result tells which sort was used.
        addAlbum("al2", "First Light", 2004, {{"s3", "Morning"}, {"s4", "Blue"}});
        // A second artist with one album and one song. Lists that forgot to filter by artist would
        // show them and break the counts below.
        auto other = createArtist(*ctx, platform::Value("ar2"), server->rootEntity());
        auto foreign = updateOrCreateAlbum(*ctx, platform::Value("al9"), other, server->albumsRoot());
        auto stray = updateOrCreateTrack(*ctx, platform::Value("s9"), foreign, server->tracksRoot());
        stray->setNameAndSortingForms("Stranger");
        // Set by hand like the artist id in addAlbum, so the song clearly belongs to the other
        // artist.
        stray->setArtistId(std::string("ar2"));
        ASSERT_TRUE(ctx->save());
        capabilities = SubsonicServerCapabilities::subsonic614();
    }
    // Adds an album of the main artist with its songs, all of the same year. Nothing is saved
    // here; SetUp saves once at the end.
    void addAlbum(const std::string& id, const std::string& name, int year,
                  std::vector<std::pair<std::string, std::string>> songs) {
        auto album = updateOrCreateAlbum(*ctx, platform::Value(id), aurora, server->albumsRoot());
        album->setNameAndSortingForms(name);
        album->setYearValue(static_cast<std::int16_t>(year));
        int n = 0;
        for (const auto& [songId, title] : songs) {
            auto t = updateOrCreateTrack(*ctx, platform::Value(songId), album, server->tracksRoot());
            t->setNameAndSortingForms(title);
            // The songs carry the year themselves, which the year sections of the song list are
            // expected to show.
            t->setYearValue(static_cast<std::int16_t>(year));
            t->setAlbumId(id);
            // Numbers run from 1 in the order given, so Zephyr is track 1 and Anchor track 2,
            // against their order by name.
            t->setTrackNoValue(++n);
            // What the browse focus stamps in the background.
            t->setArtistId(std::string("ar1"));
        }
    }
    // Creates a new page each time instead of reusing one, which is how the tests see what was
    // stored by an earlier page.
    std::shared_ptr<ArtistDataSource> open(bool useDefault = false) {
        auto page = ArtistDataSource::dataSourceForAudioEntity(aurora, {}, delegate, MediaFilterState());
        // Set before the fetch, so the first fetch already uses the right sub type.
        page->setUseDefaultArtistDataSourceSubType(useDefault);
        EXPECT_TRUE(page->performFetch()) << "the albums or songs of the library at once";
        return page;
    }
    // Keeps the list's own order, so comparisons check the sorting as well as the content.
    static std::vector<std::string> names(const BrowseViewControllerDataSource& l) {
        std::vector<std::string> out;
        for (const auto& o : l.allItems()) out.push_back(entityOf(o)->nameValue());
        return out;
    }
    AudioEntity::Ptr aurora;
    bool appOffline = false;
    std::shared_ptr<SubsonicServerCapabilities> capabilities;
};

TEST_F(ArtistPage, OpensOnAlbumsByYearUnlessAnotherChoiceIsStoredAndNotOverridden) {
    auto page = open();
    EXPECT_EQ(page->titleForSubType(page->activeSubType()), "Albums by year");
    EXPECT_EQ(page->title(), std::optional<std::string>("Aurora Lane"));
    EXPECT_EQ(names(*page), (std::vector<std::string>{"Second Wind", "First Light"}));
    // The expected list is as long as the recorded one and holds only the artist. Empty lists
    // would match too, which is why the next check is needed.
    EXPECT_EQ(focused, std::vector<AudioEntity::Ptr>(focused.size(), aurora)) << "the artist is the browse focus";
    EXPECT_FALSE(focused.empty());

    // Choosing a sub type also stores it, which the pages opened next depend on.
    page->setActiveSubType(DataSourceSubTypeByNameSecondary);
    EXPECT_EQ(open()->activeSubType(), DataSourceSubTypeByNameSecondary) << "the stored choice";
    // The stored choice is still there, but the flag makes this page start with the default sub
    // type.
    EXPECT_EQ(open(true)->activeSubType(), DataSourceSubTypeAll) << "the screen asked for the default";

    EXPECT_EQ(page->subTypesAvailable(), (std::vector<std::uint64_t>{1, 11, 12, 18, 16, 17, 15}));
    std::vector<std::uint64_t> serverOnly;
    // Keeps the order of the available list, so the result is compared with 16, 17 and 15 in that
    // order.
    for (auto s : page->subTypesAvailable())
        if (!page->isDataSourceSubTypeAvailableOffline(s)) serverOnly.push_back(s);
    EXPECT_EQ(serverOnly, (std::vector<std::uint64_t>{16, 17, 15}));
    EXPECT_EQ(page->imageNameForDataSourceSubType(18), std::optional<std::string>("Az"));
    EXPECT_EQ(page->imageNameForDataSourceSubType(12), std::optional<std::string>("song-small"));
    EXPECT_FALSE(page->supportsSearch());
}

TEST_F(ArtistPage, TheTwoAlbumOrdersShareOneChildThatIsReSortedAndFetchedAgain) {
    auto page = open();
    auto albums = page->albumsDataSource();
    ASSERT_TRUE(albums);
    page->setActiveSubType(DataSourceSubTypeByName);
    // Compares pointers: switching between the two album orders must not build a second list.
    EXPECT_EQ(page->activeDataSource(), albums) << "the same child";
    EXPECT_EQ(names(*page), (std::vector<std::string>{"First Light", "Second Wind"}));
    // Going back has to undo the sort by name; a leftover override would still show First Light
    // first.
    page->setActiveSubType(DataSourceSubTypeAll);
    EXPECT_EQ(names(*page), (std::vector<std::string>{"Second Wind", "First Light"})) << "the default order again";
    ASSERT_TRUE(page->dataSources());
    // Sub types 1 and 11 are both keys in the map and lead to the same object.
    EXPECT_EQ(page->dataSources()->at(1), page->dataSources()->at(11));
}

TEST_F(ArtistPage, SongsByYearComeInYearSectionsWithoutIndexAndByNameInTheDefaultOrder) {
    auto page = open();
    page->setActiveSubType(DataSourceSubTypeAllSecondary);
    auto songs = page->songsDataSource();
    ASSERT_TRUE(songs);
    EXPECT_EQ(page->activeDataSource(), songs);
    // Fatal, because the checks below read titles by section number.
    ASSERT_EQ(page->numberOfSections(), 2);
    EXPECT_EQ(page->titleForHeaderInSection(0), std::optional<std::string>("2001"));
    EXPECT_EQ(page->titleForHeaderInSection(1), std::optional<std::string>("2004"));
    EXPECT_FALSE(page->shouldDisplaySectionIndex());
    // Two songs from each album make four. The one called Stranger carries the other artist's id
    // and is left out.
    EXPECT_EQ(page->numberOfRowsInSection(0) + page->numberOfRowsInSection(1), 4) << "only this artist's songs";
    EXPECT_EQ(page->subtitleForListHeader(), std::optional<std::string>("Songs by year"));

    page->setActiveSubType(DataSourceSubTypeByNameSecondary);
    EXPECT_EQ(page->activeDataSource(), songs) << "one songs child";
    // The songs child is shared, so its year settings must be cleared on this switch. Left in
    // place, they would keep the list in year sections under the title for names.
    EXPECT_FALSE(songs->overrideSectionKey());
    EXPECT_FALSE(songs->overrideShowSectionIndex());
    EXPECT_TRUE(songs->overrideSortDescriptors().empty());
    // Collects the songs over however many sections the default order makes, then sorts them. The
    // check is about which songs appear, not where.
    std::vector<std::string> all;
    for (int s = 0; s < page->numberOfSections(); ++s)
        for (const auto& o : page->allItemsInSection(s)) all.push_back(entityOf(o)->nameValue());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"Anchor", "Blue", "Morning", "Zephyr"}));
    EXPECT_EQ(page->subtitleForListHeader(), std::optional<std::string>("Songs by name"));
    page->setActiveSubType(DataSourceSubTypeAll);
    EXPECT_FALSE(page->subtitleForListHeader()) << "the artist's own summary under the albums";
}

TEST_F(ArtistPage, AMissingServerFeatureShowsItsRequirementWhileTheOthersWork) {
    // The flags are set before the page is opened. Two features are present and one is missing, so
    // the page has to decide for each list separately.
    capabilities->flags.topSongs = true;
    capabilities->flags.similarSongs = true;
    capabilities->flags.similarArtists = false;
    auto page = open();
    page->setActiveSubType(DataSourceSubTypeSimilarArtists);
    // The active child is a message list standing in the place of the similar artists list.
    auto message = std::dynamic_pointer_cast<ServerCapabilityMissingDataSource>(page->activeDataSource());
    ASSERT_TRUE(message);
    EXPECT_EQ(page->tableFooterMessage(),
              std::optional<std::string>(capabilities->similarArtistsServerRequirement() +
                                         "\n\nThe server must be upgraded to use this feature."));
    // The message is shown as a footer only; the list itself has no rows.
    EXPECT_EQ(page->numberOfItems(), 0u);
    EXPECT_EQ(page->subtitleForListHeader(), std::optional<std::string>("Similar Artists"));
    page->setActiveSubType(DataSourceSubTypeTopSongs);
    EXPECT_TRUE(std::dynamic_pointer_cast<ServerBasedTopSongsDataSource>(page->activeDataSource()));
    page->setActiveSubType(DataSourceSubTypeArtistRadio);
    EXPECT_TRUE(std::dynamic_pointer_cast<ServerBasedSimilarSongsDataSource>(page->activeDataSource()));

    capabilities->flags.similarArtists = true;
    // A new page is opened after the flag changes. Asking for the default starts it on the albums,
    // whatever was stored before.
    auto later = open(true);
    later->setActiveSubType(DataSourceSubTypeSimilarArtists);
    EXPECT_TRUE(std::dynamic_pointer_cast<SimilarArtistsDataSource>(later->activeDataSource()));
}

TEST_F(ArtistPage, TheScreenFindsThePageByClassName) {
    auto cls = DataSourceClass::named("ArtistDataSource");
    ASSERT_TRUE(cls);
    DataSourceArguments arguments;
    arguments.delegate = delegate;
    arguments.entity = aurora;
    // The class returns a general data source, so the cast checks that the name led to the right
    // type and not just to something.
    auto made = std::dynamic_pointer_cast<ArtistDataSource>(cls->make(DataSourceForm::ForAudioEntity, arguments));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->presentedEntity(), aurora);
    // Created without an artist, which shows that the title depends only on the sub type number.
    EXPECT_EQ(BrowseViewControllerDataSource::create<ArtistDataSource>()->titleForSubType(16),
              "Similar songs / Artist radio");
}

}  // namespace
}  // namespace tonaric
