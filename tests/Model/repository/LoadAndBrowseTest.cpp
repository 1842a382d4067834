#include "Model/repository/AudioEntityRepository.h"

#include "HarvestedLibraryFixture.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Json.h"
#include "support/lib/FakeSubsonicLibrary.h"

#include <set>

#include <gtest/gtest.h>

using namespace tonaric;
using platform::Value;
using testsupport::FakeReply;
using testsupport::FakeRequest;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

// Records batch failures; everything else is the repository's.
class ObservedRepository : public AudioEntityRepository {
public:
    static std::shared_ptr<ObservedRepository> make(ContextPtr moc, const std::shared_ptr<MediaProvider>& server) {
        std::shared_ptr<ObservedRepository> repo(new ObservedRepository(std::move(moc), server));
        repo->loadProviderIdMaps();
        return repo;
    }
    std::vector<platform::Error> batchFailures;
    void harvesterBatchUpdateOperationFailed(Client& c, const platform::Error& e) override {
        batchFailures.push_back(e);
        AudioEntityRepository::harvesterBatchUpdateOperationFailed(c, e);
    }

private:
    using AudioEntityRepository::AudioEntityRepository;
};

class LoadAndBrowseTest : public test::HarvestedLibraryFixture {
protected:
    LoadAndBrowseTest()
        : HarvestedLibraryFixture(FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 4, .albums = 12, .songsPerAlbum = 3}) {}

    std::shared_ptr<ObservedRepository> observed;
    AudioEntityRepository::Ptr makeRepository() override {
        observed = ObservedRepository::make(ctx, server);
        return observed;
    }

    // Loads the item through loadEntity with two callers; returns when both were called.
    void loadTwice(const AudioEntity::Ptr& item) {
        int done = 0;
        auto op1 = client->loadEntity(item, [&](const auto&) { ++done; });
        auto op2 = client->loadEntity(item, [&](const auto&) { ++done; });
        ASSERT_TRUE(op1);
        EXPECT_EQ(op1, op2);
        ASSERT_TRUE(pump([&] { return done == 2 && repo->batchOperationCount() == 0; }));
        platform::RunLoop::main().runUntilIdle();
    }
};

}  // namespace

TEST_F(LoadAndBrowseTest, LoadingAnAlbumStoresItsTracksLinkedUpAndTheFolderChainTopDown) {
    auto a5 = album(5);
    ASSERT_TRUE(a5);
    EXPECT_TRUE(a5->children().empty());
    loadTwice(a5);
    EXPECT_EQ(fake.requests("getAlbum").size(), 1u);

    auto tracks = a5->children();
    ASSERT_EQ(tracks.size(), 3u);
    auto t = track(FakeSubsonicLibrary::songId(5, 1));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->parentAlbum(), a5);
    EXPECT_EQ(a5->parentArtist()->providerIdValue(), FakeSubsonicLibrary::artistId(1));
    EXPECT_TRUE(a5->fullyLoadedValue());
    EXPECT_EQ(a5->yearValue(), FakeSubsonicLibrary::yearOfAlbum(5));
    // The chain: root folder > artist folder > album folder > track.
    auto albumFolder = t->parentWithType(AudioEntityTypeFolder);
    ASSERT_TRUE(albumFolder);
    EXPECT_EQ(albumFolder->providerIdValue(), FakeSubsonicLibrary::albumFolderId(5));
    auto artistFolder = albumFolder->parentWithType(AudioEntityTypeFolder);
    ASSERT_TRUE(artistFolder);
    EXPECT_EQ(artistFolder->providerIdValue(), "fo1");
    EXPECT_EQ(artistFolder->parentWithType(AudioEntityTypeRoot), server->rootFolder());
    EXPECT_EQ(a5->parentFolder(), albumFolder);  // the folder its tracks share
    // A stream address for a loaded track.
    auto url = client->getDownloadURL(t);
    ASSERT_TRUE(url);
    EXPECT_EQ(subsonicTrackId(*url), FakeSubsonicLibrary::songId(5, 1));
}

TEST_F(LoadAndBrowseTest, AParentCycleEndsWithAnErrorAndTheLoadStillCompletes) {
    // Album 2's folder names a parent whose parent is the album's folder again.
    fake.setViewHandler("getMusicDirectory", [this](const FakeRequest& r) {
        std::string id = r.param("id").value_or("");
        std::string parent = id == "fa2" ? "loop" : "fa2";
        return FakeReply::text(200, fake.okXml("<directory id=\"" + id + "\" parent=\"" + parent + "\" name=\"x\"/>"),
                               "text/xml");
    });
    loadTwice(album(2));
    ASSERT_EQ(observed->batchFailures.size(), 1u);
    EXPECT_EQ(observed->batchFailures[0].domain, kMediaHarvesterErrorDomain);
    EXPECT_EQ(fake.requests("getMusicDirectory").size(), 2u);
    EXPECT_EQ(album(2)->children().size(), 3u);  // the tracks are stored all the same
}

