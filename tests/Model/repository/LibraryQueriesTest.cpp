// The repository's read side over a small library: look-ups by id and name, container lists,
// random and starred tracks, information records and the consistency check.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Model/objects/ArtistInfo.h"
#include "QueryLibraryFixture.h"

using namespace tonaric;
using platform::Value;

namespace {

class LibraryQueries : public test::QueryLibraryFixture {};

// The picks are random, so no exact result can be expected. Each case checks three things instead:
// no track comes twice, the number is right, and every track belongs to the pool the case allows.
TEST_F(LibraryQueries, RandomTracksKeepToTheCountTheOfflineRuleAndTheYearSpan) {
    // A span from a year with no end year is open upwards.
    struct Case {
        std::uint64_t count;
        bool offline;
        std::int64_t from, to;
        // The whole pool the picks may come from, not the expected answer.
        std::set<std::string> qualifying;
    };
    const auto cached = tracksOf({"al1", "al2", "al3", "al4"});
    // With {2, false, 1980, 1990} the pool is the tracks of al2 and al3: exactly two come back,
    // and which two may differ from run to run.
    const Case cases[] = {
        {10, true, 0, 0, cached},
        {10, true, 0, 1990, cached},  // no from year: the years are not looked at
        {100, false, 1980, 1990, tracksOf({"al2", "al3"})},
        {2, false, 1980, 1990, tracksOf({"al2", "al3"})},
        {100, true, 1985, 1996, tracksOf({"al2", "al3", "al4"})},
        {100, false, 1990, 0, tracksOf({"al4", "al6", "al7", "al8"})},
        {100, false, 0, 0, tracksOf({"al1", "al2", "al3", "al4", "al5", "al6", "al7", "al8"})},
        {0, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        auto found = idsOf(ask([&](auto done) { repo->loadRandomSongs(c.count, c.offline, c.from, c.to, done); }));
        std::set<std::string> distinct(found.begin(), found.end());
        const auto label = std::to_string(c.count) + (c.offline ? " offline " : " ") + std::to_string(c.from) + "-" +
                           std::to_string(c.to);
        EXPECT_EQ(distinct.size(), found.size()) << label;
        // A pool smaller than the count is returned whole; otherwise the count is the limit, and a
        // count of 0 gives nothing.
        EXPECT_EQ(found.size(), std::min<std::size_t>(c.count, c.qualifying.size())) << label;
        for (const auto& id : found) EXPECT_TRUE(c.qualifying.count(id)) << label << ": " << id;
    }
}

TEST_F(LibraryQueries, NamePatternsKnowOnlyStarAndQuestionMarkAndFoldersMatchExactly) {
    struct Case {
        const char* pattern;
        std::vector<std::string> artists;
    };
    // The characters % and _ must match only themselves, hence the empty results for "Ab%" and
    // "A_ba". The last pattern holds apostrophes: read as query syntax instead of as text, its OR
    // part would match every artist.
    const Case cases[] = {
        {"Ab*", {"ar2", "ar1", "ar4"}},  // any letter case and accent, sorted by name
        {"?bba", {"ar1"}},
        {"abba", {"ar1"}},
        {"*calloway", {"ar3"}},
        {"Ab%", {}},
        {"A_ba", {}},
        {"%", {}},
        {"Abba' OR '1'='1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchArtistsNamed(c.pattern, done); })), c.artists) << c.pattern;

    // A folder whose name really contains a star. Asking for "Ab*" must find this one alone; read
    // as a pattern, it would bring "Abc" along too.
    auto literal = item(AudioEntityTypeFolder, "f1", server->rootFolder());
    literal->setNameAndSortingForms("AB*");
    auto abc = item(AudioEntityTypeFolder, "f2", server->rootFolder());
    abc->setNameAndSortingForms("Abc");
    auto inner = item(AudioEntityTypeFolder, "f3", abc);
    inner->setNameAndSortingForms("Inner");
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchFolderNamed("Ab*", nullptr, done); })), std::vector<std::string>{"f1"});
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchFolderNamed("abc", nullptr, done); })), std::vector<std::string>{"f2"});
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchFolderNamed("inner", abc, done); })), std::vector<std::string>{"f3"});
    // A null parent means the top level, not any folder: "inner" exists, but only inside f2.
    EXPECT_TRUE(ask([&](auto done) { repo->fetchFolderNamed("inner", nullptr, done); }).empty());

    // Other containers by name.
    EXPECT_EQ(setOf(ask([&](auto done) { repo->fetchAlbumsNamed("t*", done); })),
              (std::set<std::string>{"al3", "al6", "al7", "al8"}));
    // This look-up answers directly and minds the letter case, unlike fetchArtistsNamed, which
    // finds ar1 for "abba" above.
    EXPECT_EQ(repo->artistFromName("Abba"), items.at("ar1"));
    EXPECT_FALSE(repo->artistFromName("abba"));
}

