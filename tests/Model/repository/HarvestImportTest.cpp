#include "Model/repository/AudioEntityRepository.h"

#include "../server/ServerFixture.h"
#include "Model/objects/AudioEntity.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/lib/FakeSubsonicLibrary.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tonaric;
using platform::Value;
using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

namespace {

// Records the notification types posted, from whatever thread.
struct NotificationLog {
    std::mutex mutex;
    std::vector<std::uint64_t> types;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        kMediaHarvesterNotification, [this](const platform::Notification& n) {
            std::lock_guard<std::mutex> lock(mutex);
            types.push_back(MediaHarvesterNotification::newWithNotification(&n).notificationType());
        });
    std::vector<std::uint64_t> snapshot() {
        std::lock_guard<std::mutex> lock(mutex);
        return types;
    }
};

// The harvest's own consumer is the repository; this one only waits for the end.
class HarvestImportTest : public test::ServerFixture {
protected:
    FakeSubsonicServer fake;
    std::shared_ptr<MediaHarvesterSubsonic> client;
    AudioEntityRepository::Ptr repo;
    std::vector<std::string> neighbourSteps;

    void SetUp() override {
        test::ServerFixture::SetUp();
        addProviderAddress(*ctx, fake.address(), "home", *server);
        ctx->save();
    }

    // A harvest that did not end in time still has work queued on the main run loop, which
    // the next case in the process runs: its steps must not reach this case's fixture.
    void TearDown() override {
        if (repo) repo->onNeighbourStep = nullptr;
        test::ServerFixture::TearDown();
    }

    void connect() {
        client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
        bool finished = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { finished = done; });
        ASSERT_TRUE(pump([&] { return finished; }));
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        repo->onNeighbourStep = [this](const std::string& s) { neighbourSteps.push_back(s); };
        client->setBrowseMediaConsumer(repo);
        platform::RunLoop::main().runUntilIdle();
    }

    void harvest(bool incremental) {
        if (incremental)
            client->getUpdatedMedia(repo);
        else
            client->getMedia(repo);
        // A bound, not a figure: a thousand albums under the sanitizer on a loaded machine take a while.
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !client->isHarvesting() && !repo->isHarvesting(); },
                                                       std::chrono::seconds(120)));
        platform::RunLoop::main().runUntilIdle();
    }

    std::size_t childCount(const AudioEntity::Ptr& container, AudioEntityType type) {
        std::size_t n = 0;
        for (const auto& c : container->children()) n += c->type() == type;
        return n;
    }
};

std::vector<std::uint64_t> only(const std::vector<std::uint64_t>& all, std::initializer_list<std::uint64_t> keep) {
    std::vector<std::uint64_t> out;
    for (auto t : all)
        if (std::find(keep.begin(), keep.end(), t) != keep.end()) out.push_back(t);
    return out;
}

}  // namespace

