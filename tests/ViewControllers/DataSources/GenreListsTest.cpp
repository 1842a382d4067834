// The genre lists: the exact exclusion of the podcast and audio-book genres, genres by size,
// the media folder never narrowing them, one genre's titles and children (names reach the
// store only as bound values), several genres case-insensitively, and the Audio Books list.
#include "DataSourceTestSupport.h"

#include "Application/UITweaks.h"
#include "ViewControllers/DataSources/DataSourceClass.h"
#include "ViewControllers/DataSources/GenreDataSources.h"
#include "ViewControllers/DataSources/LibraryListDataSources.h"

namespace tonaric {
namespace {

using Container = BrowseAudioEntityContainerDataSource;

// Holds a library with a genres root and an environment limited to the roots these lists use;
// playlists and radio stations stay unset.
class GenreLists : public test::DataSourceFixture {
protected:
    void SetUp() override {
        DataSourceFixture::SetUp();
        // The tweaks are dropped here and again in TearDown, so a starring mode chosen by one test
        // isn't held by the shared object in the next.
        UITweaks::resetSharedForTesting();
        openLibrary();
        createGenresRootIfMissing(*ctx, *server);
        DataSourceEnvironment environment;
        environment.defaults = [d = defaults] { return d; };
        environment.offlineMode = [this] { return appOffline; };
        environment.libraryRoots = [this] {
            DataSourceEnvironment::LibraryRoots roots;
            roots.albumsRoot = server->albumsRoot();
            roots.tracksRoot = server->tracksRoot();
            roots.mediaRoot = server->rootEntity();
            roots.genresRoot = server->genresRoot();
            return roots;
        };
        DataSourceEnvironment::set(std::move(environment));
        registerBuiltInDataSourceClasses();
    }
    void TearDown() override {
        UITweaks::resetSharedForTesting();
        DataSourceFixture::TearDown();
    }
    // The id is derived from the name, so "Audio Book" and "audio book" become two separate
    // genres. The number of songs is stored in the track number field, which is the value the
    // by-size order is checked against. The caller saves.
    AudioEntity::Ptr genre(const std::string& name, int songs, const std::string& folder = "") {
        auto g = createGenre(*ctx, platform::Value("g-" + name), server->genresRoot());
        g->setNameAndSortingForms(name);
        g->setGenre(name);
        g->setTrackNoValue(songs);
        if (!folder.empty()) g->setMusicFolderId(folder);
        return g;
    }
    // An album is tied to its genre by the name string alone; no genre entity has to exist for it.
    AudioEntity::Ptr albumOf(const std::string& id, const std::string& name, const std::string& genreName) {
        auto a = album(id, name);
        a->setGenre(genreName);
        return a;
    }
    // Goes section by section, because a list may split its items into several and the tests want
    // them all in one sequence.
    static std::vector<std::string> names(const BrowseViewControllerDataSource& l) {
        std::vector<std::string> out;
        for (int s = 0; s < l.numberOfSections(); ++s)
            for (const auto& o : l.allItemsInSection(s)) out.push_back(entityOf(o)->nameValue());
        return out;
    }
    bool appOffline = false;
};

// Sizes and folders are picked to expose mistakes: the two excluded genres are the largest, so
// they would lead the by-size list if they slipped through, and only Rock is in folder 1, so a
// folder that was applied would leave one genre.
TEST_F(GenreLists, PodcastAndAudioBookGenresAreLeftOutExactlyAndBySizeListsTheLargestFirst) {
    genre("Rock", 5, "1");
    genre("Jazz", 9, "2");
    genre("Audio Book", 50);
    genre("Podcast", 40);
    genre("audio book", 1);
    ASSERT_TRUE(ctx->save());
    MediaFilterState focused;
    focused.setMediaFolderId(std::string("1"));
    auto list = GenresDataSource::dataSource({}, delegate, focused);
    EXPECT_FALSE(list->mediaFilterState().mediaFolderId()) << "the factory drops the folder";
    EXPECT_EQ(list->title(), std::optional<std::string>("All genres"));
    ASSERT_TRUE(list->performFetch());
    auto all = names(*list);
    // Sorted by the test, since order isn't the point here. Plain string comparison puts capitals
    // first, which is why "audio book" comes after "Rock".
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"Jazz", "Rock", "audio book"}));

    list->setActiveSubType(DataSourceSubTypeBySize);
    // Not sorted by the test this time: Jazz (9), Rock (5), audio book (1) is the list's own
    // order. The lower-case genre stays because the exclusion compares exact spelling.
    EXPECT_EQ(names(*list), (std::vector<std::string>{"Jazz", "Rock", "audio book"}));

    // The filter arrives by the second route, an update to a living list instead of the factory,
    // and must be dropped there as well.
    list->updateMediaFilter(focused);
    EXPECT_FALSE(list->mediaFilterState().mediaFolderId()) << "a focus change leaves the genres alone";
    EXPECT_EQ(names(*list).size(), 3u);
}

