// Stars and unstars written back to a loopback server: at once when online, recorded when
// offline and sent in a batch later, mirrored onto the item's counterpart.
#include "Application/StarringController.h"

#include "WriteBackFixture.h"

using namespace tonaric;

namespace {

class StarringControllerTest : public test::WriteBackFixture {
protected:
    std::shared_ptr<StarringController> starring;

    void SetUp() override {
        test::WriteBackFixture::SetUp();
        starring = StarringController::starringControllerForServer(server, client, repo);
    }
};

}  // namespace

TEST_F(StarringControllerTest, StarringAndUnstarringOfflineCancelsOutAndSendsNothing) {
    auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    ctx->save();
    client->setOfflineMode(true);
    starring->setStarring(true, track);
    settle();
    EXPECT_TRUE(track->isStarred());
    EXPECT_TRUE(track->starringChangedLocally());
    EXPECT_EQ(pending(), (std::vector<std::string>{"1:t1:3"}));

    starring->setStarring(false, track);
    settle();
    EXPECT_FALSE(track->isStarred());
    EXPECT_FALSE(track->starringChangedLocally());
    EXPECT_TRUE(pending().empty());

    client->setOfflineMode(false);
    starring->syncPendingStarringChanges(backgroundContext());
    settle();
    EXPECT_TRUE(fake.requests("star").empty());
    EXPECT_TRUE(fake.requests("unstar").empty());
}

TEST_F(StarringControllerTest, AnArtistOrAlbumStarsItsFolderTooAndTheServerHearsBoth) {
    auto artist = item(AudioEntityTypeArtist, "ar1", server->rootEntity(), "Aurora Lane");
    artist->setFullyLoadedValue(true);
    auto artistFolder = item(AudioEntityTypeFolder, "fo1", server->rootFolder(), "Aurora Lane");
    auto albumFolder = item(AudioEntityTypeFolder, "fo2", artistFolder, "First Light");
    auto album = item(AudioEntityTypeAlbum, "al1", artist, "First Light");
    album->addParent(albumFolder);
    album->setFullyLoadedValue(true);
    ctx->save();

    starring->setStarring(true, artist);
    starring->setStarring(true, album);
    awaitRequests("star", 4);
    EXPECT_TRUE(artistFolder->isStarred());
    EXPECT_TRUE(albumFolder->isStarred());
    auto stars = sentValues("star", "id");
    std::sort(stars.begin(), stars.end());
    EXPECT_EQ(stars, (std::vector<std::string>{"fo1", "fo2"}));
    EXPECT_EQ(sentValues("star", "artistId"), (std::vector<std::string>{"ar1"}));
    EXPECT_EQ(sentValues("star", "albumId"), (std::vector<std::string>{"al1"}));
    // The server accepted every one: no record and no mark is left.
    EXPECT_TRUE(pending().empty());
    for (const auto& e : {artist, album, artistFolder, albumFolder}) EXPECT_FALSE(e->starringChangedLocally());

    starring->toggleStarring(artist);
    awaitRequests("unstar", 2);
    EXPECT_FALSE(artist->isStarred());
    EXPECT_FALSE(artistFolder->isStarred());
    EXPECT_EQ(sentValues("unstar", "artistId"), (std::vector<std::string>{"ar1"}));
    EXPECT_EQ(sentValues("unstar", "id"), (std::vector<std::string>{"fo1"}));
}

TEST_F(StarringControllerTest, ALinkStarsItsTargetAPlaylistStaysLocalAndAStarredItemIsLeftAlone) {
    auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    auto link = item(AudioEntityTypeSymlink, "ln1", server->rootFolder());
    track->addParent(link);
    auto playlist = item(AudioEntityTypePlaylist, "pl1", server->playlistContainer());
    auto starred = item(AudioEntityTypeTrack, "t2", server->tracksRoot());
    starred->setStarredDate(platform::Date::now());
    ctx->save();

    starring->setStarring(true, link);
    starring->setStarring(true, playlist);
    starring->setStarring(true, starred);
    awaitRequests("star", 1);
    EXPECT_TRUE(track->isStarred());
    EXPECT_FALSE(link->isStarred());
    EXPECT_TRUE(playlist->isStarred());
    EXPECT_EQ(sentValues("star", "id"), (std::vector<std::string>{"t1"}));
    EXPECT_TRUE(pending().empty());
    EXPECT_FALSE(StarringController::serverCanStarEntity(playlist));
}

TEST_F(StarringControllerTest, ABatchSendsEveryRecordedChangeInOneRequestPerKindAndKeepsThemOnFailure) {
    auto artist = item(AudioEntityTypeArtist, "ar1", server->rootEntity());
    auto album = item(AudioEntityTypeAlbum, "al1", server->albumsRoot());
    auto track = item(AudioEntityTypeTrack, "t1", server->tracksRoot());
    auto folder = item(AudioEntityTypeFolder, "fo1", server->rootFolder());
    for (const auto& e : {artist, album, track, folder}) {
        e->setFullyLoadedValue(true);
        e->starLocally();
        server->createPendingServerOperation(PendingServerOperationTypeStar, e->providerIdValue(),
                                             static_cast<std::int16_t>(e->type()));
    }
    // An unstar recorded too, of an item the server cannot star: deleted unsent.
    server->createPendingServerOperation(PendingServerOperationTypeUnstar, "ep1", AudioEntityTypePodcastEpisode);
    ctx->save();

    fake.setViewError("star", 0, "Boom");
    starring->syncPendingStarringChanges(backgroundContext());
    awaitRequests("star", 1);
    // The unstar batch had nothing the server can star: its record went unsent.
    EXPECT_EQ(pending().size(), 4u) << "a failed batch keeps its records";
    EXPECT_TRUE(track->starringChangedLocally());

    fake.setView("star", "");
    starring->syncPendingStarringChanges(backgroundContext());
    awaitRequests("star", 2);
    auto sent = fake.requests("star").back();
    EXPECT_EQ(sent.paramValues("id"), (std::vector<std::string>{"fo1", "t1"}));
    EXPECT_EQ(sent.paramValues("albumId"), (std::vector<std::string>{"al1"}));
    EXPECT_EQ(sent.paramValues("artistId"), (std::vector<std::string>{"ar1"}));
    EXPECT_TRUE(fake.requests("unstar").empty());
    EXPECT_TRUE(pending().empty());
    for (const auto& e : {artist, album, track, folder}) {
        EXPECT_TRUE(e->isStarred());
        EXPECT_FALSE(e->starringChangedLocally());
    }
}
