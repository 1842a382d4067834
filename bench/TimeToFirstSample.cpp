// Time from the play request (the local player asking the source factory for a track and
// handing the source to the engine) to the first rendered sample that is not silence:
//   - FromCache: the track is in the audio cache;
//   - FromGrowingDownload: the track is not cached; the factory queues its download with
//     playback priority and the engine plays the growing file. The loopback server sends the
//     first 700 kB of a 10 s WAV at once and holds the rest until the sample was heard, so
//     the track always starts while its download still runs.
// Targets: under 150 ms from the cache, under 500 ms from a growing download, and under 30 ms
// from the moment the loopback server starts sending the track (from_first_byte_ms). Real clock,
// real HTTP on 127.0.0.1, real decoding; the output device is the null sink, rendered by hand:
// the time ends with the render pass that follows the engine's report that the track started
// (its source open and in the mixer).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"
#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"
#include "Cache/FileCache.h"
#include "Cache/FileCacheDelegate.h"
#include "Categories/UrlToKeyMapper.h"
#include "Cache/requests/CacheRequestManager.h"
#include "Downloading/DownloadManager.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/LibraryModel.h"
#include "Model/objects/MediaProvider.h"
#include "Model/server/MediaHarvesterSubsonic.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/Gate.h"
#include "support/lib/WavFile.h"
#include "support/BenchServer.h"

namespace {

using namespace tonaric;
using namespace tonal_engine;
using Clock = std::chrono::steady_clock;

constexpr size_t kHeldBytes = 700000;

std::string wavBytes(uint32_t frames) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(std::lround(8000 * std::sin(i * 0.01)));
    return testsupport::pcm16Wav(samples, 2, 44100);
}

using testsupport::Gate;

class CacheIds : public FileCacheDelegate {
public:
    void fileCacheDidClear(FileCache&) override {}
    void fileCache(FileCache&, const std::string&, const std::string& cacheId, const platform::Url&,
                   const std::any& object) override {
        if (auto t = std::any_cast<AudioEntity::Ptr>(&object); t && *t) (*t)->setCacheId(cacheId);
    }
    void fileCache(FileCache&, const std::string&, const std::string&) override {}
};

// The engine reports a track started once its source is open and in the mixer: the next
// render pass carries its first frame.
struct Started : AudioEnginePluginDelegate {
    std::string last;
    void didStartPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& id) override { last = id; }
};

struct Handed : PlayerItemFactoryDelegate {
    std::shared_ptr<TonalDataSource> last;
    void factoryDidCreateDataSource(const std::shared_ptr<PlayerSource>& s, const PlayerItem&, bool) override {
        auto t = std::dynamic_pointer_cast<TonalPlayerSource>(s);
        last = t ? t->source : nullptr;
    }
};

// A library on a loopback Subsonic server, its caches and download queue, the engine on the
// null sink and the local player's source factory over them.
struct Rig {
    std::filesystem::path dir;
    testsupport::FakeSubsonicServer fake;
    std::shared_ptr<platform::PersistentStoreCoordinator> store;
    std::shared_ptr<platform::ManagedObjectContext> ctx;
    std::shared_ptr<MediaProvider> server;
    AudioEntity::Ptr album;
    std::shared_ptr<platform::net::HttpClient> http = std::make_shared<platform::net::HttpClient>();
    std::shared_ptr<MediaHarvesterSubsonic> harvester;
    std::shared_ptr<DownloadManager> downloads;
    std::shared_ptr<FileCache> audioCache, imageCache;
    std::shared_ptr<CacheRequestManager> manager;
    std::shared_ptr<TonalAudioEnginePlugin> engine;
    std::shared_ptr<LocalPlayerItemFactory> factory;
    Handed handed;
    std::shared_ptr<Started> started = std::make_shared<Started>();
    std::string audio = wavBytes(44100 * 10);
    std::mutex gateLock;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    int finished = 0;
    // when the server took the track's GET and began to answer it
    std::atomic<Clock::rep> firstByteAt{0};
    platform::ObserverToken token;
    bool ok = false;