TEST_F(GenreLists, StarredGenresAreOfferedOnlyWithEnhancedStarring) {
    auto list = GenresDataSource::dataSource({}, delegate, MediaFilterState());
    EXPECT_EQ(list->subTypesAvailable(), (std::vector<std::uint64_t>{1, 10}));
    // The list already exists when the mode changes, so its kinds must follow the current setting.
    // Mode 2 counts as enhanced here too, and the starred kind is added at the end.
    UITweaks::sharedTweaks()->setStarringMode(2);
    EXPECT_EQ(list->subTypesAvailable(), (std::vector<std::uint64_t>{1, 10, 3}));
    list->setActiveSubType(DataSourceSubTypeStarred);
    auto child = std::dynamic_pointer_cast<Container>(list->activeDataSource());
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->starredItemsOnly());
    EXPECT_EQ(list->title(), std::optional<std::string>("Starred genres"));
}

TEST_F(GenreLists, OneGenresTitlesChildrenAndANameThatLooksLikeAPattern) {
    // As an SQL LIKE pattern this name would also match the fourth album's genre, with % taking
    // the X and _ taking the Y. Only a literal comparison keeps "Sale Too" out, and the quotes
    // would break a query text put together from strings.
    const std::string odd = "50% \"Off\"_";
    albumOf("a1", "Blue Train", "Jazz");
    // Differs from the requested genre in case only, so it shows that a single genre is compared
    // exactly.
    albumOf("a2", "Kind of Blue", "jazz");
    albumOf("a3", "Sale", odd);
    albumOf("a4", "Sale Too", "50X \"Off\"Y");
    auto song = createTrack(*ctx, platform::Value("t1"), server->tracksRoot());
    song->setNameAndSortingForms("So What");
    song->setGenre(std::string("Jazz"));
    ASSERT_TRUE(ctx->save());

    auto jazz = GenreDataSource::dataSourceWithTableView({}, delegate, {"Jazz"}, MediaFilterState());
    EXPECT_EQ(jazz->title(), std::optional<std::string>("All Jazz Albums"));
    EXPECT_EQ(jazz->shortTitleForSubType(1), std::optional<std::string>("All Albums"));
    EXPECT_EQ(jazz->subTypesAvailable(), (std::vector<std::uint64_t>{1, 2, 3, 7, 13, 14, 21}));
    ASSERT_TRUE(jazz->performFetch());
    EXPECT_EQ(names(*jazz), std::vector<std::string>{"Blue Train"}) << "one genre is matched exactly";

    auto sale = GenreDataSource::dataSourceWithTableView({}, delegate, {odd}, MediaFilterState());
    ASSERT_TRUE(sale->performFetch());
    EXPECT_EQ(names(*sale), std::vector<std::string>{"Sale"}) << "% _ and quotes are the name's own characters";

    struct Case {
        std::uint64_t subType;
        bool shuffle, starred, offline;
    };
    // At most one flag is set in each row, so a flag carried over from the kind before it would be
    // caught. All four kinds present the albums root and differ only in these flags.
    for (const auto& c : {Case{1, false, false, false}, Case{2, true, false, false}, Case{3, false, true, false},
                          Case{7, false, false, true}}) {
        jazz->setActiveSubType(c.subType);
        auto child = std::dynamic_pointer_cast<Container>(jazz->activeDataSource());
        ASSERT_TRUE(child) << c.subType;
        EXPECT_EQ(child->presentedEntity(), server->albumsRoot());
        EXPECT_EQ(child->shuffle(), c.shuffle) << c.subType;
        EXPECT_EQ(child->starredItemsOnly(), c.starred) << c.subType;
        EXPECT_EQ(child->offlineMode(), c.offline) << c.subType;
        EXPECT_EQ(child->genre(), std::optional<std::string>("Jazz"));
    }
    // Random songs don't come from an album container but from a source that adapts to
    // connectivity, hence the different type to check for.
    jazz->setActiveSubType(DataSourceSubTypeRandomSecondary);
    EXPECT_TRUE(std::dynamic_pointer_cast<RandomSongsConnectivityAdaptingDataSource>(jazz->activeDataSource()));
    EXPECT_EQ(jazz->title(), std::optional<std::string>("Random Jazz Songs"));

    // Not offered, but a stored choice of 12 shows the genre's songs.
    jazz->setActiveSubType(DataSourceSubTypeAllSecondary);
    // This list never chooses a kind itself. It opens on the one `jazz` was just given, so the
    // choice must have been stored outside that object.
    auto later = GenreDataSource::dataSourceWithTableView({}, delegate, {"Jazz"}, MediaFilterState());
    EXPECT_EQ(later->title(), std::optional<std::string>("All Jazz Songs"));
    ASSERT_TRUE(later->performFetch());
    EXPECT_EQ(names(*later), std::vector<std::string>{"So What"});

    // Without a genre there is nothing to present, so no child is made, and the item count has to
    // cope with that and answer 0.
    auto empty = GenreDataSource::dataSourceWithTableView({}, delegate, {}, MediaFilterState());
    EXPECT_FALSE(empty->activeDataSource());
    EXPECT_EQ(empty->numberOfItems(), 0u);
}