TEST_F(HarvestImportTest, AFullHarvestMirrorsArtistsFoldersAndAlbums) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 2, .artists = 300, .albums = 1200});
    connect();
    NotificationLog log;
    harvest(false);

    auto artists = server->rootEntity();
    auto albums = server->albumsRoot();
    auto folders = server->rootFolder();
    EXPECT_EQ(childCount(artists, AudioEntityTypeArtist), 300u);
    EXPECT_EQ(childCount(albums, AudioEntityTypeAlbum), 1200u);
    EXPECT_EQ(childCount(folders, AudioEntityTypeFolder), 300u);
    EXPECT_EQ(repo->artistMap()->size(), 300u);
    EXPECT_EQ(repo->albumMap()->size(), 1200u);
    EXPECT_EQ(repo->folderMap()->size(), 300u);

    auto artist7 = artists->fetchArtistWithId(Value("ar7"));
    ASSERT_TRUE(artist7);
    EXPECT_EQ(artist7->nameValue(), "Artist 7");
    EXPECT_EQ(artist7->coverArtValue(), "cover-ar7");
    // Artist 7 has albums 7, 307, 607 and 907; its duration is their sum.
    auto artistAlbums = artist7->children();
    EXPECT_EQ(artistAlbums.size(), 4u);
    EXPECT_EQ(artist7->durationValue(), FakeSubsonicLibrary::durationOfAlbum(7) + FakeSubsonicLibrary::durationOfAlbum(307) +
                                            FakeSubsonicLibrary::durationOfAlbum(607) + FakeSubsonicLibrary::durationOfAlbum(907));
    auto album = albums->fetchAlbumWithId(Value("al307"));
    ASSERT_TRUE(album);
    EXPECT_EQ(album->parentArtist(), artist7);
    EXPECT_EQ(album->yearValue(), FakeSubsonicLibrary::yearOfAlbum(307));
    EXPECT_EQ(album->musicFolderIdValue(), "2");
    auto folder = folders->fetchFolderWithId(Value("fo8"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->musicFolderIdValue(), "1");

    EXPECT_FALSE(server->indexingValue());
    ASSERT_TRUE(server->date("timeOfFullMediaHarvest"));
    EXPECT_EQ(server->date("timeOfFullMediaHarvest"), server->date("timeOfIncrementalMediaHarvest"));

    ASSERT_TRUE(pump([&] { auto t = log.snapshot(); return !t.empty() && t.back() == 11; }));
    auto types = log.snapshot();
    EXPECT_EQ(types.front(), 0u);
    EXPECT_EQ(types.back(), 11u);
    EXPECT_EQ(only(types, {1, 2, 3}), (std::vector<std::uint64_t>{1, 3, 3, 3, 2, 2, 2, 2}));
    EXPECT_EQ(only(types, {6, 7, 8}), (std::vector<std::uint64_t>{6, 8, 7, 7, 7, 7}));
    EXPECT_NE(std::find(neighbourSteps.begin(), neighbourSteps.end(), "resolveAlbumParents"), neighbourSteps.end());
}

// A large album list is stored, and the pass that ends the album harvest saves its changes,
// a few at a time: no album, artist duration or folder is lost between two saves.
TEST_F(HarvestImportTest, AlbumsAndTheFinishingPassSavedInSmallSlicesLoseNothing) {
    constexpr int kArtists = 30, kAlbums = 120;
    FakeSubsonicLibrary library(fake, {.musicFolders = 2, .artists = kArtists, .albums = kAlbums});
    connect();
    repo->albumsPerSave = 7;
    harvest(false);

    auto artists = server->rootEntity();
    auto albums = server->albumsRoot();
    EXPECT_EQ(childCount(albums, AudioEntityTypeAlbum), static_cast<std::size_t>(kAlbums));
    // Album n belongs to artist n % kArtists; each artist's duration is its albums' sum.
    for (int a = 0; a < kArtists; ++a) {
        auto artist = artists->fetchArtistWithId(Value("ar" + std::to_string(a)));
        ASSERT_TRUE(artist) << a;
        std::int64_t sum = 0;
        for (int n = a; n < kAlbums; n += kArtists) sum += FakeSubsonicLibrary::durationOfAlbum(n);
        EXPECT_EQ(artist->durationValue(), sum) << "artist " << a;
        EXPECT_EQ(artist->children().size(), static_cast<std::size_t>(kAlbums / kArtists)) << "artist " << a;
    }
    for (int n : {0, 6, 7, 8, 63, kAlbums - 1}) {
        auto album = albums->fetchAlbumWithId(Value("al" + std::to_string(n)));
        ASSERT_TRUE(album) << n;
        EXPECT_FALSE(album->musicFolderIdValue().empty()) << n;
    }
}