// Ids that are unknown or belong to another kind of item are dropped without an error, and the
// rest keep the order of the request. Here "nope" does not exist and "al3" is an album, so the
// track look-up gives al3-2 and then al1-0.
TEST_F(LibraryQueries, LookUpsByIdKeepTheOrderAskedForAndStayInTheirContainer) {
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->loadTracksWithIds({"al3-2", "nope", "al1-0", "al3"}, done); })),
              (std::vector<std::string>{"al3-2", "al1-0"}));
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->loadAlbumsWithIds({"al8", "al1-0", "al2"}, done); })),
              (std::vector<std::string>{"al8", "al2"}));
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->loadArtistsWithIds({"ar4", "ar1"}, done); })),
              (std::vector<std::string>{"ar4", "ar1"}));
    // Both tracks exist, but al1-0 is not a child of al2 and is left out.
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->loadChildrenWithIds({"al2-0", "al1-0"}, items.at("al2"), done); })),
              std::vector<std::string>{"al2-0"});
    // An empty request must still call its completion, or the caller would wait in vain.
    EXPECT_TRUE(ask([&](auto done) { repo->loadTracksWithIds({}, done); }).empty());
}

// Each entry is resolved by itself, and one without a single clear match adds nothing. The answer
// follows the entries: Second, twin and First give al2, al8 and al1.
TEST_F(LibraryQueries, AlbumsForFolderEntriesNeedOneAlbumOfThatNameAndArtist) {
    platform::Array entries;
    auto entry = [&](const char* album, const char* artist) {
        Value e;
        e.set("album", album);
        e.set("artist", artist);
        entries.push_back(e);
    };
    entry("Second", "Abba");
    entry("Twin", "Cab Calloway");  // two such albums: neither
    entry("twin", "ABBOTT");        // the album name in any case, the artist exactly
    entry("Third", "");             // no artist: skipped
    entry("Third", "abbott");
    entry("Missing", "Abba");
    entry("First", "Abba");
    // A plain string where a dictionary is expected is passed over and does not spoil the other
    // entries.
    entries.push_back(Value("not an entry"));
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchAlbumsForFolders(entries, done); })),
              (std::vector<std::string>{"al2", "al8", "al1"}));
    EXPECT_TRUE(ask([&](auto done) { repo->fetchAlbumsForFolders({}, done); }).empty());
}