TEST_F(GenreLists, RandomGenreSongsOfflineAreTheGenresCachedSongsShuffled) {
    // Songs 0 to 2 are Jazz and song 3 is Rock. All four get the same offline availability count,
    // so the genre alone decides which are left out.
    for (int i = 0; i < 4; ++i) {
        auto t = createTrack(*ctx, platform::Value("t" + std::to_string(i)), server->tracksRoot());
        t->setNameAndSortingForms("Song " + std::to_string(i));
        t->setGenre(std::string(i < 3 ? "Jazz" : "Rock"));
        t->setOfflineAvailabilityCountValue(-1);
    }
    ASSERT_TRUE(ctx->save());
    appOffline = true;
    auto jazz = GenreDataSource::dataSourceWithTableView({}, delegate, {"Jazz"}, MediaFilterState());
    jazz->setActiveSubType(DataSourceSubTypeRandomSecondary);
    // Asks the list to settle on a source for the present state, which is offline, before it is
    // fetched.
    jazz->reinitForCurrentConnectivity();
    auto random = std::dynamic_pointer_cast<RandomSongsConnectivityAdaptingDataSource>(jazz->activeDataSource());
    ASSERT_TRUE(random);
    ASSERT_TRUE(jazz->performFetch());
    auto songs = names(*jazz);
    // The order is shuffled and can't be predicted, so the songs are compared as a sorted set;
    // that shuffling is on is checked through the flag below.
    std::sort(songs.begin(), songs.end());
    EXPECT_EQ(songs, (std::vector<std::string>{"Song 0", "Song 1", "Song 2"}));
    auto offline = std::dynamic_pointer_cast<Container>(random->stickyOfflineDataSource());
    ASSERT_TRUE(offline);
    EXPECT_TRUE(offline->shuffle());
}

TEST_F(GenreLists, AudioBooksMatchAnyAudioBookGenreRegardlessOfCase) {
    // "AUDIOBOOK" can only match if case is ignored, and "Spoken Word" only if more than one genre
    // name is searched for. Rock is the control that must stay out.
    albumOf("a1", "The Long Read", "AUDIOBOOK");
    albumOf("a2", "Spoken", "Spoken Word");
    albumOf("a3", "Loud", "Rock");
    ASSERT_TRUE(ctx->save());
    auto books = AudioBooksDataSource::dataSource({}, delegate, MediaFilterState());
    EXPECT_EQ(books->subTypesAvailable(), (std::vector<std::uint64_t>{1, 2, 3, 7}));
    EXPECT_EQ(books->title(), std::optional<std::string>("All Audio Books"));
    EXPECT_FALSE(books->shortTitleForSubType(1));
    // With several genres the match ignores case, unlike the single genre above, so the list must
    // hold at least two.
    EXPECT_GE(books->genres().size(), 2u);
    ASSERT_TRUE(books->performFetch());
    auto found = names(*books);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Spoken", "The Long Read"}));
    // The names are found because SetUp registered the built-in classes; each must also offer the
    // form that needs no arguments.
    for (const char* name : {"GenresDataSource", "GenreDataSource", "AudioBooksDataSource"}) {
        auto cls = DataSourceClass::named(name);
        ASSERT_TRUE(cls) << name;
        EXPECT_TRUE(cls->offers(DataSourceForm::Bare)) << name;
    }
    EXPECT_EQ(DataSourceClass::named("AudioBooksDataSource")->make(DataSourceForm::Bare, {})->titleForSubType(7),
              "Cached Audio Books");
}

}  // namespace
}  // namespace tonaric