    Rig() {
        dir = std::filesystem::temp_directory_path() / ("tonaric-first-sample-bench-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
        auto model = std::make_shared<platform::ManagedObjectModel>();
        describeLibraryModel(*model);
        model->finalize();
        store = platform::PersistentStoreCoordinator::open(model, (dir / "MediaDB.sqlite3").string(), nullptr);
        ctx = platform::ManagedObjectContext::makeRoot(platform::ManagedObjectContext::ConcurrencyType::MainQueue, store);
        server = benchsupport::addBenchServer(*ctx, fake.address());
        album = createAudioEntity(*ctx, AudioEntityTypeAlbum, platform::Value("al-1"), server->albumsRoot());
        ctx->save();
        auto handler = [this](const testsupport::FakeRequest& r) {
            auto reply = testsupport::FakeReply::ranged(r, audio, "audio/x-wav");
            if (r.method == "GET" && !r.header("Range")) {
                firstByteAt.store(Clock::now().time_since_epoch().count());
                std::shared_ptr<Gate> g;
                {
                    std::lock_guard lock(gateLock);
                    g = gate;
                }
                reply.holdAfterBodyBytes = kHeldBytes;
                reply.hold = [g] { g->wait(); };
            }
            return reply;
        };
        fake.setViewHandler("stream", handler);
        fake.setViewHandler("download", handler);
        harvester = MediaHarvesterSubsonic::create(server, http);
        bool pinged = false;
        harvester->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        if (!platform::RunLoop::main().runUntil([&] { return pinged; }) || !harvester->isOnline()) return;
        downloads = DownloadManager::create(http);
        downloads->setUrlToKeyMapper(SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        audioCache = FileCache::create((dir / "AudioCache").string(), 1ull << 30,
                                       SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        audioCache->setDelegate(std::make_shared<CacheIds>());
        imageCache = FileCache::create((dir / "ImageCache").string(), 1ull << 28,
                                       SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper());
        manager = CacheRequestManager::create(server->downloadQueue(), downloads, harvester, audioCache, imageCache,
                                              platform::UserDefaults::inMemory());
        token = platform::NotificationCenter::defaultCenter().addObserver(
            CacheRequestManager::kDidFinishItemNotification, manager.get(),
            [this](const platform::Notification&) { ++finished; });
        manager->setEnabled(true);
        engine = TonalAudioEnginePlugin::create(false, 5, "Tonaric bench");
        engine->setDelegate(started);
        LocalPlayerItemFactoryServices services;
        services.audioCache = [this] { return audioCache; };
        services.mediaHarvester = [this]() -> std::shared_ptr<MediaHarvesterBase> { return harvester; };
        services.cacheRequestManager = [this] { return manager; };
        services.engine = engine;
        services.downloadManager = downloads;
        factory = makeLocalPlayerItemFactory(services);
        factory->setDelegate(&handed);
        ok = true;
    }
    ~Rig() {
        openGate();
        factory.reset();
        engine.reset();
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
        fake.http().stop();
        TONALX_SetManualRender(0);
        TONALX_SetManualClock(0);
        std::filesystem::remove_all(dir);
    }
    void openGate() {
        std::lock_guard lock(gateLock);
        gate->release();
    }
    void closeGate() {
        std::lock_guard lock(gateLock);
        gate = std::make_shared<Gate>();
    }
    AudioEntity::Ptr newTrack(const std::string& id) {
        auto t = createAudioEntity(*ctx, AudioEntityTypeTrack, platform::Value(id), album);
        t->setStreamId(id);
        t->setNameAndSortingForms("Track " + id);
        t->setRawAudioContentType("audio/x-wav");
        t->setDuration(10);
        ctx->save();
        return t;
    }
    // The request, the engine opening the source, then the render pass that carries the
    // track's first frame; nullopt when the track did not start within 10 s.
    std::optional<double> playUntilSound(const AudioEntity::Ptr& track, const std::string& id) {
        const auto start = Clock::now();
        factory->requestDataSourceForAudioEntity(track, 0);
        if (!handed.last) return std::nullopt;
        engine->setDataSource(handed.last, id);
        if (!platform::RunLoop::main().runUntil([&] { return started->last == id; }, std::chrono::seconds(10)))
            return std::nullopt;
        if (engine->mixer()) TONAL_ChannelUpdate(engine->mixer(), 0);
        TONALX_Render(256, nullptr);
        TONALX_AdvanceClock(256.0 / 48000);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    void stop(const AudioEntity::Ptr& track) {
        engine->stop();
        factory->playerFinishedPlaying(track);
        platform::RunLoop::main().runUntilIdle();
    }
};

void BM_FirstSampleFromCache(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no loopback server");
        return;
    }
    auto track = rig.newTrack("tr-cached");
    rig.openGate();
    rig.factory->requestDataSourceForAudioEntity(track, 0);
    if (!platform::RunLoop::main().runUntil([&] { return track->isCached(); }, std::chrono::seconds(30))) {
        state.SkipWithError("the track was not cached");
        return;
    }
    rig.factory->releaseDataSourceForAudioEntity(track);
    int n = 0;
    for (auto _ : state) {
        auto seconds = rig.playUntilSound(track, "c" + std::to_string(n++));
        if (!seconds || std::dynamic_pointer_cast<TonalCachingDataSource>(rig.handed.last)) {
            state.SkipWithError("did not play from the cached file");
            return;
        }
        state.SetIterationTime(*seconds);
        rig.stop(track);
    }
    state.counters["target_ms"] = 150;
}

void BM_FirstSampleFromGrowingDownload(benchmark::State& state) {
    Rig rig;
    if (!rig.ok) {
        state.SkipWithError("no loopback server");
        return;
    }
    int n = 0;
    double fromFirstByte = 0;
    for (auto _ : state) {
        rig.closeGate();
        auto track = rig.newTrack("tr-" + std::to_string(n));
        auto seconds = rig.playUntilSound(track, "g" + std::to_string(n++));
        const auto heard = Clock::now();
        auto caching = std::dynamic_pointer_cast<TonalCachingDataSource>(rig.handed.last);
        const bool growing = caching && caching->download() && caching->download()->status() == DownloadStatus::Active;
        if (!seconds || !growing) {
            state.SkipWithError("did not play from the growing download");
            return;
        }
        state.SetIterationTime(*seconds);
        const Clock::time_point firstByte{Clock::duration(rig.firstByteAt.load())};
        fromFirstByte += std::chrono::duration<double, std::milli>(heard - firstByte).count();
        // the rest of the file, so that the next track's download runs alone
        const int before = rig.finished;
        rig.openGate();
        platform::RunLoop::main().runUntil([&] { return rig.finished > before; }, std::chrono::seconds(30));
        rig.stop(track);
    }
    state.counters["target_ms"] = 500;
    state.counters["from_first_byte_ms"] = fromFirstByte / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_FirstSampleFromCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FirstSampleFromGrowingDownload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
