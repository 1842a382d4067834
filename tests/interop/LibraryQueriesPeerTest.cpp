// The server's queries against supysonic and the repository's look-ups over what they stored:
// search results and random songs are found by id and by name; the views supysonic lacks
// (similar songs, top songs, artist and album information; it answers HTTP 404) fail with
// that status and leave the library as it was.
#include "PeerFixture.h"

#include <gtest/gtest.h>

#include <set>

using namespace tonaric;
using platform::Value;

namespace {

// Runs each asynchronous query to its end on the main run loop, so a test reads top to bottom.
// Both helpers need connectAndHarvest() to have succeeded first, because client and repo are null
// until then.
class LibraryQueriesPeer : public peer_test::HarvestedPeer {
protected:
    // The wait ends as soon as the completion has run. After 30 seconds without one, the
    // expectation fails but the test goes on with an empty list, so callers assert the size before
    // indexing.
    AudioEntityRepository::Items ask(const std::function<void(AudioEntityRepository::ItemsCompletion)>& query) {
        bool done = false;
        AudioEntityRepository::Items found;
        query([&](AudioEntityRepository::Items items) {
            found = std::move(items);
            done = true;
        });
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(30)));
        return found;
    }
    // Waits for a server query's completion and the repository's batch import after it.
    void await(const std::function<void(MediaHarvesterBase::ResultCompletion)>& call, Value& result,
               OptionalError& error) {
        bool done = false;
        // Both outputs are overwritten on completion, which lets a test pass the same result and
        // error to several calls in turn.
        call([&](const Value& r, const OptionalError& e) {
            result = r;
            error = e;
            done = true;
        });
        // A fatal assertion needs a void function, which is why the answer comes back through
        // reference parameters. The batch count matters because the ids are looked up in the
        // repository next, and the tracks must be imported by then.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done && repo->batchOperationCount() == 0; },
                                                       std::chrono::seconds(60)));
        platform::RunLoop::main().runUntilIdle();
    }
    static std::vector<std::string> strings(const Value& list) {
        std::vector<std::string> out;
        for (const auto& v : list.arrayItems()) out.push_back(v.string());
        return out;
    }
    // A set drops order and duplicates: two albums with the same name would compare equal to one.
    static std::set<std::string> names(const AudioEntityRepository::Items& items) {
        std::set<std::string> out;
        for (const auto& i : items) out.insert(i->nameValue());
        return out;
    }
};

}  // namespace

TEST_F(LibraryQueriesPeer, SearchResultsAndRandomSongsAreFoundByIdAndByName) {
    connectAndHarvest();
    // A fatal assertion inside connectAndHarvest() only leaves that function, so the test has to
    // stop itself before it uses a null client or repo.
    if (HasFatalFailure()) return;

    Value result;
    OptionalError error;
    MediaHarvesterBase::SearchRequest search;
    search.query = "Quarry";
    search.artistCount = search.albumCount = search.songCount = 10;
    await([&](auto done) { client->searchFor(search, done); }, result, error);
    ASSERT_FALSE(error) << error->description();
    // Search answers with an object that holds its ids under a key, whereas the random songs
    // further down come back as a bare list.
    auto trackIds = strings(result["trackIds"]);
    ASSERT_EQ(trackIds.size(), 1u);
    auto tracks = ask([&](auto done) { repo->loadTracksWithIds(trackIds, done); });
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]->nameValue(), "Quarry");
    EXPECT_EQ(tracks[0]->managedObjectContext(), ctx);
    // The pattern is in lower case and still has to find "Quarry", so this covers case-insensitive
    // matching as well as the wildcard. The flag is true for a pattern here and false for the full
    // names below.
    auto byName = ask([&](auto done) { repo->fetchChildrenNamed("quar*", true, repo->tracksContainerId(), done); });
    ASSERT_EQ(byName.size(), 1u);
    // Pointers are compared, not names: both look-ups must return the same object in the context.
    EXPECT_EQ(byName[0], tracks[0]);

    await([&](auto done) { client->loadRandomSongs(5, done); }, result, error);
    ASSERT_FALSE(error) << error->description();
    auto randomIds = strings(result);
    ASSERT_EQ(randomIds.size(), 5u);
    auto random = ask([&](auto done) { repo->loadTracksWithIds(randomIds, done); });
    ASSERT_EQ(random.size(), 5u);
    for (std::size_t i = 0; i < random.size(); ++i) {
        // Position i of the answer must match position i of the request, so the look-up may not
        // return tracks in an order of its own.
        EXPECT_EQ(random[i]->providerIdValue(), randomIds[i]) << "in the server's order";
        auto named = ask([&](auto done) {
            repo->fetchChildrenNamed(random[i]->nameValue(), false, repo->tracksContainerId(), done);
        });
        // Several tracks can share a name, so the track only has to be among the matches, not be
        // the single one.
        EXPECT_NE(std::find(named.begin(), named.end(), random[i]), named.end()) << random[i]->nameValue();
    }
    // The peer's albums and artists by name.
    EXPECT_EQ(names(ask([&](auto done) { repo->fetchAlbumsNamed("*WIND", done); })), std::set<std::string>{"Second Wind"});
    // Between them the two patterns put the star at either end and differ in case from the stored
    // names: "*WIND" finds "Second Wind" and "basalt*" finds "Basalt Quartet".
    EXPECT_EQ(names(ask([&](auto done) { repo->fetchArtistsNamed("basalt*", done); })),
              std::set<std::string>{"Basalt Quartet"});
}

