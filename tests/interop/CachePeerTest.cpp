// Caching an album from supysonic: the files in the audio cache are the server's own files,
// byte for byte, under the tracks' cache ids.
#include "../Model/server/ServerFixture.h"
#include "Cache/AudioFileTypeHelper.h"
#include "Cache/FileCache.h"
#include "Cache/FileCacheDelegate.h"
#include "Cache/UrlToKeyMapper.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/DownloadManager.h"
#include "Model/objects/AudioEntity.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <any>
#include <fstream>
#include <map>
#include <sstream>

using namespace tonaric;

namespace {

std::map<std::string, std::string> peerEnv() {
    std::ifstream in("peer/peer.env");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CacheIds : public FileCacheDelegate {
public:
    void fileCacheDidClear(FileCache&) override {}
    void fileCache(FileCache&, const std::string&, const std::string& cacheId, const platform::Url&,
                   const std::any& object) override {
        if (auto t = std::any_cast<AudioEntity::Ptr>(&object); t && *t) (*t)->setCacheId(cacheId);
    }
    void fileCache(FileCache&, const std::string&, const std::string&) override {}
};

class CachePeer : public test::ServerFixture {};

}  // namespace

TEST_F(CachePeer, CachingAnAlbumPutsTheServersFilesInTheAudioCache) {
    auto env = peerEnv();
    ASSERT_FALSE(env["PEER_URL"].empty()) << "the peer server is not running (scripts/peer-server.sh)";
    server->setUsername(env["PEER_USER"]);
    server->setPassword(env["PEER_PASSWORD"]);
    addProviderAddress(*ctx, env["PEER_URL"], "peer", *server);
    ctx->save();
    auto http = std::make_shared<platform::net::HttpClient>();
    auto client = MediaHarvesterSubsonic::create(server, http);
    bool pinged = false;
    client->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
    ASSERT_TRUE(pump([&] { return pinged; }));
    ASSERT_TRUE(client->isOnline());
    auto repo = AudioEntityRepository::newRepositoryForManagedObjectContext(ctx, server);
    client->setBrowseMediaConsumer(repo);
    client->getMedia(repo);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !client->isHarvesting() && !repo->isHarvesting(); },
                                                   std::chrono::seconds(120)));
    platform::RunLoop::main().runUntilIdle();

    AudioEntity::Ptr granite;
    for (const auto& album : server->albumsRoot()->children())
        if (album->nameValue() == "Granite") granite = album;
    ASSERT_TRUE(granite);
    bool loaded = false;
    client->loadEntity(granite, [&](const auto&) { loaded = true; });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return loaded && repo->batchOperationCount() == 0; },
                                                   std::chrono::seconds(60)));
    platform::RunLoop::main().runUntilIdle();
    auto tracks = granite->children();
    ASSERT_EQ(tracks.size(), 3u);

    // The downloads start at once; the timers the queue arms meanwhile run on a clock the
    // test owns.
    platform::ScopedVirtualClock clock;
    auto home = std::filesystem::path(std::getenv("TONARIC_HOME"));
    auto downloads = DownloadManager::create(http);
    downloads->setUrlToKeyMapper(SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    auto audioCache = FileCache::create((home / "AudioCache").string(), 1ull << 30,
                                        SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    audioCache->setDelegate(std::make_shared<CacheIds>());
    auto imageCache = FileCache::create((home / "ImageCache").string(), 1ull << 28,
                                        SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
    auto manager = CacheRequestManager::create(server->downloadQueue(), downloads, client, audioCache, imageCache,
                                               platform::UserDefaults::inMemory());
    int done = 0, succeeded = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        CacheRequestManager::kDidFinishItemNotification, manager.get(), [&](const platform::Notification& n) {
            ++done;
            succeeded += *(*n.userInfo)["success"].getBool();
        });
    manager->setEnabled(true);
    manager->addItems(tracks);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return done == 3; }, std::chrono::seconds(60)));
    EXPECT_EQ(succeeded, 3);

    const std::string music = "peer/music/Basalt Quartet/Granite/";
    const std::map<std::string, std::string> sources = {
        {"Quarry", "01 Quarry.opus"}, {"Strata", "02 Strata.flac"}, {"Bedrock", "03 Bedrock.mp3"}};
    for (const auto& t : tracks) {
        SCOPED_TRACE(t->nameValue());
        ASSERT_TRUE(t->isCached());
        auto path = audioCache->pathToCachedFileForCacheKey(t->cacheIdValue());
        ASSERT_TRUE(path);
        auto it = sources.find(t->nameValue());
        ASSERT_NE(it, sources.end());
        std::string original = contents(music + it->second);
        ASSERT_FALSE(original.empty());
        EXPECT_TRUE(contents(*path) == original) << "the cached file is the server's file";
        // Named after the type the server reported (supysonic reports Opus as "audio/ogg").
        EXPECT_EQ(std::filesystem::path(*path).extension().string(),
                  "." + AudioFileTypeHelper::cacheFileExtensionForMimeType(t->rawAudioContentTypeValue()));
    }
    EXPECT_TRUE(manager->queuedTracks().empty());
}
