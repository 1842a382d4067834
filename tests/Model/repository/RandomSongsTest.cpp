// Random songs as the app asks for them: the server picks songs, the client stores them in
// the library, and the ids it reports are looked up among the tracks in the server's order.
#include "Model/repository/AudioEntityRepository.h"

#include "HarvestedLibraryFixture.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "support/lib/FakeSubsonicLibrary.h"

#include <gtest/gtest.h>

using namespace tonaric;
using platform::Value;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

// Builds one song object as the server would send it. Only the id and title change; every song
// shares album al1 and artist ar1. The arguments are pasted in without escaping, so they must hold
// no quotes or backslashes.
std::string songJson(const std::string& id, const std::string& title) {
    return "{\"id\":\"" + id + "\",\"parent\":\"fa1\",\"isDir\":false,\"title\":\"" + title +
           "\",\"album\":\"Album 1\",\"albumId\":\"al1\",\"artist\":\"Artist 1\",\"artistId\":\"ar1\","
           "\"duration\":120,\"suffix\":\"mp3\",\"contentType\":\"audio/mpeg\",\"type\":\"music\"}";
}

class RandomSongsTest : public test::HarvestedLibraryFixture {
protected:
    RandomSongsTest()
        : HarvestedLibraryFixture({.musicFolders = 1, .artists = 2, .albums = 4, .songsPerAlbum = 2}) {}

    // tracksStoredWhenCalled is read inside the completion, so it tells what the library held at
    // the moment the ids arrived, not after later work.
    struct Answer {
        bool called = false;
        std::vector<std::string> ids;
        std::optional<platform::Error> error;
        std::size_t tracksStoredWhenCalled = 0;
    };
    // Starts the load and pumps the run loop until the completion has filled the local answer,
    // which the completion holds by reference. The checks are EXPECTs because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    Answer loadRandom(std::uint64_t count, const OptionalId& folder = std::nullopt, std::uint64_t from = 0,
                      std::uint64_t to = 0, const OptionalId& genre = std::nullopt) {
        Answer a;
        auto op = client->loadRandomSongs(count, folder, from, to, genre, [&](const Value& result, const OptionalError& e) {
            a.called = true;
            a.error = e;
            // The result is a plain array of id strings, not of song objects. The error test
            // relies on this loop adding nothing when the load fails.
            for (const Value& id : result.arrayItems()) a.ids.push_back(id.string());
            a.tracksStoredWhenCalled = server->tracksRoot()->children().size();
        });
        EXPECT_TRUE(op);
        EXPECT_TRUE(pump([&] { return a.called; }));
        return a;
    }
};

TEST_F(RandomSongsTest, TheSongsAreStoredBeforeTheirIdsAreToldAndComeBackInTheServersOrder) {
    // The order 3, 1, 2 is sorted neither by id nor by title, so a client that sorted the songs
    // would be noticed.
    fake.setView("getRandomSongs", "\"randomSongs\":{\"song\":[" + songJson("rs3", "Three") + "," + songJson("rs1", "One") +
                                       "," + songJson("rs2", "Two") + "]}");
    const auto before = server->tracksRoot()->children().size();
    Answer a = loadRandom(50);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.ids, (std::vector<std::string>{"rs3", "rs1", "rs2"}));
    // All three songs must already be counted here; a client that told the ids first would give a
    // smaller number.
    EXPECT_EQ(a.tracksStoredWhenCalled, before + 3);

    // The lookup keeps the order asked for and skips what is not a track of the library.
    std::vector<AudioEntity::Ptr> found;
    bool done = false;
    // Four ids go in and three tracks come out: "nope" is dropped without leaving a gap. The order
    // asked for also differs from the server's order above.
    repo->loadChildrenWithIds({"rs2", "nope", "rs3", "rs1"}, server->tracksRoot(), [&](std::vector<AudioEntity::Ptr> items) {
        EXPECT_TRUE(platform::RunLoop::isMainThread());
        found = std::move(items);
        done = true;
    });
    ASSERT_TRUE(pump([&] { return done; }));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->providerIdValue(), "rs2");
    EXPECT_EQ(found[1]->providerIdValue(), "rs3");
    EXPECT_EQ(found[2]->nameValue(), "One");
    EXPECT_EQ(found[0]->managedObjectContext(), ctx);  // main-context items

    // Another container does not hold them.
    done = false;
    // rs2 is stored, but the lookup is limited to the children of the container it is given. The
    // completion still comes, and its empty list replaces the three items found before.
    repo->loadChildrenWithIds({"rs2"}, server->albumsRoot(), [&](std::vector<AudioEntity::Ptr> items) {
        found = std::move(items);
        done = true;
    });
    ASSERT_TRUE(pump([&] { return done; }));
    EXPECT_TRUE(found.empty());
}

