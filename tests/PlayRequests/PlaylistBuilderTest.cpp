/*
 * Drives a PlaylistBuilder over a harvested library and a fake server and compares the server ids
 * of the tracks it delivers. Requests collect on the builder until a build takes them, and the
 * order of their slots sets the order of the list. The fixture's build() pumps the main loop until
 * the completion has run and returns null when nothing was found. Library and builder last for a
 * whole test, so an album loaded for one build can answer the next, while the requests themselves
 * are used up. The fake's request log shows whether the server was asked.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "PlayRequestFixture.h"

using namespace tonaric;
using test::PlayRequestFixture;

namespace {

// An empty subclass gives these tests a suite name of their own while all the setup stays in the
// fixture.
class PlaylistBuilderTest : public PlayRequestFixture {};

TEST_F(PlaylistBuilderTest, ANamedAlbumIsLoadedFromTheServerOnceAndFoundAlongsideOneThatIsMissing) {
    builder->addAlbumNamed("album 3");
    builder->addAlbumNamed("no such album");
    auto list = build();
    ASSERT_TRUE(list);
    // songsOf({3}) names the album's songs 0, 1 and 2 in order, so this checks the track order as
    // well as the content.
    EXPECT_EQ(ids(list), songsOf({3}));
    EXPECT_EQ(list->currentIndex(), 0u);
    // The harvest knows the album but not its tracks, so one getAlbum is needed; the unknown name
    // must not cause a second.
    EXPECT_EQ(fake.requests("getAlbum").size(), 1u);
}

TEST_F(PlaylistBuilderTest, ABuildWithoutRequestsOrWithNothingFoundYieldsNothing) {
    EXPECT_FALSE(build());
    builder->addArtistNamed("nobody");
    // Two dashes make this no span at all, so it adds no tracks, just like the unknown artist.
    builder->addYearSpan("1-2-3");
    EXPECT_FALSE(build());
}

TEST_F(PlaylistBuilderTest, OverlappingRequestsKeepTheirTracksTwiceOnceFromEachSlot) {
    builder->addAlbumNamed("album 3");
    builder->addAlbumNamed("ALBUM 3");
    // The two names differ only in case and match the same album. Nothing removes duplicates
    // between slots, so six ids are expected: the three songs, then the same three again.
    auto expected = songsOf({3, 3});
    EXPECT_EQ(ids(build()), expected);
}

TEST_F(PlaylistBuilderTest, ASecondBuildHoldsOnlyTheRequestsAddedAfterTheFirst) {
    builder->addAlbumNamed("album 3");
    EXPECT_EQ(ids(build()), songsOf({3}));
    builder->addAlbumNamed("album 5");
    EXPECT_EQ(ids(build()), songsOf({5}));
}

TEST_F(PlaylistBuilderTest, RequestsAddedWhileABuildRunsGoToTheNextBuild) {
    builder->addAlbumNamed("album 3");
    BasePlaylist::Ptr first, second;
    bool firstDone = false, secondDone = false;
    // This build is started but not waited for. It has already claimed the request for album 3, so
    // what is added next cannot slip into its list.
    builder->buildWithCompletion([&](BasePlaylist::Ptr l, const std::vector<std::string>&) { first = l; firstDone = true; });
    // Before the first build's answers are in.
    builder->addAlbumNamed("album 5");
    builder->buildWithCompletion([&](BasePlaylist::Ptr l, const std::vector<std::string>&) { second = l; secondDone = true; });
    // Both completions write to locals through references, so both must have run before the test
    // returns.
    ASSERT_TRUE(pump([&] { return firstDone && secondDone; }));
    EXPECT_EQ(ids(first), songsOf({3}));
    EXPECT_EQ(ids(second), songsOf({5}));
}

TEST_F(PlaylistBuilderTest, NamesMatchIgnoringCaseWithStarAndQuestionMarkAsTheOnlyWildcards) {
    struct Case {
        const char* pattern;
        std::vector<std::string> expected;
    };
    // The library holds albums 0 to 11. "ALBUM 1*" therefore finds 1, 10 and 11, while "album ?"
    // stands for exactly one character and leaves out 10 and 11.
    const Case cases[] = {
        {"ALBUM 1*", songsOf({1, 10, 11})},  // sorted by name
        {"álbum 4", songsOf({4})},           // accents ignored
        {"album ?", songsOf({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"album%", {}},  // SQL wildcards are plain characters
        {"album_3", {}},
        {"%", {}},
        {"album 3' OR '1'='1", {}},
    };
    for (const auto& c : cases) {
        builder->addAlbumNamed(c.pattern);
        EXPECT_EQ(ids(build()), c.expected) << c.pattern;
    }
}

TEST_F(PlaylistBuilderTest, ASlotReservedAtRequestComesBeforeOneReservedOnTheLibrarysAnswer) {
    // The tracks must be in the library before they can be starred; the harvest alone does not
    // bring them in.
    loadAlbum(5);
    for (int s = 0; s < 3; ++s) track(Fake::songId(5, s))->setStarring(true);
    builder->addAlbumNamed("album 3");  // its slot comes with the library's answer
    builder->addFavouriteSongs(0);      // its slot is taken at once
    auto list = build();
    // Album 3 was requested first but gets its slot later, so the favourites from album 5 come
    // first: 5, then 3.
    auto expected = songsOf({5, 3});
    EXPECT_EQ(ids(list), expected);
}

TEST_F(PlaylistBuilderTest, CountsPickAtRandomAndZeroTakesTheWholeSetInLibraryOrder) {
    loadAlbum(5);
    loadAlbum(6);
    for (int a : {5, 6})
        for (int s = 0; s < 3; ++s) track(Fake::songId(a, s))->setStarring(true);
    // A random pick has no fixed order, so the results are compared as a set, and their size is
    // checked apart because a set would hide duplicates.
    std::set<std::string> starred;
    for (const auto& id : songsOf({5, 6})) starred.insert(id);

    builder->addFavouriteSongs(2);
    auto two = ids(build());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NE(two[0], two[1]);
    for (const auto& id : two) EXPECT_TRUE(starred.count(id)) << id;

    builder->addFavouriteSongs(50);  // more than there are: all of them
    auto all = ids(build());
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), starred);
    EXPECT_EQ(all.size(), 6u);

    // A count of zero means no limit, not an empty pick: all six starred songs come back.
    builder->addFavouriteSongs(0);
    auto zero = ids(build());
    EXPECT_EQ(zero.size(), 6u);
    EXPECT_EQ(std::set<std::string>(zero.begin(), zero.end()), starred);
}

TEST_F(PlaylistBuilderTest, YearSpansIncludeBothEnds) {
    struct Case {
        const char* span;
        std::int64_t from, to;
        bool ok;
    };
    // An open end is filled with 9999 and an open start with 1, and ends in the wrong order are
    // swapped: "1995-1990" gives 1990 to 1995. Year 0 and the five-digit 19900 are refused.
    const Case cases[] = {
        {"1990", 1990, 1990, true},  {"1990-1995", 1990, 1995, true}, {"1990-", 1990, 9999, true},
        {"-1990", 1, 1990, true},    {"1995-1990", 1990, 1995, true},
        // no year at all is no span: read as 0, a word would open it to every year
        {"abc", 0, 0, false},        {"abc-def", 0, 0, false},       {"1990-abc", 0, 0, false},
        {"", 0, 0, false},           {"-", 0, 0, false},             {"1990-1991-1992", 0, 0, false},
        {"0", 0, 0, false},          {"19900", 0, 0, false},
    };
    for (const auto& c : cases) {
        std::int64_t from = 0, to = 0;
        EXPECT_EQ(PlaylistBuilder::parseYearSpan(c.span, from, to), c.ok) << c.span;
        // The two outputs are compared only for accepted spans; for a refused one the test expects
        // nothing of them.
        if (c.ok) {
            EXPECT_EQ(from, c.from) << c.span;
            EXPECT_EQ(to, c.to) << c.span;
        }
    }
    // Albums 1, 2 and 3 are from 1971, 1972 and 1973.
    for (int a : {1, 2, 3}) loadAlbum(a);
    builder->addYearSpan("1971-1972");
    auto found = ids(build());
    // Only which albums match matters here, not the order in which the library returns them, so
    // the ids are sorted before the comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, songsOf({1, 2}));
    builder->addYearSpan("1973");
    found = ids(build());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, songsOf({3}));
}

TEST_F(PlaylistBuilderTest, OfflineANamedAlbumIsNotLoadedFromTheServer) {
    // Builder and client each have an offline switch of their own, and both are set here.
    builder->setOfflineMode(true);
    client->setOfflineMode(true);
    builder->addAlbumNamed("album 3");
    EXPECT_FALSE(build());
    EXPECT_TRUE(fake.requests("getAlbum").empty());
}

TEST_F(PlaylistBuilderTest, CachedAlbumsPlayOnlyTheirCachedTracksAlsoOnline) {
    loadAlbum(4);
    // Only song 1 of the album's three gets a cache id, which makes the album count as cached
    // although two of its tracks are not.
    track(Fake::songId(4, 1))->updateCacheId(std::string("cache-4-1"));
    ctx->save();
    EXPECT_NE(album(4)->offlineAvailabilityCountValue(), 0);
    bool fetched = false;
    // The library is asked directly first, so a failure shows whether the lookup of cached albums
    // or the builder's choice of tracks is at fault.
    library->fetchCached(PlayRequestLibrary::Kind::Albums, [&](PlayRequestLibrary::Items items) {
        EXPECT_EQ(items.size(), 1u);
        fetched = true;
    });
    ASSERT_TRUE(pump([&] { return fetched; }));
    // Up to five albums are allowed but only one qualifies, and of that one just the cached track
    // is played, even though the builder is online.
    builder->addCachedAlbums(5);
    EXPECT_EQ(ids(build()), std::vector<std::string>{Fake::songId(4, 1)});
}

TEST_F(PlaylistBuilderTest, AFolderPathLoadsAMissingLowerFolderOnceThenGivesUp) {
    // Album 5 belongs to artist 1; its folder is not in the library until the artist's is loaded.
    builder->addFolderWithPath("artist 1/album 5");
    EXPECT_EQ(ids(build()), songsOf({5}));
    auto before = fake.requests("getMusicDirectory").size();
    builder->addFolderWithPath("artist 1/album 99");
    EXPECT_FALSE(build());
    // One further directory request is allowed in the search for the missing folder. A builder
    // that kept reloading would push the count past before + 1.
    EXPECT_LE(fake.requests("getMusicDirectory").size(), before + 1);
    builder->addFolderWithPath("/artist 1");  // a leading slash matches no folder
    EXPECT_FALSE(build());
}

TEST_F(PlaylistBuilderTest, NewestAlbumsAreLoadedFromTheServerAndTakenAgainFromTheLibraryAfterTheLoad) {
    builder->addNewestAlbums(2);
    // Two albums of three songs each make six ids. Which albums are newest is left to the fake, so
    // only the counts are checked.
    auto found = ids(build());
    EXPECT_EQ(found.size(), 6u);
    EXPECT_EQ(fake.requests("getAlbum").size(), 2u);
    std::set<std::string> albums;
    // Song ids start with the album's id and a dash, so the part before the dash tells how many
    // albums the tracks come from.
    for (const auto& id : found) albums.insert(id.substr(0, id.find('-')));
    EXPECT_EQ(albums.size(), 2u);
    // Loaded now: the library answers at once, without asking the server again.
    builder->addNewestAlbums(2);
    // The whole list must match the first one, order included, and the getAlbum count must stay at
    // 2.
    EXPECT_EQ(ids(build()), found);
    EXPECT_EQ(fake.requests("getAlbum").size(), 2u);
}

TEST_F(PlaylistBuilderTest, AGenrePicksFromItsSongsAndAsksTheServerForMoreOfThatGenre) {
    loadAlbum(5);
    // The genre is created as a child of the genres root, so the root has to exist before
    // server->genresRoot() is used as the parent.
    createGenresRootIfMissing(*ctx, *server);
    auto jazz = createAudioEntity(*ctx, AudioEntityTypeGenre, platform::Value("g1"), server->genresRoot());
    jazz->setNameAndSortingForms("Jazz");
    for (int s = 0; s < 3; ++s) track(Fake::songId(5, s))->addParent(jazz);
    ctx->save();

    builder->addRandomSongsWithGenre("JAZZ", 2);
    auto two = ids(build());
    ASSERT_EQ(two.size(), 2u);
    // rfind with position 0 can only match at the start, so this tests that the id begins with
    // album 5's prefix.
    for (const auto& id : two) EXPECT_EQ(id.rfind(Fake::albumId(5) + "-", 0), 0u) << id;
    // The build finishes from the songs already in the library; the request for more is separate
    // and may still be on its way, hence the pump.
    ASSERT_TRUE(pump([&] { return !fake.requests("getRandomSongs").empty(); }));
    // The server is sent the library's spelling "Jazz", not the "JAZZ" that was asked for, and the
    // same count of 2.
    EXPECT_EQ(fake.requests("getRandomSongs").back().param("genre"), "Jazz");
    EXPECT_EQ(fake.requests("getRandomSongs").back().param("size"), "2");

    // An unknown genre plays nothing, and the server is asked for songs of any genre.
    builder->addRandomSongsWithGenre("polka", 3);
    EXPECT_FALSE(build());
    ASSERT_TRUE(pump([&] { return fake.requests("getRandomSongs").size() == 2; }));
    EXPECT_FALSE(fake.requests("getRandomSongs").back().param("genre"));
}

TEST_F(PlaylistBuilderTest, AFolderIdBecomesThePathOfItsParentsFromTheServer) {
    builder->addFolderWithId(Fake::albumFolderId(5));
    EXPECT_EQ(ids(build()), songsOf({5}));
    builder->addFolderWithId("");
    EXPECT_FALSE(build());
    const auto asked = fake.requests("getMusicDirectory").size();
    // Only the builder goes offline here, not the client, so it is the builder itself that must
    // hold back the directory request.
    builder->setOfflineMode(true);
    builder->addFolderWithId(Fake::albumFolderId(6));
    EXPECT_FALSE(build());
    EXPECT_EQ(fake.requests("getMusicDirectory").size(), asked);
}

// An item the server fails to load is not "nothing found": the build says what failed and why.
TEST_F(PlaylistBuilderTest, ALoadTheServerFailsIsReportedWithItsCause) {
    using testsupport::FakeReply;
    // The handler replaces the fake's normal getAlbum answer for the rest of this test.
    fake.setViewHandler("getAlbum", [](const testsupport::FakeRequest&) { return FakeReply::text(500, "oops", "text/html"); });
    builder->addAlbumNamed("album 3");
    EXPECT_FALSE(build());
    // The message uses the library's spelling "Album 3" although the request said "album 3": the
    // album was found, and only loading its tracks failed.
    EXPECT_EQ(problems, std::vector<std::string>{"the album \"Album 3\" could not be loaded: the server failed (HTTP 500)"});

    fake.setViewHandler("getMusicDirectory", [](const testsupport::FakeRequest&) {
        return FakeReply::text(503, "busy", "text/html");
    });
    builder->addFolderWithId(Fake::albumFolderId(5));
    EXPECT_FALSE(build());
    // The folder was asked for by id and the failed reply gave no name, so the id itself stands in
    // the message.
    EXPECT_EQ(problems, std::vector<std::string>{"the folder " + Fake::albumFolderId(5) +
                                                 " could not be loaded: the server failed (HTTP 503)"});

    // Nothing failed: nothing to report, found or not.
    builder->addAlbumNamed("no such album");
    EXPECT_FALSE(build());
    // The fixture overwrites problems on every build, so an empty list here belongs to this build
    // and shows that the earlier failures are not carried over.
    EXPECT_TRUE(problems.empty());
}

// Real servers begin every folder chain with the music folder's own directory, which the
// library keeps apart from its folders: a folder link by id, a path that starts with the music
// folder's name, and that name alone (all of its folders) still play.
class PlaylistBuilderMusicFolderTest : public PlayRequestFixture {
protected:
    PlaylistBuilderMusicFolderTest()
        : PlayRequestFixture({.musicFolders = 1, .artists = 2, .albums = 4, .songsPerAlbum = 3, .musicFolderDirectories = true}) {}
    // Used where several albums come from one folder and their order is not part of the test. It
    // takes a copy, so the caller's list keeps its order.
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST_F(PlaylistBuilderMusicFolderTest, FolderChainsThatBeginWithTheMusicFolderArePlayed) {
    builder->addFolderWithId(Fake::albumFolderId(3));
    EXPECT_EQ(ids(build()), songsOf({3}));
    builder->addFolderWithId(Fake::artistFolderId(0));  // an artist's folder: both its albums
    EXPECT_EQ(sorted(ids(build())), sorted(songsOf({0, 2})));
    builder->addFolderWithPath("Folder 0/Artist 1/Album 1");
    EXPECT_EQ(ids(build()), songsOf({1}));
    // The music folder's name alone, again ignoring case, stands for everything below it: all four
    // albums, twelve songs.
    builder->addFolderWithPath("folder 0");
    EXPECT_EQ(sorted(ids(build())), sorted(songsOf({0, 1, 2, 3})));
    builder->addFolderWithId(Fake::musicFolderDirectoryId(0));
    EXPECT_EQ(sorted(ids(build())), sorted(songsOf({0, 1, 2, 3})));
    // Neither a folder nor a music folder.
    builder->addFolderWithPath("Folder 9");
    EXPECT_FALSE(build());
    // The music folder matches but the next part does not. The build must find nothing rather than
    // fall back to the whole music folder.
    builder->addFolderWithPath("Folder 0/Artist 7");
    EXPECT_FALSE(build());
}

TEST_F(PlaylistBuilderTest, RequestsOfAGoneLibraryFindNothingAndStillLetTheBuildEnd) {
    // The library goes away before the requests are added. Each must still finish its work, or the
    // completion would not run and the pump in build() would fail.
    library.reset();
    builder->addAlbumNamed("album 3");
    builder->addNewestAlbums(5);
    builder->addFolderWithPath("artist 1");
    builder->addRandomSongsWithGenre("rock", 50);
    EXPECT_FALSE(build());
}

TEST_F(PlaylistBuilderTest, RequestOperationsCarryTheirNamesInTheChain) {
    builder->setOfflineMode(true);
    builder->addNewestAlbums(5);
    auto first = builder->lastOperationAdded();
    builder->addYearSpan("1990");
    auto second = builder->lastOperationAdded();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name(), "fetch 5 newest albums");
    EXPECT_EQ(second->name(), "fetch years 1990");
    auto deps = second->dependencies();
    // The second request depends on the first, so the requests run in the order in which they were
    // added.
    EXPECT_NE(std::find(deps.begin(), deps.end(), first), deps.end());
    EXPECT_EQ(builder->pendingSlotCount(), 2u);
    // A null completion is allowed, and the returned operation can be waited for instead.
    auto op = builder->buildWithCompletion(nullptr);
    EXPECT_EQ(op->name(), "build op");
    // The pending slots are taken as soon as the build is called, before the operation has
    // finished, so the next requests start from zero.
    EXPECT_EQ(builder->pendingSlotCount(), 0u);
    EXPECT_TRUE(pump([&] { return op->isFinished(); }));
}

}  // namespace

TEST_F(PlaylistBuilderTest, AnArtistsTopSongsAndItsRadioComeFromTheServerInTheServersOrder) {
    std::vector<std::string> top;
    for (auto [a, s] : fakeLibrary->topSongs(1)) top.push_back(Fake::songId(a, s));
    ASSERT_FALSE(top.empty());
    // This makes sure that the list below can only come from songs the server's answer brought
    // into the library.
    ASSERT_FALSE(track(top.front()));  // not in the library before the server names it

    builder->addTopSongsForArtistNamed(Fake::artistName(1));
    EXPECT_EQ(ids(build()), top);
    auto asked = fake.requests("getTopSongs");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].param("artist"), Fake::artistName(1));
    EXPECT_EQ(asked[0].param("count"), "50");
    EXPECT_TRUE(track(top.front()));

    // Artist radio: the songs the server finds similar to the artist named.
    std::vector<std::string> similar;
    // The loop covers the fixture's twelve albums. The expected songs are the first of each album
    // that is not by artist 2.
    for (int a = 0; a < 12; ++a)
        if (fakeLibrary->artistOfAlbum(a) != 2) similar.push_back(Fake::songId(a, 0));
    builder->addArtistRadioForArtistNamed("ARTIST 2");
    EXPECT_EQ(ids(build()), similar);
    ASSERT_EQ(fake.requests("getSimilarSongs2").size(), 1u);
    // The artist was named in capitals, but the server is asked by id, so the name must first have
    // been matched in the library.
    EXPECT_EQ(fake.requests("getSimilarSongs2")[0].param("id"), Fake::artistId(2));

    // An artist the server does not know plays nothing.
    builder->addTopSongsForArtistNamed("Nobody");
    EXPECT_FALSE(build());
}
