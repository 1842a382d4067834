#pragma once
// What the tests against supysonic share: where the running peer is (scripts/peer-server.sh
// writes it into the build folder the tests run in, "peer/"), a library harvested from it,
// an album loaded with its tracks, and the caches and cache-request queue that download from
// it.
#include "../Cache/requests/CacheRequestFixture.h"
#include "../Model/server/ServerFixture.h"
#include "Cache/FileCache.h"
#include "Categories/UrlToKeyMapper.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/DownloadManager.h"
#include "Model/objects/AudioEntity.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace peer_test {

struct Peer {
    std::string url, user, password;
};

inline Peer readPeer() {
    std::ifstream in("peer/peer.env");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return Peer{values["PEER_URL"], values["PEER_USER"], values["PEER_PASSWORD"]};
}

inline constexpr const char* kPeerMissing = "the peer server is not running (scripts/peer-server.sh)";

// The library's server record pointed at the peer, its client and the repository it
// harvests into.
class HarvestedPeer : public tonaric::test::ServerFixture {
protected:
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>();
    std::shared_ptr<tonaric::MediaHarvesterSubsonic> client;
    tonaric::AudioEntityRepository::Ptr repo;

    // Connects to the peer and harvests it (the test fails when that does not work).
    void connectAndHarvest() {
        auto peer = readPeer();
        ASSERT_FALSE(peer.url.empty()) << kPeerMissing;
        server->setUsername(peer.user);
        server->setPassword(peer.password);
        tonaric::addProviderAddress(*ctx, peer.url, "peer", *server);
        ctx->save();
        client = tonaric::MediaHarvesterSubsonic::create(server, http);
        bool pinged = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
        ASSERT_TRUE(client->isOnline());
        repo = tonaric::AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        client->setBrowseMediaConsumer(repo);
        platform::RunLoop::main().runUntilIdle();
        client->getMedia(repo);
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return !client->isHarvesting() && !repo->isHarvesting(); }, std::chrono::seconds(120)));
        platform::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(server->date("timeOfFullMediaHarvest")) << "the harvest failed";
    }

    // Harvests the peer and loads its album "Granite" with its three tracks.
    void harvestGranite(std::vector<tonaric::AudioEntity::Ptr>& tracks, tonaric::AudioEntity::Ptr* album = nullptr) {
        connectAndHarvest();
        if (::testing::Test::HasFatalFailure()) return;
        tonaric::AudioEntity::Ptr granite;
        loadAlbum("Granite", granite);
        if (album) *album = granite;
        if (::testing::Test::HasFatalFailure()) return;
        tracks = granite->children();
        ASSERT_EQ(tracks.size(), 3u);
    }

    // The harvested album of that name with its tracks loaded.
    void loadAlbum(const std::string& name, tonaric::AudioEntity::Ptr& album) {
        album.reset();
        for (const auto& a : server->albumsRoot()->children())
            if (a->nameValue() == name) album = a;
        ASSERT_TRUE(album) << name;
        bool loaded = false;
        client->loadEntity(album, [&](const auto&) { loaded = true; });
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loaded && repo->batchOperationCount() == 0; },
                                                       std::chrono::seconds(60)));
        platform::RunLoop::main().runUntilIdle();
    }
};

// The file the peer serves for a track of "Granite", by the track's name; empty when the
// name is not one of the album's.
inline std::string graniteSourceFile(const std::string& trackName) {
    static const std::map<std::string, std::string> files = {
        {"Quarry", "01 Quarry.opus"}, {"Strata", "02 Strata.flac"}, {"Bedrock", "03 Bedrock.mp3"}};
    auto it = files.find(trackName);
    return it == files.end() ? std::string() : "peer/music/Basalt Quartet/Granite/" + it->second;
}

// The download manager, the audio and image caches (in TONARIC_HOME, the audio cache filing
// cache ids on the tracks) and the cache-request queue over the peer's client.
struct PeerCaches {
    std::shared_ptr<tonaric::DownloadManager> downloads;
    std::shared_ptr<tonaric::FileCache> audioCache, imageCache;
    std::shared_ptr<tonaric::CacheRequestManager> manager;

    PeerCaches(const std::shared_ptr<tonaric::MediaProvider>& server,
               const std::shared_ptr<platform::net::HttpClient>& http,
               const std::shared_ptr<tonaric::MediaHarvesterSubsonic>& client) {
        using tonaric::SubsonicUrlToKeyMapper;
        auto home = std::filesystem::path(std::getenv("TONARIC_HOME"));
        downloads = tonaric::DownloadManager::create(http);
        downloads->setUrlToKeyMapper(SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        audioCache = tonaric::FileCache::create((home / "AudioCache").string(), 1ull << 30,
                                                SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        audioCache->setDelegate(std::make_shared<tonaric::test::CacheIdFiler>());
        imageCache = tonaric::FileCache::create((home / "ImageCache").string(), 1ull << 28,
                                                SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        manager = tonaric::CacheRequestManager::create(server->downloadQueue(), downloads, client, audioCache,
                                                       imageCache, platform::UserDefaults::inMemory());
    }

    // Queues the tracks and waits until each is done; answers how many were cached.
    int cache(const std::vector<tonaric::AudioEntity::Ptr>& tracks) {
        int done = 0, succeeded = 0;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            tonaric::CacheRequestManager::kDidFinishItemNotification, manager.get(), [&](const platform::Notification& n) {
                ++done;
                succeeded += *(*n.userInfo)["success"].getBool();
            });
        manager->setEnabled(true);
        manager->addItems(tracks);
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done == static_cast<int>(tracks.size()); },
                                                       std::chrono::seconds(60)));
        return succeeded;
    }
};

}  // namespace peer_test
