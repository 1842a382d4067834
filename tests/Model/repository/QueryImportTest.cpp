// What the library keeps of the server's queries: the starred lists, the information records of
// artists and albums, and the genre list, stored by the repository as the server client hands
// them over.
#include "Model/repository/AudioEntityRepository.h"

#include "HarvestedLibraryFixture.h"
#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace tonaric;
using platform::Value;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

class QueryImportTest : public test::HarvestedLibraryFixture {
protected:
    using Fake = FakeSubsonicLibrary;
    QueryImportTest()
        : HarvestedLibraryFixture({.musicFolders = 1, .artists = 3, .albums = 6, .songsPerAlbum = 2}) {}

    AudioEntity::Ptr album(int i) { return server->albumsRoot()->fetchAlbumWithId(Value(Fake::albumId(i))); }
    AudioEntity::Ptr artist(int i) { return server->rootEntity()->childrenWithProviderIds({Fake::artistId(i)}).at(0); }

    // Waits for the query's completion and for the repository's work after it.
    void await(const std::function<MediaHarvesterBase::OperationPtr(MediaHarvesterBase::ResultCompletion)>& query) {
        bool done = false;
        auto op = query([&](const Value&, const OptionalError& e) {
            EXPECT_FALSE(e);
            done = true;
        });
        ASSERT_TRUE(op);
        ASSERT_TRUE(pump([&] { return done; }));
        ASSERT_TRUE(pump([&] { return repo->batchOperationCount() == 0; }));
        platform::RunLoop::main().runUntilIdle();
    }

    std::map<std::string, std::int32_t> genres() {
        std::map<std::string, std::int32_t> out;
        for (const auto& g : server->genresRoot()->children()) out[g->nameValue()] = g->trackNoValue();
        return out;
    }
    // Imports a genre list as a browse of the genres container would, and waits until the
    // import is stored.
    void importGenres(const std::string& list) {
        Value reply = platform::parseJson("[" + list + "]");
        auto import = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, ctx);
        repo->processGenres(reply.arrayItems(), server->genresRoot()->objectID(), import);
        std::atomic<bool> stored{false};
        import->perform([&] { stored = true; });
        ASSERT_TRUE(pump([&] { return stored.load(); }));
        platform::RunLoop::main().runUntilIdle();
    }
};

}  // namespace

TEST_F(QueryImportTest, TheServersStarredListsDecideWhatIsStarredHereExceptStarsNotYetSent) {
    // Here: album 2 starred and in step with the server, album 3 starred here and not yet sent.
    album(2)->setStarredDate(platform::Date::now());
    album(3)->starLocally();
    ctx->save();
    ASSERT_TRUE(album(3)->starringChangedLocally());
    ASSERT_FALSE(album(2)->starringChangedLocally());

    // The server: album 1, artist 1 and a song of album 0 that is not in the library yet.
    const std::string song = "{\"id\":\"" + Fake::songId(0, 1) + "\",\"title\":\"Starred song\",\"albumId\":\"" +
                             Fake::albumId(0) + "\",\"artistId\":\"" + Fake::artistId(0) +
                             "\",\"isDir\":false,\"starred\":\"2024-05-01T10:00:00Z\",\"type\":\"music\"}";
    fake.setView("getStarred2", "\"starred2\":{\"artist\":[{\"id\":\"" + Fake::artistId(1) + "\",\"name\":\"" +
                                    Fake::artistName(1) + "\"}],\"album\":[{\"id\":\"" + Fake::albumId(1) + "\",\"name\":\"" +
                                    Fake::albumName(1) + "\",\"artistId\":\"" + Fake::artistId(1) + "\"}],\"song\":[" + song +
                                    "]}");
    await([&](auto c) { return client->refreshStarredItemsWithCompletion(c); });

    EXPECT_TRUE(album(1)->isStarred());
    EXPECT_FALSE(album(1)->starringChangedLocally());  // it came from the server: nothing to send
    EXPECT_FALSE(album(2)->isStarred());
    EXPECT_TRUE(album(3)->isStarred());
    EXPECT_TRUE(album(3)->starringChangedLocally());
    EXPECT_TRUE(artist(1)->isStarred());
    EXPECT_FALSE(artist(0)->isStarred());
    auto track = server->tracksRoot()->fetchTrackWithId(Value(Fake::songId(0, 1)));
    ASSERT_TRUE(track);
    EXPECT_TRUE(track->isStarred());
}