// The folder index is stored a few folders a save: every folder is there once, and a second
// harvest finds each in the map rather than making it again.
TEST_F(HarvestImportTest, TheFolderIndexSavedInSmallSlicesLosesNothingAndDoublesNothing) {
    constexpr int kArtists = 30;
    FakeSubsonicLibrary library(fake, {.musicFolders = 2, .artists = kArtists, .albums = 60});
    connect();
    repo->foldersPerSave = 7;
    auto folders = server->rootFolder();
    for (int round = 0; round < 2; ++round) {
        harvest(false);
        EXPECT_EQ(childCount(folders, AudioEntityTypeFolder), static_cast<std::size_t>(kArtists)) << "harvest " << round;
        EXPECT_EQ(repo->folderMap()->size(), static_cast<std::size_t>(kArtists)) << "harvest " << round;
        for (int n : {0, 6, 7, 13, 14, kArtists - 1}) {
            auto folder = folders->fetchFolderWithId(Value("fo" + std::to_string(n)));
            ASSERT_TRUE(folder) << n;
            EXPECT_EQ(folder->nameValue(), "Artist " + std::to_string(n)) << n;
            EXPECT_EQ(repo->folderMap()->find("fo" + std::to_string(n)), folder->objectID()) << n;
        }
    }
}

TEST_F(HarvestImportTest, AnIncrementalHarvestDeletesExactlyTheAlbumsTheServerDropped) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 2, .artists = 30, .albums = 120});
    connect();
    harvest(false);
    auto albums = server->albumsRoot();
    ASSERT_EQ(childCount(albums, AudioEntityTypeAlbum), 120u);
    // A full harvest never deletes through the album list.
    library.removeAlbum(5);
    harvest(false);
    EXPECT_TRUE(albums->fetchAlbumWithId(Value("al5")));

    library.removeAlbum(17);
    library.removeAlbum(64);
    harvest(true);
    EXPECT_EQ(childCount(albums, AudioEntityTypeAlbum), 117u);
    for (const char* gone : {"al5", "al17", "al64"}) EXPECT_FALSE(albums->fetchAlbumWithId(Value(gone))) << gone;
    EXPECT_TRUE(albums->fetchAlbumWithId(Value("al18")));
    EXPECT_EQ(server->rootEntity()->fetchArtistWithId(Value("ar17"))->children().size(), 3u);
}

TEST_F(HarvestImportTest, AFailedHarvestStampsNoTimesAndTheClientHarvestsAgain) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 5, .albums = 10});
    fake.setViewError("getAlbumList2", 0, "boom");
    connect();
    harvest(false);
    EXPECT_FALSE(server->indexingValue());
    EXPECT_FALSE(server->date("timeOfIncrementalMediaHarvest"));
    EXPECT_FALSE(server->date("timeOfFullMediaHarvest"));
    // What was stored before the failure stays; album parents are still resolved.
    EXPECT_EQ(childCount(server->rootEntity(), AudioEntityTypeArtist), 5u);
    EXPECT_NE(std::find(neighbourSteps.begin(), neighbourSteps.end(), "resolveAlbumParents"), neighbourSteps.end());

    FakeSubsonicLibrary healed(fake, {.musicFolders = 1, .artists = 5, .albums = 10});
    harvest(true);
    EXPECT_EQ(childCount(server->albumsRoot(), AudioEntityTypeAlbum), 10u);
    EXPECT_TRUE(server->date("timeOfIncrementalMediaHarvest"));
    EXPECT_FALSE(server->date("timeOfFullMediaHarvest"));
}

