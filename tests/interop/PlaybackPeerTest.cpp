// Playing a track from supysonic through the local player's source factory into a WAV sink:
// the first time from its download (the cache-request queue's own), the second time from the
// audio cache. Both plays decode the same bytes, so the sink receives the same sound.
#include "../Model/server/ServerFixture.h"
#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"
#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"
#include "Cache/FileCache.h"
#include "Cache/FileCacheDelegate.h"
#include "Cache/UrlToKeyMapper.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/DownloadManager.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace tonaric;
using namespace tonal_engine;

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

std::vector<float> readFloatWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    std::vector<float> out;
    size_t data = 12;
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    while (data + 8 <= bytes.size() && std::memcmp(&bytes[data], "data", 4) != 0) data += 8 + u32(data + 4);
    if (data + 8 > bytes.size()) return out;
    uint32_t len = std::min<uint32_t>(u32(data + 4), static_cast<uint32_t>(bytes.size() - data - 8));
    out.resize(len / 4);
    std::memcpy(out.data(), &bytes[data + 8], out.size() * 4);
    return out;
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

struct Events : AudioEnginePluginDelegate {
    std::vector<std::string> log;
    void didStartPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& id) override {
        log.push_back("started " + id);
    }
    void unexpectedErrorWithQueueItemId(TonalAudioEnginePlugin&, AudioEngineError e, const std::string& id) override {
        log.push_back("error " + std::to_string(e) + " " + id);
    }
    bool has(const std::string& what) const { return std::find(log.begin(), log.end(), what) != log.end(); }
};

struct Handed : PlayerItemFactoryDelegate {
    std::vector<std::shared_ptr<TonalDataSource>> sources;
    void factoryDidCreateDataSource(const std::shared_ptr<PlayerSource>& s, const PlayerItem&, bool) override {
        auto t = std::dynamic_pointer_cast<TonalPlayerSource>(s);
        sources.push_back(t ? t->source : nullptr);
    }
};

class PlaybackPeer : public test::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
    }
    void TearDown() override {
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
        TONALX_SetManualRender(0);
        TONALX_SetManualClock(0);
        ::unsetenv("TONARIC_AUDIO_OUTPUT");
    }
};

}  // namespace

TEST_F(PlaybackPeer, ATrackPlaysFromItsDownloadAndThenFromTheCache) {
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
    AudioEntity::Ptr bedrock;
    for (const auto& t : granite->children())
        if (t->nameValue() == "Bedrock") bedrock = t;
    ASSERT_TRUE(bedrock);
    ASSERT_FALSE(bedrock->isCached());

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
    int done = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        CacheRequestManager::kDidFinishItemNotification, manager.get(), [&](const platform::Notification&) { ++done; });
    manager->setEnabled(true);

    // One play into its own sink: the factory's source for the track, played for 2.5 s.
    auto play = [&](const std::string& sink, std::shared_ptr<TonalDataSource>& source) -> std::vector<float> {
        ::setenv("TONARIC_AUDIO_OUTPUT", ("wav:" + sink + "?rate=44100").c_str(), 1);
        auto engine = TonalAudioEnginePlugin::create(false, 5, "Tonaric test");
        engine->setPreferredSampleRate(44100);
        auto events = std::make_shared<Events>();
        engine->setDelegate(events);
        LocalPlayerItemFactoryServices services;
        services.audioCache = [&] { return audioCache; };
        services.mediaHarvester = [&]() -> std::shared_ptr<MediaHarvesterBase> { return client; };
        services.cacheRequestManager = manager;
        services.engine = engine;
        services.downloadManager = downloads;
        auto factory = makeLocalPlayerItemFactory(services);
        Handed handed;
        factory->setDelegate(&handed);
        factory->requestDataSourceForAudioEntity(bedrock, 0);
        EXPECT_EQ(handed.sources.size(), 1u);
        if (handed.sources.empty() || !handed.sources[0]) return {};
        source = handed.sources[0];
        engine->setDataSource(source, "A");
        // the download (when there is one) ends on the network; the open loop's polls run on
        // the test's clock
        EXPECT_TRUE(platform::RunLoop::main().runUntil([&] { return done > 0; }, std::chrono::seconds(60)));
        for (int i = 0; i < 100 && !events->has("started A") && events->log.empty(); ++i) {
            clock.advance(std::chrono::milliseconds(50));
            platform::RunLoop::main().runUntilIdle();
        }
        EXPECT_TRUE(events->has("started A")) << (events->log.empty() ? "" : events->log.front());
        const uint32_t pass = 1024;
        for (uint32_t n = 0; n < 44100 * 5 / 2; n += pass) {
            if (engine->mixer()) TONAL_ChannelUpdate(engine->mixer(), 0);
            TONALX_Render(pass, nullptr);
            TONALX_AdvanceClock(double(pass) / 44100);
            platform::RunLoop::main().runUntilIdle();
        }
        factory.reset();
        engine.reset();
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
        return readFloatWav(sink);
    };

    std::shared_ptr<TonalDataSource> first, second;
    auto fromDownload = play((home / "first.wav").string(), first);
    ASSERT_TRUE(std::dynamic_pointer_cast<TonalCachingDataSource>(first)) << "played from the download";
    ASSERT_TRUE(bedrock->isCached());
    auto path = audioCache->pathToCachedFileForCacheKey(bedrock->cacheIdValue());
    ASSERT_TRUE(path);

    auto fromCache = play((home / "second.wav").string(), second);
    ASSERT_TRUE(second);
    EXPECT_FALSE(std::dynamic_pointer_cast<TonalCachingDataSource>(second));
    EXPECT_EQ(second->name(), *path) << "played from the cached file";
    EXPECT_EQ(done, 1) << "nothing downloaded the second time";

    size_t loud = 0;
    for (float v : fromDownload) loud += std::fabs(v) > 0.05f;
    EXPECT_GT(loud, 44100u) << "the tone reached the sink";
    ASSERT_EQ(fromDownload.size(), fromCache.size());
    size_t differ = 0;
    for (size_t i = 0; i < fromDownload.size(); ++i) differ += std::fabs(fromDownload[i] - fromCache[i]) > 1e-6f;
    EXPECT_EQ(differ, 0u) << "the same sound both times";
}