TEST_F(LoadAndBrowseTest, AnAlbumBrowseDeletesADroppedTrackButKeepsOneAPlaylistLists) {
    auto a3 = album(3);
    loadTwice(a3);
    ASSERT_EQ(a3->children().size(), 3u);
    // Songs 1 and 2 are known only through their album: no folder holds them.
    for (int s : {1, 2}) {
        auto t = track(FakeSubsonicLibrary::songId(3, s));
        t->removeObject("parents", t->parentWithType(AudioEntityTypeFolder));
    }
    // A playlist lists song 1; the server then drops songs 1 and 2 from the album.
    auto playlist = createPlaylist(*ctx, Value("p1"), server->playlistContainer());
    playlist->setChildIdsCSV(FakeSubsonicLibrary::songId(3, 1));
    ctx->save();
    platform::Array remaining{platform::parseJson("{\"id\":\"" + FakeSubsonicLibrary::songId(3, 0) +
                                                  "\",\"title\":\"Song\",\"albumId\":\"al3\",\"year\":1973}")};
    repo->harvesterBrowsedToAlbum(*client, a3, remaining);
    ASSERT_TRUE(pump([&] { return a3->children().size() == 1; }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(track(FakeSubsonicLibrary::songId(3, 2)));
    auto kept = track(FakeSubsonicLibrary::songId(3, 1));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->parentAlbum());
    EXPECT_EQ(kept->albumId(), std::nullopt);
}

TEST_F(LoadAndBrowseTest, AFolderBrowseRemovesAVanishedSubFolderOnlyWhenAKnownChildWasListedAgain) {
    auto folders = server->rootFolder();
    auto fo0 = folders->fetchFolderWithId(Value("fo0"));
    ASSERT_TRUE(fo0);
    auto browse = [&](std::vector<std::string> ids) {
        platform::Array subs;
        for (auto& id : ids) subs.push_back(Value::dictionary({{"id", Value(id)}, {"title", Value("F " + id)}, {"isDir", Value(true)}}));
        repo->harvesterBrowsedToFolder(*client, fo0, subs, platform::Array{}, std::nullopt);
        platform::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(pump([&] { return fo0->children().size() >= 1; }));
        platform::RunLoop::main().runUntilIdle();
    };
    browse({"s1", "s2", "s3"});
    ASSERT_EQ(fo0->children().size(), 3u);
    browse({"x1"});  // none of the known ones: nothing removed
    EXPECT_EQ(fo0->children().size(), 4u);
    browse({"s1", "s2", "x1"});  // s3 vanished
    std::set<std::string> ids;
    for (const auto& c : fo0->children()) ids.insert(c->providerIdValue());
    EXPECT_EQ(ids, (std::set<std::string>{"s1", "s2", "x1"}));
}

TEST_F(LoadAndBrowseTest, FileCacheReportsSetAndClearTheCacheIdAndTheOfflineCounts) {
    auto a7 = album(7);
    loadTwice(a7);
    auto t = track(FakeSubsonicLibrary::songId(7, 0));
    ASSERT_TRUE(t);
    repo->fileCacheAddedFile("/cache/x", "cid-1", "http://x/stream", t->objectID());
    ASSERT_TRUE(pump([&] { return t->isCached(); }));
    EXPECT_EQ(t->cacheIdValue(), "cid-1");
    EXPECT_GT(a7->offlineAvailabilityCountValue(), 0);
    EXPECT_GT(a7->parentArtist()->offlineAvailabilityCountValue(), 0);
    repo->fileCacheRemovedFile("/cache/x", "cid-1");
    ASSERT_TRUE(pump([&] { return !t->isCached(); }));
    EXPECT_EQ(a7->offlineAvailabilityCountValue(), 0);
    EXPECT_EQ(a7->parentArtist()->offlineAvailabilityCountValue(), 0);
}

TEST_F(LoadAndBrowseTest, ADeletedCachedTrackReleasesItsCacheEntry) {
    auto a9 = album(9);
    loadTwice(a9);
    auto t = track(FakeSubsonicLibrary::songId(9, 2));
    t->removeObject("parents", t->parentWithType(AudioEntityTypeFolder));
    ctx->save();
    repo->fileCacheAddedFile("/cache/y", "cid-9", "http://x/stream", t->objectID());
    ASSERT_TRUE(pump([&] { return t->isCached(); }));
    std::vector<std::string> released;
    repo->releaseCachedFile = [&](const std::string& cid) { released.push_back(cid); };
    repo->harvesterBrowsedToAlbum(*client, a9, {});
    ASSERT_TRUE(pump([&] { return !released.empty() && a9->children().empty(); }));
    EXPECT_EQ(released, std::vector<std::string>{"cid-9"});
    // The other two stay in their folder, off the album.
    EXPECT_TRUE(a9->children().empty());
    EXPECT_TRUE(track(FakeSubsonicLibrary::songId(9, 0)));
    EXPECT_FALSE(track(FakeSubsonicLibrary::songId(9, 2)));
}

TEST_F(LoadAndBrowseTest, TwoLoadsShareOneBatchContextWhichGoesWithTheLast) {
    auto a1 = album(1), a2 = album(2);
    int done = 0;
    std::set<AudioEntityRepository::ContextPtr> seen;
    client->loadEntity(a1, [&](const auto&) { ++done; });
    client->loadEntity(a2, [&](const auto&) { ++done; });
    EXPECT_EQ(repo->batchOperationCount(), 2u);
    seen.insert(repo->batchOperationMoc());
    ASSERT_TRUE(pump([&] {
        if (auto m = repo->batchOperationMoc()) seen.insert(m);
        return done == 2;
    }));
    platform::RunLoop::main().runUntilIdle();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(repo->batchOperationCount(), 0u);
    EXPECT_EQ(repo->batchOperationMoc(), nullptr);
    EXPECT_EQ(a1->children().size(), 3u);
    EXPECT_EQ(a2->children().size(), 3u);
}

TEST_F(LoadAndBrowseTest, ReleasingTheClientDuringALoadStillCompletesItsCallersAndClearsTheLoad) {
    platform::ScopedVirtualClock clock;
    auto a4 = album(4);
    bool called = false;
    auto op = client->loadEntity(a4, [&](const auto& e) {
        EXPECT_EQ(e, a4);
        called = true;
    });
    ASSERT_TRUE(op);
    EXPECT_EQ(repo->batchOperationCount(), 1u);
    client.reset();
    ASSERT_TRUE(pump([&] { return called; }));
    clock.advance(platform::seconds(0.01));
    EXPECT_EQ(MediaHarvesterBase::loadOperationOf(a4), nullptr);
    // The batch the load began ends with it, so the next loads start a fresh batch context.
    ASSERT_TRUE(pump([&] { return repo->batchOperationCount() == 0; }));
    EXPECT_EQ(repo->batchOperationMoc(), nullptr);
}

TEST_F(LoadAndBrowseTest, ParentResolutionLinksByServerIdsAndLeavesAnEmptyAlbumsFolderIdAlone) {
    // Items of the main context, resolved there (as the screens do).
    auto a6 = album(6);
    auto orphan = createAlbum(*ctx, Value("al-new"), server->albumsRoot());
    orphan->setArtistId(FakeSubsonicLibrary::artistId(2));
    orphan->setFolderId(std::string("server-folder"));
    auto track = createTrack(*ctx, Value("t-new"), server->tracksRoot());
    track->setAlbumId(FakeSubsonicLibrary::albumId(6));
    track->setIsPlayingValue(true);
    ctx->obtainPermanentIDs({orphan, track});

    // The orphan album has no tracks: its artist is linked, its server folder id stays.
    EXPECT_TRUE(repo->resolveParentObjectsForAudioEntity(orphan));
    EXPECT_EQ(orphan->parentArtist()->providerIdValue(), FakeSubsonicLibrary::artistId(2));
    EXPECT_EQ(orphan->folderIdValue(), "server-folder");
    // Nothing left to link: no change reported.
    EXPECT_FALSE(repo->resolveParentObjectsForAudioEntity(orphan));
    // A playing track is linked to its album, which is marked playing; the artist through it.
    EXPECT_TRUE(repo->resolveParentObjectsForAudioEntity(track));
    EXPECT_EQ(track->parentAlbum(), a6);
    EXPECT_TRUE(a6->isPlayingValue());
    EXPECT_EQ(track->parentWithType(AudioEntityTypeArtist), nullptr);
    EXPECT_EQ(track->parentArtist(), a6->parentArtist());
}

TEST_F(LoadAndBrowseTest, LoadingAnArtistSkipsItsFullyLoadedAlbums) {
    loadTwice(album(5));
    std::size_t albumRequests = fake.requests("getAlbum").size();
    auto artist = server->rootEntity()->fetchArtistWithId(Value(FakeSubsonicLibrary::artistId(1)));
    ASSERT_TRUE(artist);
    loadTwice(artist);
    auto requests = fake.requests("getAlbum");
    ASSERT_EQ(requests.size(), albumRequests + 2);  // albums 1 and 9; album 5 is fully loaded
    std::set<std::string> asked;
    for (std::size_t i = albumRequests; i < requests.size(); ++i) asked.insert(requests[i].param("id").value_or(""));
    EXPECT_EQ(asked, (std::set<std::string>{"al1", "al9"}));
    EXPECT_EQ(album(1)->children().size(), 3u);
    EXPECT_EQ(album(9)->children().size(), 3u);
    EXPECT_TRUE(artist->fullyLoadedValue());
}