// A server that sends more than it was asked for: the songs asked for are stored and told, in
// the server's order, and the rest are not stored.
TEST_F(RandomSongsTest, NoMoreSongsThanAskedForAreStoredOrTold) {
    std::string songs;
    for (int i = 0; i < 8; ++i) songs += (i ? "," : "") + songJson("rs" + std::to_string(i), "Song " + std::to_string(i));
    fake.setView("getRandomSongs", "\"randomSongs\":{\"song\":[" + songs + "]}");
    const auto before = server->tracksRoot()->children().size();
    // Eight songs, rs0 to rs7, are on offer and three are asked for, so the first three must be
    // kept.
    Answer a = loadRandom(3);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.ids, (std::vector<std::string>{"rs0", "rs1", "rs2"}));
    EXPECT_EQ(a.tracksStoredWhenCalled, before + 3);
}

TEST_F(RandomSongsTest, FiltersAreSentOnlyWhenSet) {
    // The answer has no song array at all, which must count as no songs and not as an error.
    fake.setView("getRandomSongs", "\"randomSongs\":{}");
    struct Case {
        OptionalId folder;
        std::uint64_t from, to;
        OptionalId genre;
        std::vector<std::pair<std::string, std::string>> expected;  // "" = not sent
    };
    // A year of 0 and an absent folder or genre mean no filter. The last case shows that a folder
    // or genre that is set but empty is treated in the same way.
    const Case cases[] = {
        {std::nullopt, 0, 0, std::nullopt, {{"size", "50"}, {"musicFolderId", ""}, {"fromYear", ""}, {"toYear", ""}, {"genre", ""}}},
        {std::string("2"), 1980, 1989, std::string("Rock"),
         {{"size", "50"}, {"musicFolderId", "2"}, {"fromYear", "1980"}, {"toYear", "1989"}, {"genre", "Rock"}}},
        {std::string(""), 0, 0, std::string(""), {{"musicFolderId", ""}, {"genre", ""}}},
    };
    for (const auto& c : cases) {
        // The fake keeps the requests of the earlier cases, so each case checks that exactly one
        // was added and then reads the last.
        const auto asked = fake.requests("getRandomSongs").size();
        Answer a = loadRandom(50, c.folder, c.from, c.to, c.genre);
        EXPECT_FALSE(a.error);
        EXPECT_TRUE(a.ids.empty());
        auto requests = fake.requests("getRandomSongs");
        ASSERT_EQ(requests.size(), asked + 1);
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ(requests.back().param(key).value_or(""), value) << key;
    }
}

TEST_F(RandomSongsTest, AServerErrorReachesTheCallerWithNoIds) {
    // Error code 0 is still an error: what counts is that the optional is filled, not that the
    // code differs from zero.
    fake.setViewError("getRandomSongs", 0, "Something broke");
    Answer a = loadRandom(50);
    ASSERT_TRUE(a.error);
    EXPECT_TRUE(a.ids.empty());
}

}  // namespace