// Lists without a promised order are compared as sets through setOf; idsOf is used where the order
// is part of the answer.
TEST_F(LibraryQueries, ContainerListsOfStarredCachedNewestAndUnloadedChildren) {
    EXPECT_EQ(setOf(ask([&](auto done) { repo->fetchFavouriteAlbums(done); })), std::set<std::string>{"al1"});
    EXPECT_EQ(setOf(ask([&](auto done) { repo->fetchFavouriteSongs(done); })), std::set<std::string>{"al2-1"});
    EXPECT_EQ(ask([&](auto done) { repo->fetchArtists(done); }).size(), 4u);
    // Cached tracks count -1; an unset or zero count is not offline content.
    EXPECT_EQ(setOf(ask([&](auto done) { repo->fetchCachedSongs(done); })), tracksOf({"al1", "al2", "al3", "al4"}));
    EXPECT_EQ(setOf(ask([&](auto done) { repo->fetchCachedAlbums(done); })),
              (std::set<std::string>{"al1", "al2", "al3", "al4"}));
    EXPECT_EQ(setOf(ask([&](auto done) { repo->loadCachedChildrenFromContainer(items.at("ar1")->objectID(), done); })),
              (std::set<std::string>{"al1", "al2"}));

    // Newest by creation time, and the albums still to load, newest first.
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchNewestAlbums(3, done); })),
              (std::vector<std::string>{"al8", "al7", "al6"}));
    // A count of zero asks for no albums; it does not mean "no limit".
    EXPECT_TRUE(ask([&](auto done) { repo->fetchNewestAlbums(0, done); }).empty());
    // Only al1 is missing, as the one album already marked fully loaded.
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchAlbumsNotFullyLoaded(done); })),
              (std::vector<std::string>{"al8", "al7", "al6", "al5", "al4", "al3", "al2"}));
}

TEST_F(LibraryQueries, NewestEpisodesLeaveOutWhatIsPublishedInTheFuture) {
    const double now = platform::Date::now().secondsSince1970;
    // Offsets are in seconds around now, so e3 lies an hour ahead. The -1 of e5 stands for an
    // episode that gets no publish date at all; it is expected to be left out as well.
    const std::pair<const char*, double> episodes[] = {
        {"e1", now - 100}, {"e2", now - 50}, {"e3", now + 3600}, {"e4", now - 10}, {"e5", -1}};
    for (const auto& [id, published] : episodes) {
        auto e = item(AudioEntityTypePodcastEpisode, id, server->podcastEpisodesContainer());
        if (published >= 0) e->setPublishDate(platform::Date(published));
    }
    ASSERT_TRUE(ctx->save());
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchNewestPodcastEpisodes(10, done); })),
              (std::vector<std::string>{"e4", "e2", "e1"}));
    // The limit counts only published episodes. If e3 took one of the two places before being
    // dropped, e2 would be missing here.
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->fetchNewestPodcastEpisodes(2, done); })),
              (std::vector<std::string>{"e4", "e2"}));
}

// For ar1 the two rules meet: al1 is starred, so all three of its tracks count, while al2 is not
// and gives only al2-1, which carries its own star. An artist without stars and a null container
// both give an empty list.
TEST_F(LibraryQueries, AStarredAlbumMakesAllItsTracksStarredTracks) {
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->loadStarredTracksFrom(items.at("ar1"), done); })),
              (std::vector<std::string>{"al1-0", "al1-1", "al1-2", "al2-1"}));
    EXPECT_EQ(idsOf(ask([&](auto done) { repo->loadStarredTracksFrom(items.at("al2"), done); })),
              std::vector<std::string>{"al2-1"});
    EXPECT_TRUE(ask([&](auto done) { repo->loadStarredTracksFrom(items.at("ar3"), done); }).empty());
    EXPECT_TRUE(ask([&](auto done) { repo->loadStarredTracksFrom(nullptr, done); }).empty());
}

