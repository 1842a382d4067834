// Playing a track from supysonic through the local player's source factory into a WAV sink:
// the first time from its download (the cache-request queue's own), the second time from the
// audio cache. Both plays decode the same bytes, so the sink receives the same sound.
#include "PeerFixture.h"
#include "../AudioPlayback/Sources/SourcesTestSupport.h"
#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"
#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/lib/HandRenderedAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace tonaric;
using namespace tonal_engine;

namespace {

using engine_test::Events;
using sources_test::Handed;

class PlaybackPeer : public peer_test::HarvestedPeer {
protected:
    void SetUp() override {
        HarvestedPeer::SetUp();
        testsupport::beginHandRenderedAudio();
    }
    void TearDown() override { testsupport::endHandRenderedAudio(); }
};

}  // namespace

TEST_F(PlaybackPeer, ATrackPlaysFromItsDownloadAndThenFromTheCache) {
    connectAndHarvest();
    if (HasFatalFailure()) return;
    AudioEntity::Ptr granite;
    loadAlbum("Granite", granite);
    if (HasFatalFailure()) return;
    AudioEntity::Ptr bedrock;
    for (const auto& t : granite->children())
        if (t->nameValue() == "Bedrock") bedrock = t;
    ASSERT_TRUE(bedrock);
    ASSERT_FALSE(bedrock->isCached());

    platform::ScopedVirtualClock clock;
    auto home = std::filesystem::path(std::getenv("TONARIC_HOME"));
    peer_test::PeerCaches caches(server, http, client);
    auto& downloads = caches.downloads;
    auto& audioCache = caches.audioCache;
    auto& manager = caches.manager;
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
        services.cacheRequestManager = [&] { return manager; };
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
        for (int i = 0; i < 100 && !events->has("started A") && events->only("error").empty(); ++i) {
            clock.advance(std::chrono::milliseconds(50));
            platform::RunLoop::main().runUntilIdle();
        }
        EXPECT_TRUE(events->has("started A")) << (events->only("error").empty() ? "" : events->only("error").front());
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
        uint32_t rate = 0;
        auto got = engine_test::readFloatWav(sink, rate);
        EXPECT_EQ(rate, 44100u);
        return got;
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
    // The output stops a few passes after the track has ended, when the engine gets to it:
    // only the silence after the last sound may differ in length.
    const size_t heard = engine_test::lastSound(fromDownload);
    ASSERT_EQ(heard, engine_test::lastSound(fromCache));
    ASSERT_GT(heard, 44100u);
    size_t differ = 0;
    for (size_t i = 0; i < 2 * heard && i < fromDownload.size(); ++i)
        differ += std::fabs(fromDownload[i] - fromCache[i]) > 1e-6f;
    EXPECT_EQ(differ, 0u) << "the same sound both times";
}
