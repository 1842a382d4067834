// The application state's caching over real parts: the library database, a Subsonic server on
// loopback, the app's download manager, audio cache and cache-request queue, and the local
// player over the TONAL engine (into a WAV sink on the library's manual clock) with the app's
// own source factory.
#include <gtest/gtest.h>

#include <filesystem>

#include "Application/LocalPlayer.h"
#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "Connectivity/ServerStatus.h"
#include "ServerFixture.h"
#include "platform/security/MemorySecretStore.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"

namespace tonaric::test {
namespace {

using testsupport::FakeSubsonicLibrary;
using testsupport::FakeSubsonicServer;

class AppCaching : public WavSinkServerFixture {
protected:
    MediaProvider::Ptr serverOnTheFake(const std::string& name, bool selected) {
        auto p = addServer(name, fake.address(), "admin", selected);
        p->setSecretStore(secrets);
        p->setPassword("sesame");
        EXPECT_TRUE(save());
        return p;
    }

    // The selected server's client, answering.
    void online() {
        auto harvester = state->mediaHarvester();
        ASSERT_TRUE(harvester);
        bool pinged = false;
        harvester->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
        ASSERT_TRUE(harvester->isOnline());
    }

    // A track of the server's tracks container on `album`, as loads store them: no folder.
    AudioEntity::Ptr storedTrack(const MediaProvider::Ptr& server, const std::string& id, const AudioEntity::Ptr& album) {
        AudioEntity::Ptr t;
        main->performAndWait([&] {
            t = createTrack(*main, platform::Value(id), server->tracksRoot());
            t->addParent(album);
            t->setStreamId(id);
            t->setNameAndSortingForms("Song " + id);
            t->setRawAudioContentType("audio/mpeg");
            t->setDurationValue(1);
        });
        fake.setMedia(id, "ID3 audio of " + id + std::string(4000, 'x'), "audio/mpeg");
        EXPECT_TRUE(save());
        return t;
    }
    AudioEntity::Ptr knownAlbum(const MediaProvider::Ptr& server, int album) {
        AudioEntity::Ptr a;
        main->performAndWait(
            [&] { a = createAlbum(*main, platform::Value(FakeSubsonicLibrary::albumId(album)), server->albumsRoot()); });
        EXPECT_TRUE(save());
        return a;
    }

    // The network the app finds itself on (the app's own downloads run on Wi-Fi and cellular).
    void onNetwork(int kind) {
        connectivity->status = kind;
        state->services().connectivityManager = connectivity;
    }

    // The app on Wi-Fi with the fake as its one server, online, and a track of album 1 stored
    // as a load stores it (no folder yet).
    AudioEntity::Ptr startWithAStoredTrack() {
        auto server = serverOnTheFake("Home", true);
        auto album = knownAlbum(server, 1);
        state = start();
        onNetwork(ConnectionStatusWiFi);
        EXPECT_EQ(state->loadSelectedMediaProvider(), server);
        online();
        return storedTrack(server, FakeSubsonicLibrary::songId(1, 0), album);
    }

    std::shared_ptr<IosAudioPlayer> localPlayer() {
        auto local = std::dynamic_pointer_cast<LocalAudioPlayer>(state->iosAudioPlayer());
        return local ? local->player() : nullptr;
    }