TEST_F(LibraryQueries, AnItemDeletedBeforeTheHandOverIsLeftOutAndAMissingContainerGivesNothing) {
    std::vector<std::string> found;
    bool answered = false;
    // Not wrapped in ask, since the test has to act between the worker's look-up and the
    // completion on the main loop.
    repo->loadTracksWithIds({"al1-0", "al1-1", "al1-2"}, [&](Items items) {
        found = idsOf(items);
        answered = true;
    });
    // The worker has looked the tracks up once its hand-over waits on the main loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Only yields and does not run the main loop, so the hand-over stays queued. The deadline
    // keeps a worker that never answers from hanging the test.
    while (platform::RunLoop::main().pendingCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(platform::RunLoop::main().pendingCount(), 0u);
    ASSERT_FALSE(answered);
    // The worker has already found al1-1, so its absence from the answer shows that deleted items
    // are filtered out at the hand-over.
    ctx->deleteObject(items.at("al1-1"));
    ASSERT_TRUE(ctx->save());
    ASSERT_TRUE(pump([&] { return answered; }));
    EXPECT_EQ(found, (std::vector<std::string>{"al1-0", "al1-2"}));

    auto gone = items.at("al5");
    // Taken before the deletion, to give the queries below an id whose object no longer exists.
    const auto goneId = gone->objectID();
    ctx->deleteObject(gone);
    ASSERT_TRUE(ctx->save());
    EXPECT_TRUE(ask([&](auto done) { repo->loadChildrenFromContainer(goneId, done); }).empty());
    EXPECT_TRUE(ask([&](auto done) { repo->loadStarredChildrenFromContainer(platform::ObjectID(), done); }).empty());
    EXPECT_TRUE(ask([&](auto done) { repo->fetchNewestChildren(5, false, goneId, done); }).empty());
}

TEST_F(LibraryQueries, InformationRecordsComeWithTheItemAsPassedIn) {
    auto info = createArtistInfoForArtist(*ctx, items.at("ar1"));
    info->setBiography("Four from Stockholm");
    ASSERT_TRUE(ctx->save());
    // ar1 has a record and ar2 has none; the completion must come in both cases, with a null
    // record for ar2.
    for (const char* id : {"ar1", "ar2"}) {
        bool answered = false;
        repo->loadInfoForArtist(items.at(id), [&](AudioEntity::Ptr artist, std::shared_ptr<ArtistInfo> record) {
            EXPECT_TRUE(platform::RunLoop::isMainThread());
            EXPECT_EQ(artist, items.at(id));
            if (std::string(id) == "ar1") {
                // A failure here leaves only the callback, so answered stays false and the wait
                // below does not succeed either.
                ASSERT_TRUE(record);
                EXPECT_EQ(record, info);
            } else {
                EXPECT_FALSE(record);
            }
            answered = true;
        });
        ASSERT_TRUE(pump([&] { return answered; })) << id;
    }
}

// checkConsistency returns true only when it had to repair something. The repair empties the child
// list and clears the loaded mark, so that the album can be loaded afresh.
TEST_F(LibraryQueries, ABrokenChildListIsEmptiedForReloadingAndOthersAreLeftAlone) {
    auto album = items.at("al3");
    // A second track with the id of the first.
    auto twin = item(AudioEntityTypeTrack, "al3-0", server->tracksRoot());
    twin->addParent(album);
    // Set beforehand, so that the check for false after the repair proves a change.
    album->setFullyLoadedValue(true);
    ASSERT_TRUE(ctx->save());
    // al3 holds cached tracks and so counts as one album here; once it is emptied, the container's
    // count must drop by exactly one.
    const auto cachedBefore = server->albumsRoot()->offlineAvailabilityCountValue();

    // Neither an album with a sound list nor a track is touched, and both report false.
    EXPECT_FALSE(repo->checkConsistency(items.at("al4")));
    EXPECT_EQ(items.at("al4")->children().size(), 3u);
    EXPECT_FALSE(repo->checkConsistency(items.at("al4-0")));

    EXPECT_TRUE(repo->checkConsistency(album));
    EXPECT_TRUE(album->children().empty());
    EXPECT_FALSE(album->fullyLoadedValue());
    EXPECT_EQ(album->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(server->albumsRoot()->offlineAvailabilityCountValue(), cachedBefore - 1);
    EXPECT_FALSE(ctx->hasChanges()) << "saved";
    // The tracks are gone from the store and not merely unlinked from the album: looking them up
    // by id finds neither.
    EXPECT_TRUE(ask([&](auto done) { repo->loadTracksWithIds({"al3-0", "al3-1"}, done); }).empty());
    EXPECT_FALSE(repo->checkConsistency(album)) << "nothing left to repair";
}

}  // namespace