TEST_F(LibraryQueriesPeer, ViewsThePeerLacksFailWithItsErrorAndChangeNothing) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    AudioEntity::Ptr artist = repo->artistFromName("Aurora Lane");
    ASSERT_TRUE(artist);
    AudioEntity::Ptr album;
    for (const auto& a : server->albumsRoot()->children())
        if (a->nameValue() == "Granite") album = a;
    ASSERT_TRUE(album);
    const auto tracksBefore = server->tracksRoot()->children().size();

    // The string in each pair only labels failure messages; the lambda picks the request. The
    // lambdas refer to artist and album by reference, so both must be set before the loop runs.
    const std::pair<const char*, std::function<void(MediaHarvesterBase::ResultCompletion)>> calls[] = {
        {"getSimilarSongs2", [&](auto done) { client->loadSimilarSongsForArtist(artist->providerIdValue(), 10, done); }},
        {"getTopSongs", [&](auto done) { client->loadTopSongsForArtistNamed("Aurora Lane", 10, done); }},
        {"getArtistInfo2", [&](auto done) { client->getArtistInfo(artist, done); }},
        {"getAlbumInfo2", [&](auto done) { client->getAlbumInfo(album, done); }},
    };
    // The peer answers these with HTTP 404: a status the client refuses, whose error says so.
    for (const auto& [view, call] : calls) {
        Value result;
        OptionalError error;
        await(call, result, error);
        ASSERT_TRUE(error) << view;
        // Checked fatally because the next line dereferences userInfo to read the status.
        ASSERT_TRUE(error->userInfo) << view << ": " << error->description();
        EXPECT_EQ((*error->userInfo)["statusCode"].getInteger(), std::optional<std::int64_t>(404))
            << view << ": " << error->description();
    }
    EXPECT_EQ(server->tracksRoot()->children().size(), tracksBefore);
    EXPECT_FALSE(ctx->hasChanges());
    for (const auto& item : {artist, album}) {
        bool answered = false;
        // The generic record parameter lets one lambda serve both the artist and the album call.
        // An empty record shows that the refused requests stored no information for the item.
        auto check = [&](AudioEntity::Ptr passed, auto record) {
            EXPECT_EQ(passed, item);
            EXPECT_FALSE(record) << item->nameValue();
            answered = true;
        };
        if (item == artist)
            repo->loadInfoForArtist(item, check);
        else
            repo->loadInfoForAlbum(item, check);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return answered; }));
    }
}
