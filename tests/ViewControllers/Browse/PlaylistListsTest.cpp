// The playlist's track list (playlist order, the pictures of a playlist without its own, offline rows, reordering into the database,
// following a harvest, the play window) and the playlists, podcasts and bookmarks lists (sub
// types, the fetches they make, offline, search, the folder focus, dates).
#include "BrowseScreenFixture.h"

#include "Application/UITweaks.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "ViewControllers/Cells/BrowseListCell.h"
#include "ViewControllers/DataSources/DataSourceEnvironment.h"
#include "ViewControllers/DataSources/BookmarksDataSource.h"
#include "ViewControllers/DataSources/BrowsePlaylistContainerDataSource.h"
#include "ViewControllers/DataSources/PlaylistDataSource.h"
#include "ViewControllers/DataSources/PodcastsContainerDataSource.h"

namespace tonaric::test {
namespace {

// Hears when the list's entity changed (the screen refreshes its header then).
class EntityChangeDelegate final : public BrowseViewControllerDataSourceProtocol {
public:
    // The counters only grow, and one listener serves all the lists a test creates, so a check
    // must either come while a single list has reported or compare with a count taken beforehand.
    int entityChanges = 0, fetchesFinished = 0;
    void configureCell(platform::ui::TableViewCell*, const AudioEntity::Ptr&) override {}
    void dataSourceWillBeginSearch(BrowseViewControllerDataSource&) override {}
    // Although the callback is named after a search, the refetch that follows a moved row reports
    // through it too, so its count stands for finished fetches.
    void dataSourceDidFinishSearch(BrowseViewControllerDataSource&) override { ++fetchesFinished; }
    bool implementsDidChangePresentedEntity() const override { return true; }
    void dataSourceDidChangePresentedEntity(BrowseViewControllerDataSource&, const AudioEntity::Ptr&) override {
        ++entityChanges;
    }
};

// Builds the library content directly, without a server. A playlist refers to its tracks only
// through the ids in its comma-separated text, so a test has to create tracks under the same ids
// for rows to appear.
class PlaylistLists : public BrowseScreenFixture {
protected:
    // Tracks "t0" .. under the tracks root, named "Track 0" ..
    std::vector<AudioEntity::Ptr> tracks(int n) {
        std::vector<AudioEntity::Ptr> out;
        for (int i = 0; i < n; ++i) {
            auto t = insert(AudioEntityTypeTrack, "t" + std::to_string(i), "Track " + std::to_string(i));
            t->setDuration(100);
            t->addParent(state->tracksRoot());
            out.push_back(t);
        }
        return out;
    }
    // The order of the ids in csv is the playlist order. Passing false for loaded imitates a
    // playlist whose content has not arrived; a test ends that state by setting the flag itself.
    // Nothing is saved here, so tests that depend on a saved context call main->save() afterwards.
    AudioEntity::Ptr playlist(const std::string& id, const std::string& csv, bool loaded = true) {
        auto p = insert(AudioEntityTypePlaylist, id, "List " + id);
        p->addParent(state->mediaPlaylistContainer());
        p->setChildIdsCSV(csv);
        p->setFullyLoadedValue(loaded);
        return p;
    }
    // Flattens the sections into one sequence of ids, so a comparison checks order and content but
    // not where a section begins.
    static std::vector<std::string> rows(const BrowseViewControllerDataSource& list) {
        std::vector<std::string> out;
        for (int s = 0; s < list.numberOfSections(); ++s)
            for (int r = 0; r < list.numberOfRowsInSection(s); ++r)
                out.push_back(entityOf(list.objectAtIndexPath({s, r}))->providerIdValue());
        return out;
    }
    std::shared_ptr<EntityChangeDelegate> listener = std::make_shared<EntityChangeDelegate>();
};

using Ids = std::vector<std::string>;

TEST_F(PlaylistLists, APlaylistListsItsTracksInPlaylistOrderOnceLoadedAndNoFooterWhenEmpty) {
    tracks(3);
    // The stored order differs from the order of creation and from the order of the ids, so a list
    // sorted by either would fail the comparison below.
    auto p = playlist("p", "t2,t0,t1", false);
    auto list = PlaylistDataSource::dataSourceForAudioEntity(p, {}, listener, {});
    EXPECT_FALSE(list->performFetch()) << "not loaded yet";
    EXPECT_EQ(list->numberOfRowsInSection(0), 0);
    // There is no second performFetch: setting the flag is enough, because the list follows its
    // playlist and fetches by itself.
    p->setFullyLoadedValue(true);
    EXPECT_EQ(rows(*list), (Ids{"t2", "t0", "t1"})) << "the end of the load brings the tracks in";
    EXPECT_EQ(listener->entityChanges, 1);
    // Three rows occupy 0 to 2, so row 3 is the first one past the end, and section 1 does not
    // exist. Both lookups must give the empty alternative instead of reading out of range.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->objectAtIndexPath({0, 3})));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(list->objectAtIndexPath({1, 0})));
    // The lookup also works backwards from an entity: t0 is second in "t2,t0,t1", hence row 1.
    EXPECT_EQ(list->indexPathsOfObjectsReferencingAudioEntity(state->tracksRoot()->childrenWithProviderIds({"t0"}).front()),
              (std::vector<IndexPath>{{0, 1}}));

    auto empty = playlist("e", "");
    // A loaded playlist without tracks is a successful fetch with zero rows, unlike the unloaded
    // one above, whose fetch returned false. Neither mode may put a message in the footer.
    for (bool offline : {false, true}) {
        auto l = PlaylistDataSource::dataSourceForAudioEntity(empty, {}, listener, {});
        l->setOfflineMode(offline);
        EXPECT_TRUE(l->performFetch());
        EXPECT_EQ(l->numberOfItems(), 0u);
        EXPECT_FALSE(l->tableFooterMessage()) << (offline ? "offline" : "online");
    }
}

TEST_F(PlaylistLists, APlaylistWithoutAPictureShowsItsTracksCoversOneTilePerCover) {
    // Six tracks of four covers (two share "c1", two "c2") and one without a cover.
    auto t = tracks(7);
    // The empty string stands for no cover and becomes nullopt in the loop. The first holders of
    // the covers are t1 (c1), t3 (c2), t4 (c3) and t6 (c4); t2 and t5 repeat a cover and must not
    // add a tile.
    const char* covers[] = {"", "c1", "c1", "c2", "c3", "c2", "c4"};
    for (int i = 0; i < 7; ++i) t[i]->setCoverArt(*covers[i] ? std::optional<std::string>(covers[i]) : std::nullopt);
    auto bare = playlist("p", "t0,t1,t2,t3,t4,t5,t6");
    auto pictured = playlist("q", "t1,t3");
    pictured->setCoverArt("pl-q");
    ASSERT_TRUE(main->save());
    int loads = 0;
    // The current environment is copied and only the cover loader is replaced, so its other
    // members stay as they were. The stub completes at once with a small image, which leaves no
    // picture pending, and counts the requests.
    auto environment = DataSourceEnvironment::current();
    environment.loadCoverArt = [&loads](platform::ui::ImageView& view, const AudioEntity&, TNCoverArtCompletion done) {
        ++loads;
        done(view, platform::graphics::Image::filled(platform::graphics::Color::rgba(1, 0, 0), {20, 20}, 1), false);
    };
    DataSourceEnvironment::set(environment);

    // The list's row shows the first track that has a cover; a playlist's own picture wins.
    EXPECT_EQ(BrowseListCell::pictureOf(bare), t[1]);
    EXPECT_EQ(BrowseListCell::pictureOf(pictured), pictured);
    auto coverless = playlist("r", "t0");
    EXPECT_EQ(BrowseListCell::pictureOf(coverless), coverless) << "no track with a cover: the playlist's placeholder";
    // With a limit of 1 only t0 is examined, and it has no cover; t1 would qualify but lies beyond
    // the limit.
    EXPECT_EQ(PlaylistFactory::firstTrackWithCoverArt(bare, 1), nullptr) << "only the first tracks are looked at";

    // The page: a collage of one tile per cover, in a 2 x 2 grid for four covers.
    auto list = PlaylistDataSource::dataSourceForAudioEntity(bare, {}, listener, {});
    ASSERT_TRUE(list->useRandomCollageHeaderImage());
    ASSERT_TRUE(list->performFetch());
    // The collage is built over time and not inside performFetch, so the clock has to move before
    // its tiles are counted.
    ASSERT_TRUE(kit->driver().advance(0.5));
    EXPECT_EQ(list->imageCollageBuilder()->imageCount(), 4u);
    EXPECT_EQ(list->headerImageEntities(), (std::set<AudioEntity::Ptr>{t[1], t[3], t[4], t[6]}));
    // Six tracks have covers, but only four loads happen: the duplicates are removed before
    // loading, not after.
    EXPECT_EQ(loads, 4);
    EXPECT_EQ(list->imageCollageBuilder()->layout().rectsForIndexes().size(), 4u);
    EXPECT_TRUE(list->imageCollageBuilder()->pendingImageCount() == 0);

    // A playlist with its own picture, or with collage headers turned off, shows no collage.
    EXPECT_FALSE(PlaylistDataSource::dataSourceForAudioEntity(pictured, {}, listener, {})->useRandomCollageHeaderImage());
    // The tweaks object is shared beyond this test, so the switch is put back two lines down. The
    // check in between is an EXPECT, which lets the reset run even when the check fails.
    UITweaks::sharedTweaks()->setDisableCollageHeaderImages(true);
    EXPECT_FALSE(PlaylistDataSource::dataSourceForAudioEntity(bare, {}, listener, {})->useRandomCollageHeaderImage());
    UITweaks::sharedTweaks()->setDisableCollageHeaderImages(false);
}

// The list is only created here, and performFetch is not called: both the waiting for tracks and
// the late collage have to start from the list itself.
TEST_F(PlaylistLists, APlaylistLoadedAfterTheCollageGaveUpStillGetsIt) {
    auto t = tracks(4);
    for (int i = 0; i < 4; ++i) t[i]->setCoverArt("c" + std::to_string(i));
    auto p = playlist("p", "t0,t1,t2,t3", false);
    ASSERT_TRUE(main->save());
    auto environment = DataSourceEnvironment::current();
    environment.loadCoverArt = [](platform::ui::ImageView& view, const AudioEntity&, TNCoverArtCompletion done) {
        done(view, platform::graphics::Image::filled(platform::graphics::Color::rgba(0, 1, 0), {20, 20}, 1), false);
    };
    DataSourceEnvironment::set(environment);
    auto list = PlaylistDataSource::dataSourceForAudioEntity(p, {}, listener, {});
    ASSERT_TRUE(kit->driver().advance(3)) << "the collage waits about 1.5 s for a list, then gives up";
    EXPECT_TRUE(list->headerImageEntities().empty());
    // Loading ends well after the wait ran out. The change of the flag has to start the collage
    // again, with one tile for each of the four different covers.
    p->setFullyLoadedValue(true);
    ASSERT_TRUE(kit->driver().advance(0.5));
    EXPECT_EQ(list->headerImageEntities().size(), 4u);
    EXPECT_EQ(list->imageCollageBuilder()->pendingImageCount(), 0u);
}

TEST_F(PlaylistLists, OfflineOnlyCachedTracksShowAndMovesAreRefused) {
    auto t = tracks(5);
    // The counts 1 and 2 show that a track counts as cached from one upwards; the others keep the
    // count they were created with and stay hidden.
    t[1]->setOfflineAvailabilityCountValue(1);
    t[3]->setOfflineAvailabilityCountValue(2);
    auto p = playlist("p", "t0,t1,t2,t3,t4");
    ASSERT_TRUE(main->save());
    auto list = PlaylistDataSource::dataSourceForAudioEntity(p, {}, listener, {});
    list->setOfflineMode(true);
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(rows(*list), (Ids{"t1", "t3"}));
    // Offline rows are not playlist positions: rows 0 and 1 are t1 and t3, stored at positions 1
    // and 3. Applied to the stored order, this move would shift t0 instead, so it is refused and
    // neither the order nor the sync flag may change.
    EXPECT_FALSE(list->moveRowAtIndexPath({0, 0}, {0, 1}));
    EXPECT_EQ(p->childIdsCSVValue(), "t0,t1,t2,t3,t4");
    EXPECT_FALSE(p->needServerSync());
}

TEST_F(PlaylistLists, MovingARowStoresTheNewOrderFlagsSavesAndRefetches) {
    tracks(3);
    auto p = playlist("p", "t0,t1,t2");
    ASSERT_TRUE(main->save());
    auto list = PlaylistDataSource::dataSourceForAudioEntity(p, {}, listener, {});
    ASSERT_TRUE(list->performFetch());
    // The first fetch has already been reported, so its count is the baseline and the check below
    // measures what the move alone adds.
    const int fetches = listener->fetchesFinished;
    // The target is the row's place after it has been taken out: removing t0 leaves t1,t2, and
    // inserting it at 2 gives t1,t2,t0.
    EXPECT_TRUE(list->moveRowAtIndexPath({0, 0}, {0, 2}));
    EXPECT_EQ(p->childIdsCSVValue(), "t1,t2,t0");
    EXPECT_TRUE(p->needServerSync());
    // The test does not save after the move, so a context without changes proves that the move
    // saved both the order and the flag.
    EXPECT_FALSE(main->hasChanges()) << "saved";
    EXPECT_EQ(rows(*list), (Ids{"t1", "t2", "t0"}));
    EXPECT_EQ(listener->fetchesFinished, fetches + 1) << "the stored order is fetched again";
    EXPECT_EQ(listener->entityChanges, 1);
    // Three rows end at index 2, so row 3 is no valid source, and the move is refused before
    // anything is stored.
    EXPECT_FALSE(list->moveRowAtIndexPath({0, 3}, {0, 0})) << "a row beyond the list";
}

TEST_F(PlaylistLists, AHarvestChangingDurationOrTracksRefreshesListAndHeader) {
    tracks(4);
    auto p = playlist("p", "t0,t1");
    auto list = PlaylistDataSource::dataSourceForAudioEntity(p, {}, listener, {});
    ASSERT_TRUE(list->performFetch());
    // A new duration leaves the rows alone but changes what the header shows, so the listener must
    // hear of it.
    p->setDuration(321);
    EXPECT_EQ(listener->entityChanges, 1);
    EXPECT_EQ(list->duration(), 321u);
    // t3 was in the library but not in the playlist. Changing the ids alone has to refetch the
    // rows, as no fetch is requested here.
    p->setChildIdsCSV(std::string("t3,t0,t1"));
    EXPECT_EQ(listener->entityChanges, 2);
    EXPECT_EQ(rows(*list), (Ids{"t3", "t0", "t1"}));
    p->setName(std::string("Renamed"));
    // The tests of this class see a report for the loaded flag, the duration and the child ids.
    // The name is not among them, so the count stays at 2.
    EXPECT_EQ(listener->entityChanges, 2) << "only the three keys are followed";
}

TEST_F(PlaylistLists, PlayingFromARowHandsTheFactoryItsWindow) {
    tracks(6);
    auto p = playlist("p", "t0,t1,t2,t3,t4,t5");
    auto list = PlaylistDataSource::dataSourceForAudioEntity(p, {}, listener, {});
    ASSERT_TRUE(list->performFetch());
    // The limit of 100 exceeds the six tracks, so the whole playlist is handed over, with the
    // tapped row 3 as the current index.
    auto all = list->playlistForItemsAtIndexPath({0, 3}, 100);
    ASSERT_TRUE(all);
    EXPECT_EQ(ids(all->allItems()), (Ids{"t0", "t1", "t2", "t3", "t4", "t5"}));
    EXPECT_EQ(all->currentIndex(), 3u);
    EXPECT_EQ(all->playlistSource(), p);
    // When the limit is smaller than the list, the window starts at the tapped row: 2 tracks from
    // row 3 are t3 and t4, and nothing before them is included.
    auto window = list->playlistForItemsAtIndexPath({0, 3}, 2);
    ASSERT_TRUE(window);
    EXPECT_EQ(ids(window->allItems()), (Ids{"t3", "t4"}));
}

// ---- the container lists

class ContainerLists : public PlaylistLists {
protected:
    // Owned and not, starred and not, cached and not, and one deleted on the device.
    void playlists() {
        struct Row {
            const char *id, *name;
            bool owned, starred, cached, deleted;
        };
        // Each filter has rows that match and rows that do not. Xray is owned and cached but
        // marked as deleted, so it would appear under two sub types if the deletion mark were
        // ignored.
        for (const Row& r : {Row{"a", "Alpha", true, false, false, false}, Row{"b", "Bravo", false, true, true, false},
                             Row{"c", "Charlie", true, true, false, false}, Row{"d", "Delta", false, false, false, false},
                             Row{"x", "Xray", true, false, true, true}}) {
            auto p = insert(AudioEntityTypePlaylist, r.id, r.name);
            p->addParent(state->mediaPlaylistContainer());
            p->setOwnedPlaylist(r.owned);
            if (r.starred) p->setStarredDate(platform::Date::now());
            if (r.cached) p->setOfflineAvailabilityCountValue(1);
            if (r.deleted) p->playlist_markDeleted();
        }
        // A failed ASSERT in a helper leaves only the helper, so the calling test would still go
        // on with its own checks.
        ASSERT_TRUE(main->save());
    }
};

TEST_F(ContainerLists, PlaylistSubTypesFilterWithoutFetchingExceptStarredAndCached) {
    playlists();
    auto list = BrowsePlaylistContainerDataSource::dataSourceForAudioEntity(state->mediaPlaylistContainer(), {}, listener, {});
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(list->activeSubType(), DataSourceSubTypeAll);
    EXPECT_EQ(list->title(), "All playlists");
    struct Case {
        std::uint64_t subType;
        Ids shown;
        std::size_t fetches;  // made by the switch
    };
    // The order of the cases matters, because the expected fetches depend on the sub type that was
    // active before. Mine, shared and all filter one fetched set and cost nothing among
    // themselves; entering starred or cached costs a fetch, and so does going back from them.
    const Case cases[] = {
        {DataSourceSubTypeMine, {"a", "c"}, 0},        {DataSourceSubTypeShared, {"b", "d"}, 0},
        {DataSourceSubTypeAll, {"a", "b", "c", "d"}, 0}, {DataSourceSubTypeStarred, {"b", "c"}, 1},
        {DataSourceSubTypeShared, {"b", "d"}, 1},      {DataSourceSubTypeCached, {"b"}, 1},
        {DataSourceSubTypeMine, {"a", "c"}, 1},
    };
    for (const auto& c : cases) {
        // fetchCount runs on over the life of the list, so the difference isolates what a single
        // switch costs.
        const auto before = list->fetchCount();
        list->setActiveSubType(c.subType);
        EXPECT_EQ(rows(*list), c.shown) << list->titleForSubType(c.subType);
        EXPECT_EQ(list->fetchCount() - before, c.fetches) << list->titleForSubType(c.subType);
    }
    // Playing a shown row starts at its place among everything fetched.
    list->setActiveSubType(DataSourceSubTypeShared);
    // Row 1 of the shown b,d is d, which sits at index 3 of a,b,c,d,x. The play list is made from
    // the fetched set and not from the filtered rows, which is why the deleted x is in it as well.
    auto played = list->playlistForItemsAtIndexPath({0, 1}, 10);
    ASSERT_TRUE(played);
    EXPECT_EQ(ids(played->allItems()), (Ids{"a", "b", "c", "d", "x"}));
    EXPECT_EQ(played->currentIndex(), 3u) << "Delta, the second shared one";
}

TEST_F(ContainerLists, StarredIsOfferedOnlyWithEnhancedStarring) {
    auto playlistsList = BrowsePlaylistContainerDataSource::dataSourceForAudioEntity(state->mediaPlaylistContainer(), {}, listener, {});
    auto podcasts = PodcastsContainerDataSource::dataSourceForAudioEntity(state->podcastsRoot(), {}, listener, {});
    using S = std::vector<std::uint64_t>;
    // The same two list objects are asked before and after the mode changes, so the available sub
    // types must be worked out on request and not kept from creation. The expected values differ
    // by the 3 alone.
    state->tweaks()->setStarringMode(0);
    EXPECT_EQ(playlistsList->subTypesAvailable(), (S{1, 8, 9, 7}));
    EXPECT_EQ(podcasts->subTypesAvailable(), (S{1, 7}));
    state->tweaks()->setStarringMode(1);
    EXPECT_EQ(playlistsList->subTypesAvailable(), (S{1, 8, 9, 3, 7}));
    EXPECT_EQ(podcasts->subTypesAvailable(), (S{1, 3, 7}));
}

TEST_F(ContainerLists, OfflineOnlyCachedEntriesAndTheOfflineMessage) {
    playlists();
    auto list = BrowsePlaylistContainerDataSource::dataSourceForAudioEntity(state->mediaPlaylistContainer(), {}, listener, {});
    list->setOfflineMode(true);
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(rows(*list), (Ids{"b"}));
    list->setActiveSubType(DataSourceSubTypeMine);
    EXPECT_EQ(rows(*list), Ids{}) << "Xray is cached and mine, but deleted on the device";
    // The fetch is started anew so that the footer is worked out for the empty result. The value
    // returned by performFetch is not checked, only the message.
    list->reinitFetch();
    list->performFetch();
    EXPECT_EQ(list->tableFooterMessage(), list->noDataTableFooterMessageOffline());
    // Two empty optionals would also compare equal on the line above, so this makes sure that
    // there really is a message.
    EXPECT_TRUE(list->tableFooterMessage());

    auto podcasts = PodcastsContainerDataSource::dataSourceForAudioEntity(state->podcastsRoot(), {}, listener, {});
    auto cast = insert(AudioEntityTypePodcast, "pc", "Pods");
    cast->addParent(state->podcastsRoot());
    ASSERT_TRUE(podcasts->performFetch());
    EXPECT_EQ(rows(*podcasts), (Ids{"pc"}));
    // The podcast was listed online, so its row has to go when the list is fetched again offline,
    // as nothing of it is cached.
    podcasts->setOfflineMode(true);
    podcasts->reinitFetch();
    podcasts->performFetch();
    EXPECT_EQ(podcasts->numberOfItems(), 0u);
    EXPECT_EQ(podcasts->tableFooterMessage(), podcasts->noDataTableFooterMessageOffline());
}

TEST_F(ContainerLists, SearchKeepsSortNamesHoldingTheLowerCasedTextAndEmptyListsSayWhy) {
    playlists();
    auto list = BrowsePlaylistContainerDataSource::dataSourceForAudioEntity(state->mediaPlaylistContainer(), {}, listener, {});
    EXPECT_TRUE(list->supportsSearch());
    // The upper-case text still finds Bravo, since it is lower-cased before it is looked for
    // inside the sort names; a match in the middle of a name is enough.
    list->setSearchString(std::string("RAV"));
    list->doTheSearch();
    EXPECT_EQ(rows(*list), (Ids{"b"}));
    list->setSearchString(std::string("zzz"));
    list->doTheSearch();
    EXPECT_EQ(list->tableFooterMessage(),
              "When you create a playlist,\nor someone shares a playlist with you,\nit appears here...");

    auto podcasts = PodcastsContainerDataSource::dataSourceForAudioEntity(state->podcastsRoot(), {}, listener, {});
    ASSERT_TRUE(podcasts->performFetch());
    EXPECT_EQ(podcasts->tableFooterMessage(), "When you subscribe\nto a podcast on the server,\nit appears here...");
    // Switching the sub type of a list that stays empty must exchange both its footer message and
    // its title.
    podcasts->setActiveSubType(DataSourceSubTypeCached);
    EXPECT_EQ(podcasts->tableFooterMessage(), "No podcasts with cached episodes.");
    EXPECT_EQ(podcasts->title(), "Cached podcasts");

    auto bookmarks = BookmarksDataSource::dataSource({}, listener, {});
    ASSERT_TRUE(bookmarks && bookmarks->performFetch());
    EXPECT_EQ(bookmarks->tableFooterMessage(), "When you bookmark a track\nor a podcast episode,\nit appears here...");
    bookmarks->setOfflineMode(true);
    bookmarks->reinitForCurrentConnectivity();
    EXPECT_EQ(bookmarks->tableFooterMessage(), "No items available in offline mode");
}

TEST_F(ContainerLists, BookmarksByDateNewestFirstByNameAndNeverByFolder) {
    struct Mark {
        const char* id;
        const char* name;
        double created;
        const char* folder;
    };
    // The time is read once, so the three ages keep their distances: 40 days, one minute and two
    // days.
    const double now = platform::Date::now().secondsSince1970;
    // By date the ids come as 2, 3, 1, and by name they do too (Apple, Mango, Zebra). The three
    // sections and the header "A" are therefore what tells the two sortings apart. Bookmark 2 lies
    // in folder 4, so a filter on folder 3 would lose it.
    for (const Mark& m : {Mark{"1", "Zebra", now - 40 * 86400, "3"}, Mark{"2", "Apple", now - 60, "4"},
                          Mark{"3", "Mango", now - 2 * 86400, "3"}}) {
        auto b = insert(AudioEntityTypeBookmark, m.id, m.name);
        b->setCreatedTime(platform::Date(m.created));
        b->setMusicFolderId(std::string(m.folder));
        b->addParent(state->bookmarksRoot());
    }
    ASSERT_TRUE(main->save());
    MediaFilterState filter;
    filter.setMediaFolderId("3");
    auto list = BookmarksDataSource::dataSource({}, listener, filter);
    ASSERT_TRUE(list);
    // The list was created with folder 3 in its filter and must have dropped it; the later
    // updateMediaFilter with the same filter must have no effect on the rows either.
    EXPECT_FALSE(list->mediaFilterState().mediaFolderId());
    EXPECT_FALSE(list->supportsSearch());
    EXPECT_EQ(list->activeSubType(), DataSourceSubTypeAll);
    ASSERT_TRUE(list->performFetch());
    EXPECT_EQ(rows(*list), (Ids{"2", "3", "1"})) << "newest first";
    EXPECT_EQ(list->numberOfSections(), 3) << "one relative date each";
    EXPECT_FALSE(list->shouldDisplaySectionIndex());
    list->updateMediaFilter(filter);
    EXPECT_EQ(rows(*list), (Ids{"2", "3", "1"})) << "focusing a folder filters nothing";

    list->setActiveSubType(DataSourceSubTypeByName);
    EXPECT_EQ(list->title(), "Bookmarks");
    EXPECT_EQ(rows(*list), (Ids{"2", "3", "1"})) << "Apple, Mango, Zebra";
    EXPECT_EQ(list->titleForHeaderInSection(0), "A");
}

}  // namespace
}  // namespace tonaric::test
