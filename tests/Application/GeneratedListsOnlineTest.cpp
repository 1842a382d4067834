// The generated play lists against a loopback Subsonic server: the application comes online
// through the real server client, harvests, and then plays an artist's top songs and queues
// its radio as the server lists them.

#include "VerbsFixture.h"

#include "platform/net/Reachability.h"
#include "platform/net/ScriptedReachability.h"
#include "platform/security/MemorySecretStore.h"
#include "support/lib/FakeSubsonicLibrary.h"

namespace tonaric::test {
namespace {

using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

// The player, the server and the list reader that the test shares; the real parts are the server
// client and the harvest, while playing itself is replaced by a ListPlayer.
class GeneratedListsOnline : public ServerFixture {
protected:
    FakeSubsonicServer fake;
    MediaProvider::Ptr server;
    // The player factory returns this same object, so the test can read from it what the
    // application handed over.
    std::shared_ptr<ListPlayer> player = std::make_shared<ListPlayer>();

    // A null item becomes "(null)", so a broken list fails the comparison with a readable
    // difference instead of a crash.
    static std::vector<std::string> ids(const BasePlaylist::Items& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i ? i->providerIdValue() : "(null)");
        return out;
    }
};

TEST_F(GeneratedListsOnline, AnArtistsTopSongsPlayAndItsRadioIsQueuedInTheServersOrder) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 3, .albums = 6, .songsPerAlbum = 2});
    fake.setView("getUser", R"("user":{"username":"admin"})");
    fake.setView("getLicense", R"("license":{"valid":true})");
    server = addServer("Fake", fake.address(), "admin", true);
    server->setSecretStore(std::make_shared<platform::MemorySecretStore>());
    server->setPassword("sesame");
    ASSERT_TRUE(save());

    auto script = std::make_shared<platform::net::ScriptedReachability>();
    // The loopback address gets its status before the connectivity manager is built on the script,
    // and both stand before the provider is loaded.
    script->setStatus("127.0.0.1", platform::net::NetworkStatus::ReachableViaWiFi);
    auto state = start();
    state->services().makeIosAudioPlayer = [this] { return player; };
    state->useServerConnectivityManager(std::make_shared<platform::net::Reachability>(script));
    ASSERT_EQ(state->loadSelectedMediaProvider(), server);
    // Both conditions are needed: the date shows that a full harvest finished, and the cleared
    // flag that none is still running. The artist lookup below relies on the harvested entities.
    ASSERT_TRUE(pump([&] { return server->date("timeOfFullMediaHarvest").has_value() && !server->indexingValue(); }));
    platform::RunLoop::main().runUntilIdle();

    auto artists = server->rootEntity()->childrenWithProviderIds({FakeSubsonicLibrary::artistId(1)});
    ASSERT_EQ(artists.size(), 1u);
    auto artist = artists[0];
    std::vector<std::string> top;
    for (auto [a, s] : library.topSongs(1)) top.push_back(FakeSubsonicLibrary::songId(a, s));
    ASSERT_EQ(top.size(), 4u);  // two albums of two songs

    ASSERT_TRUE(state->startTopSongsForArtist(artist));
    // The list reaches the player only after the server has answered, so the main loop is turned
    // until it is there.
    ASSERT_TRUE(pump([&] { return player->list != nullptr; }));
    EXPECT_EQ(ids(player->list->allItems()), top);
    EXPECT_EQ(player->list->playlistSource(), artist);
    // The request names the artist by name, not by the id used for the lookup above.
    EXPECT_EQ(fake.requests("getTopSongs").back().param("artist"), FakeSubsonicLibrary::artistName(1));

    // Artist radio queued next: the first song of every album of the other artists.
    std::vector<std::string> similar;
    // Of the six albums the two by artist 1 are skipped, which leaves four ids, each for song 0 of
    // its album.
    for (int a = 0; a < 6; ++a)
        if (library.artistOfAlbum(a) != 1) similar.push_back(FakeSubsonicLibrary::songId(a, 0));
    ASSERT_TRUE(state->playArtistRadioNext(artist));
    ASSERT_TRUE(pump([&] { return !player->queued.empty(); }));
    // Playing next must put the radio right after the current item, not at the end of the queue.
    EXPECT_FALSE(player->queued[0].atEnd);
    EXPECT_EQ(ids(player->queued[0].list->allItems()), similar);
}

}  // namespace
}  // namespace tonaric::test
