// A full harvest of supysonic's generated library into the library database: artists and
// albums with their names, song counts and years, and the folder index.
#include "../Model/server/ServerFixture.h"
#include "Model/objects/AudioEntity.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace tonaric;
using platform::Value;

namespace {

std::map<std::string, std::string> readPeerEnv() {
    std::ifstream in("peer/peer.env");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

class HarvestPeer : public test::ServerFixture {
protected:
    std::shared_ptr<MediaHarvesterSubsonic> client;
    AudioEntityRepository::Ptr repo;

    // Connects to the peer and harvests it; false when that failed (the test then fails).
    void connectAndHarvest() {
        auto env = readPeerEnv();
        ASSERT_FALSE(env["PEER_URL"].empty()) << "the peer server is not running (scripts/peer-server.sh)";
        server->setUsername(env["PEER_USER"]);
        server->setPassword(env["PEER_PASSWORD"]);
        addProviderAddress(*ctx, env["PEER_URL"], "peer", *server);
        ctx->save();
        client = MediaHarvesterSubsonic::create(server, std::make_shared<platform::net::HttpClient>());
        bool pinged = false;
        client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
        ASSERT_TRUE(client->isOnline());
        repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
        client->setBrowseMediaConsumer(repo);
        platform::RunLoop::main().runUntilIdle();
        client->getMedia(repo);
        ASSERT_TRUE(platform::RunLoop::main().runUntil(
            [&] { return !client->isHarvesting() && !repo->isHarvesting(); }, std::chrono::seconds(120)));
        platform::RunLoop::main().runUntilIdle();
        ASSERT_TRUE(server->date("timeOfFullMediaHarvest")) << "the harvest failed";
    }
};

}  // namespace

TEST_F(HarvestPeer, AFullHarvestStoresThePeersArtistsAndAlbums) {
    connectAndHarvest();
    if (HasFatalFailure()) return;

    std::set<std::string> artists;
    for (const auto& a : server->rootEntity()->children()) artists.insert(a->nameValue());
    EXPECT_EQ(artists, (std::set<std::string>{"Aurora Lane", "Basalt Quartet"}));

    struct Expected {
        std::string artist;
        int songs;
        int year;
    };
    const std::map<std::string, Expected> expected = {
        {"First Light", {"Aurora Lane", 3, 2021}},
        {"Second Wind", {"Aurora Lane", 2, 2022}},
        {"Granite", {"Basalt Quartet", 3, 2019}},
    };
    std::set<std::string> seen;
    for (const auto& album : server->albumsRoot()->children()) {
        auto it = expected.find(album->nameValue());
        ASSERT_NE(it, expected.end()) << album->nameValue();
        seen.insert(it->first);
        EXPECT_EQ(album->childCountValue(), it->second.songs) << it->first;
        EXPECT_EQ(album->yearValue(), it->second.year) << it->first;
        ASSERT_TRUE(album->parentArtist()) << it->first;
        EXPECT_EQ(album->parentArtist()->nameValue(), it->second.artist) << it->first;
    }
    EXPECT_EQ(seen.size(), 3u);
    std::set<std::string> folders;
    for (const auto& f : server->rootFolder()->children()) folders.insert(f->nameValue());
    EXPECT_EQ(folders, (std::set<std::string>{"Aurora Lane", "Basalt Quartet"}));
}

TEST_F(HarvestPeer, LoadingAnAlbumStoresItsTracksAndBrowsingAFolderListsItsAlbums) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    AudioEntity::Ptr granite;
    for (const auto& album : server->albumsRoot()->children())
        if (album->nameValue() == "Granite") granite = album;
    ASSERT_TRUE(granite);
    bool loaded = false;
    client->loadEntity(granite, [&](const auto&) { loaded = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loaded && repo->batchOperationCount() == 0; },
                                                   std::chrono::seconds(60)));
    platform::RunLoop::main().runUntilIdle();
    std::set<std::string> titles;
    for (const auto& track : granite->children()) {
        titles.insert(track->nameValue());
        EXPECT_EQ(track->parentAlbum(), granite);
        auto folder = track->parentWithType(AudioEntityTypeFolder);
        ASSERT_TRUE(folder) << track->nameValue();
        EXPECT_EQ(folder->nameValue(), "Granite");
    }
    EXPECT_EQ(titles, (std::set<std::string>{"Quarry", "Strata", "Bedrock"}));
    EXPECT_TRUE(granite->fullyLoadedValue());
    EXPECT_EQ(granite->parentArtist()->nameValue(), "Basalt Quartet");

    // Browsing the artist's folder lists its two album folders.
    AudioEntity::Ptr aurora;
    for (const auto& f : server->rootFolder()->children())
        if (f->nameValue() == "Aurora Lane") aurora = f;
    ASSERT_TRUE(aurora);
    client->browseFolder(aurora);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return aurora->children().size() == 2; },
                                                   std::chrono::seconds(60)));
    std::set<std::string> albums;
    for (const auto& f : aurora->children()) albums.insert(f->nameValue());
    EXPECT_EQ(albums, (std::set<std::string>{"First Light", "Second Wind"}));
}