// Real servers put each artist's folder below their music folder's own directory, which the
// index leaves out: loading an album with its folder chain stores that directory as a folder of
// its own at the top, and the next full harvest removes it, as the index does not list it.
// What the index lists again stays, with the folders and tracks below it; a folder the index
// no longer lists goes with its tracks, and their album, which still stays, needs loading again.
TEST_F(HarvestImportTest, AFullHarvestKeepsTheFoldersAndTracksTheServerStillLists) {
    FakeSubsonicLibrary library(
        fake, {.musicFolders = 1, .artists = 2, .albums = 4, .songsPerAlbum = 3, .musicFolderDirectories = true});
    connect();
    harvest(false);
    auto albums = server->albumsRoot();
    auto folders = server->rootFolder();
    const AudioEntity::Ptr loaded[] = {albums->fetchAlbumWithId(Value("al0")), albums->fetchAlbumWithId(Value("al1"))};
    for (const auto& album : loaded) {
        ASSERT_TRUE(album);
        bool done = false;
        client->loadEntity(album, [&](const auto&) { done = true; });
        ASSERT_TRUE(pump([&] { return done && repo->batchOperationCount() == 0; }));
        platform::RunLoop::main().runUntilIdle();
        ASSERT_EQ(album->children().size(), 3u);
        ASSERT_TRUE(album->fullyLoadedValue());
    }
    ASSERT_TRUE(folders->fetchFolderWithId(Value(FakeSubsonicLibrary::musicFolderDirectoryId(0))));

    auto trackIsInItsFolders = [&](int album, int song) {
        auto track = server->tracksRoot()->fetchTrackWithId(Value(FakeSubsonicLibrary::songId(album, song)));
        auto albumFolder = track ? track->parentWithType(AudioEntityTypeFolder) : nullptr;
        auto artistFolder = albumFolder ? albumFolder->parentWithType(AudioEntityTypeFolder) : nullptr;
        return albumFolder && albumFolder->providerIdValue() == FakeSubsonicLibrary::albumFolderId(album) && artistFolder &&
               artistFolder->providerIdValue() == FakeSubsonicLibrary::artistFolderId(album % 2) &&
               artistFolder->parentWithType(AudioEntityTypeRoot) == folders;
    };
    harvest(false);
    EXPECT_FALSE(folders->fetchFolderWithId(Value(FakeSubsonicLibrary::musicFolderDirectoryId(0))));
    EXPECT_EQ(childCount(folders, AudioEntityTypeFolder), 2u);
    for (int a : {0, 1}) {
        SCOPED_TRACE(a);
        EXPECT_EQ(loaded[a]->children().size(), 3u);
        EXPECT_TRUE(loaded[a]->fullyLoadedValue());
        for (int s = 0; s < 3; ++s) EXPECT_TRUE(trackIsInItsFolders(a, s)) << s;
    }

    // The index no longer lists the second artist's folder.
    fake.setView("getIndexes", "\"indexes\":{\"ignoredArticles\":\"\",\"lastModified\":2,\"index\":[{\"name\":\"A\",\"artist\":["
                               "{\"id\":\"fo0\",\"name\":\"Artist 0\"}]}]}");
    harvest(false);
    EXPECT_FALSE(folders->fetchFolderWithId(Value(FakeSubsonicLibrary::artistFolderId(1))));
    EXPECT_TRUE(loaded[1]->children().empty());
    EXPECT_FALSE(loaded[1]->fullyLoadedValue());
    EXPECT_EQ(loaded[0]->children().size(), 3u);
    EXPECT_TRUE(loaded[0]->fullyLoadedValue());
}

// The album-parents pass reads the library in slices and forgets each one: albums in every
// slice, the last partial one included, find their artists again.
TEST_F(HarvestImportTest, ResolvingAlbumParentsReachesTheAlbumsOfEverySlice) {
    FakeSubsonicLibrary library(fake, {.musicFolders = 1, .artists = 3, .albums = 25});
    connect();
    repo->resolveAlbumParentsSlice = 10;
    harvest(false);
    auto albums = server->albumsRoot();
    auto all = albums->children();
    ASSERT_EQ(all.size(), 25u);
    for (const auto& album : all)
        if (auto artist = album->parentArtist()) album->removeObject("parents", artist);
    ctx->save();
    for (const char* id : {"al0", "al12", "al24"}) ASSERT_FALSE(albums->fetchAlbumWithId(Value(id))->parentArtist()) << id;

    repo->resolveAlbumParents();
    // The slices are saved in order: once the last album has its artist, every slice is in.
    auto last = albums->fetchAlbumWithId(Value("al24"));
    ASSERT_TRUE(pump([&] { return last->parentArtist() != nullptr; }));
    platform::RunLoop::main().runUntilIdle();
    for (const auto& album : albums->children()) EXPECT_TRUE(album->parentArtist()) << album->providerIdValue();
    // Album n belongs to artist n % 3.
    for (int n : {0, 9, 10, 19, 20, 24}) {
        auto album = albums->fetchAlbumWithId(Value("al" + std::to_string(n)));
        ASSERT_TRUE(album) << n;
        ASSERT_TRUE(album->parentArtist()) << n;
        EXPECT_EQ(album->parentArtist()->providerIdValue(), "ar" + std::to_string(n % 3)) << n;
    }
}