TEST_F(QueryImportTest, InformationRecordsAreKeptOnePerItemWithTheLatestValues) {
    fake.setView("getArtistInfo2",
                 R"("artistInfo2":{"biography":"Tom &amp; Jerry","lastFmUrl":42,"smallImageUrl":"http://img/s.jpg",)"
                 R"("similarArtist":[{"id":"ar2","name":"Artist 2"},{"id":"ar0","name":"Artist 0"}]})");
    await([&](auto c) { return client->getArtistInfo(artist(1), c); });
    auto info = std::static_pointer_cast<ArtistInfo>(artist(1)->object("artistInfo"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->biography(), "Tom & Jerry");
    EXPECT_EQ(info->similarArtistIdCSV(), "ar2,ar0");
    EXPECT_EQ(info->stringValue("smallImageUrl"), "http://img/s.jpg");
    EXPECT_FALSE(info->value("lastFmUrl").exists());  // a number is no web link
    const auto firstDate = info->refreshDate();
    ASSERT_TRUE(firstDate);

    fake.setView("getArtistInfo2", R"("artistInfo2":{"biography":"Second","lastFmUrl":"http://last.fm/a"})");
    await([&](auto c) { return client->getArtistInfo(artist(1), c); });
    auto again = std::static_pointer_cast<ArtistInfo>(artist(1)->object("artistInfo"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->objectID(), info->objectID());
    EXPECT_EQ(again->biography(), "Second");
    EXPECT_EQ(again->stringValue("lastFmUrl"), "http://last.fm/a");
    EXPECT_FALSE(again->value("smallImageUrl").exists());
    EXPECT_FALSE(again->similarArtistIdCSV().value_or("").size());
    EXPECT_GE(again->refreshDate()->secondsSince1970, firstDate->secondsSince1970);

    fake.setView("getAlbumInfo2", R"("albumInfo":{"notes":"&lt;b&gt;Live&lt;/b&gt;","musicBrainzId":"mb-1"})");
    await([&](auto c) { return client->getAlbumInfo(album(4), c); });
    auto notes = std::static_pointer_cast<AlbumInfo>(album(4)->object("albumInfo"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->notes(), "<b>Live</b>");
    EXPECT_EQ(notes->stringValue("musicBrainzId"), "mb-1");
    EXPECT_TRUE(notes->refreshDate());
}

TEST_F(QueryImportTest, GenresFollowTheServersListAndForgetTheirSongsWhenTheCountChanges) {
    // The harvest brought the server's one genre. The genre list is asked for beside the
    // harvest's chain of steps, not in it: it can still be on its way when the harvest ends.
    ASSERT_TRUE(server->genresRoot());
    ASSERT_TRUE(pump([&] { return !genres().empty(); }));
    EXPECT_EQ(genres(), (std::map<std::string, std::int32_t>{{"Rock", 1}}));

    auto rock = server->genresRoot()->children().at(0);
    rock->setFullyLoadedValue(true);
    ctx->save();
    // A browse of the genres container: a record without a name is skipped.
    fake.setView("getGenres",
                 R"("genres":{"genre":[{"value":"Rock","songCount":12},{"value":"Jazz","songCount":3},{"songCount":5}]})");
    client->browseGenres(server->genresRoot());
    ASSERT_TRUE(pump([&] { return genres().size() == 2; }));
    EXPECT_EQ(genres(), (std::map<std::string, std::int32_t>{{"Rock", 12}, {"Jazz", 3}}));
    EXPECT_FALSE(rock->fullyLoadedValue());

    // A list that still holds one stored genre drops the others; one that holds none (an
    // empty one too) drops nothing.
    importGenres(R"({"value":"Jazz","songCount":3},{"value":"Blues","songCount":2})");
    EXPECT_EQ(genres(), (std::map<std::string, std::int32_t>{{"Jazz", 3}, {"Blues", 2}}));
    importGenres("");
    importGenres(R"({"value":"Polka","songCount":1})");
    EXPECT_EQ(genres(), (std::map<std::string, std::int32_t>{{"Jazz", 3}, {"Blues", 2}, {"Polka", 1}}));
}
