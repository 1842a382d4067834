#include "CacheRequestFixture.h"

#include "Model/repository/AudioEntityRepository.h"
#include "support/lib/FakeSubsonicLibrary.h"

using namespace tonaric;
using namespace tonaric::test;
using testsupport::FakeSubsonicLibrary;

namespace {

// A server library whose albums' songs sit in a folder per album below a folder per artist,
// the album known to the database without its tracks' folders, and a manager that files
// through the repository.
class ParentFolderAfterCaching : public CacheRequestFixture {
protected:
    void SetUp() override {
        CacheRequestFixture::SetUp();
        library = std::make_unique<FakeSubsonicLibrary>(
            fake, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 2, .albums = 3, .songsPerAlbum = 2});
        known = createAlbum(*ctx, platform::Value(FakeSubsonicLibrary::albumId(1)), server->albumsRoot());
        ctx->save();
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        harvester->setBrowseMediaConsumer(repo);
        manager = CacheRequestManager::create(server->downloadQueue(), downloadManager, harvester, audioCache, imageCache,
                                              defaults, repo);
    }

    // The album loads a cached track starts end on the repository's own queue: let them
    // finish before the fixture goes.
    void TearDown() override {
        if (repo) pump([&] { return repo->batchOperationCount() == 0; });
        pumpIdle();
        CacheRequestFixture::TearDown();
    }

    // A track of the tracks container (as loads store them) on the given album.
    AudioEntity::Ptr storedTrack(const std::string& id, const AudioEntity::Ptr& onAlbum) {
        auto t = createTrack(*ctx, platform::Value(id), server->tracksRoot());
        t->addParent(onAlbum);
        t->setStreamId(id);
        t->setNameAndSortingForms("Song " + id);
        t->setRawAudioContentType("audio/mpeg");
        fake.setMedia(id, "ID3 audio of " + id + std::string(4000, 'x'), "audio/mpeg");
        ctx->save();
        return t;
    }

    void cache(const AudioEntity::Ptr& t) {
        manager->setEnabled(true);
        manager->addItems({t});
        ASSERT_TRUE(pump([&] { return !finished.empty() || !t->cacheIdValue().empty(); }));
    }

    std::unique_ptr<FakeSubsonicLibrary> library;
    AudioEntity::Ptr known;
    AudioEntityRepository::Ptr repo;
};

}  // namespace

TEST_F(ParentFolderAfterCaching, ACachedTrackWithoutAFolderGetsItThroughItsAlbumsLoad) {
    auto t = storedTrack(FakeSubsonicLibrary::songId(1, 0), known);
    ASSERT_FALSE(t->parentFolder());
    cache(t);
    EXPECT_EQ(t->cacheIdValue(), keyOf(t));
    ASSERT_TRUE(pump([&] { return t->parentFolder() != nullptr; }));
    EXPECT_EQ(t->parentFolder()->providerIdValue(), FakeSubsonicLibrary::albumFolderId(1));
    EXPECT_EQ(fake.requests("getAlbum").size(), 1u);
    // The album's load stored the rest of it as well.
    EXPECT_EQ(known->children().size(), 2u);
}

TEST_F(ParentFolderAfterCaching, ATrackThatAlreadyHasItsFolderCostsNoRequest) {
    auto folder = createFolder(*ctx, platform::Value(FakeSubsonicLibrary::albumFolderId(1)), server->rootFolder());
    auto t = storedTrack(FakeSubsonicLibrary::songId(1, 0), known);
    t->addParent(folder);
    ctx->save();
    cache(t);
    pumpIdle();
    EXPECT_EQ(t->parentFolder(), folder);
    EXPECT_TRUE(fake.requests("getAlbum").empty());
}

TEST_F(ParentFolderAfterCaching, AnAlbumTheServerCannotLoadLeavesTheCachedTrackAsItWas) {
    auto stray = createAlbum(*ctx, platform::Value("al-gone"), server->albumsRoot());
    auto t = storedTrack("al-gone-0", stray);
    cache(t);
    EXPECT_EQ(t->cacheIdValue(), keyOf(t));
    ASSERT_TRUE(pump([&] { return !fake.requests("getAlbum").empty() && repo->batchOperationCount() == 0; }));
    pumpIdle();
    EXPECT_FALSE(t->parentFolder());
    EXPECT_EQ(fake.requests("getAlbum").size(), 1u) << "asked once, not again after the second failure";
    EXPECT_TRUE(t->isCached());
}