    FakeSubsonicServer fake;
    FakeSubsonicLibrary library{fake, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 2, .albums = 3, .songsPerAlbum = 2}};
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
};

TEST_F(AppCaching, ACacheRequestOfTheAppFilesTheTrackAndLinksItToItsFolder) {
    auto t = startWithAStoredTrack();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(t->parentFolder());

    auto queue = state->cacheRequestManager();
    ASSERT_TRUE(queue);
    queue->addItems({t});
    // The file lands in the app's audio cache, the track knows its cache id, and it shows in its
    // folder (learnt from the album's load).
    ASSERT_TRUE(pump([&] { return t->isCached() && t->parentFolder() != nullptr; }))
        << "cached " << t->isCached() << ", folder " << (t->parentFolder() != nullptr);
    EXPECT_TRUE(state->fileCache()->pathToCachedFileForCacheKey(t->cacheIdValue()));
    EXPECT_EQ(t->parentFolder()->providerIdValue(), FakeSubsonicLibrary::albumFolderId(1));
    EXPECT_EQ(fake.requests("getAlbum").size(), 1u);
}

TEST_F(AppCaching, ACachedTrackThatLeavesTheLibraryTakesItsFileOutOfTheAudioCache) {
    auto t = startWithAStoredTrack();
    if (HasFatalFailure()) return;
    state->cacheRequestManager()->addItems({t});
    ASSERT_TRUE(pump([&] { return t->isCached(); }));
    const std::string key = t->cacheIdValue();
    auto path = state->fileCache()->pathToCachedFileForCacheKey(key);
    ASSERT_TRUE(path);
    ASSERT_TRUE(std::filesystem::exists(*path));

    // What the repository asks when a load deletes a cached track.
    auto repo = state->audioEntityRepository();
    ASSERT_TRUE(repo && repo->releaseCachedFile);
    repo->releaseCachedFile(key);
    EXPECT_FALSE(state->fileCache()->filePathForCacheKey(key));
    EXPECT_FALSE(std::filesystem::exists(*path));
}

TEST_F(AppCaching, AfterAServerSwitchATrackOfTheNewServerIsCachedWhileItPlays) {
    auto first = serverOnTheFake("First", true);
    auto second = serverOnTheFake("Second", false);
    auto album = knownAlbum(second, 2);
    state = start();
    onNetwork(ConnectionStatusCellular);
    ASSERT_EQ(state->loadSelectedMediaProvider(), first);
    online();
    // The local player and its source factory are made while the first server is selected.
    auto player = localPlayer();
    ASSERT_TRUE(player);
    ASSERT_TRUE(state->cacheRequestManager());

    state->setSelectedMediaProvider(second);
    ASSERT_EQ(state->selectedMediaProvider(), second);
    online();
    ASSERT_EQ(localPlayer(), player) << "the local player lives on across the switch";
    auto t = storedTrack(second, FakeSubsonicLibrary::songId(2, 1), album);

    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, {t}));
    // The second server's queue took the track with playback priority and put it on the device.
    ASSERT_TRUE(pump([&] { return t->isCached(); }));
    EXPECT_TRUE(state->fileCache()->pathToCachedFileForCacheKey(t->cacheIdValue()));
}

TEST_F(AppCaching, TheQueueRunsOnAllowedNetworksAndHandsOverToBackgroundTransfersInTheBackground) {
    auto server = serverOnTheFake("Home", true);
    auto album = knownAlbum(server, 1);
    remainingBackgroundTime = [] { return 30.0; };
    state = start();
    onNetwork(ConnectionStatusNotReachable);
    ASSERT_EQ(state->loadSelectedMediaProvider(), server);
    online();
    auto first = storedTrack(server, FakeSubsonicLibrary::songId(1, 0), album);
    auto second = storedTrack(server, FakeSubsonicLibrary::songId(1, 1), album);

    auto queue = state->cacheRequestManager();
    ASSERT_TRUE(queue);
    auto coordinator = state->cachingCoordinator();
    ASSERT_TRUE(coordinator) << "the queue comes with its coordinator";
    EXPECT_EQ(coordinator->cachingCoordinatorState(), CachingCoordinatorState::AppDownloads);
    EXPECT_FALSE(queue->enabled()) << "no network that allows the app's own downloads";
    EXPECT_EQ(coordinator->handOverDeadline(), 10) << "a third of the background time left";
    queue->addItems({first});
    state->connectivityManagerDidChangeConnectionStatus(ConnectionStatusNotReachable, ConnectionStatusWiFi);
    EXPECT_TRUE(queue->enabled());
    ASSERT_TRUE(pump([&] { return first->isCached(); }));

    // In the background with nothing playing, the background transfers take the queue over,
    // whatever the network says of the app's own downloads.
    state->connectivityManagerDidChangeConnectionStatus(ConnectionStatusWiFi, ConnectionStatusNotReachable);
    EXPECT_FALSE(queue->enabled());
    queue->addItems({second});
    active = false;
    state->services().cachingCoordinator->setBackgroundMode(true);
    EXPECT_EQ(coordinator->cachingCoordinatorState(), CachingCoordinatorState::SystemDownloads);
    ASSERT_TRUE(state->backgroundDownloadManager()->urlSession());
    ASSERT_TRUE(pump([&] { return second->isCached(); }));
    EXPECT_TRUE(state->fileCache()->pathToCachedFileForCacheKey(second->cacheIdValue()));
    EXPECT_TRUE(queue->queuedTracks().empty());

    active = true;
    state->services().cachingCoordinator->setBackgroundMode(false);
    EXPECT_EQ(coordinator->cachingCoordinatorState(), CachingCoordinatorState::AppDownloads);
    EXPECT_FALSE(queue->enabled()) << "back in front, still on a network the app does not download on";
}

}  // namespace
}  // namespace tonaric::test
