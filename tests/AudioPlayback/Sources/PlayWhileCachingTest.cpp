// The local player's source factory over a real library, audio cache, cache-request queue and
// download manager, a Subsonic server on loopback and the audio engine into a WAV sink.
//
// Waits are on real events (bytes arriving, the download finishing); only the open loop's own
// polling runs on the virtual clock, advanced once the bytes it waits for are on disk.

#include "SourcesTestSupport.h"

#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Sources/LocalPlayerItemFactory.h"
#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"
#include "CachingEngineFixture.h"
#include "Logging/Log.h"
#include "support/lib/Gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace tonal_engine;
using engine_test::Events;
using sources_test::Handed;
using sources_test::makeWav;
using sources_test::Wav;
using testsupport::Gate;
using tonaric::DownloadStatus;

class PlayWhileCaching : public tonaric::test::CachingEngineFixture {
protected:
    void SetUp() override {
        CachingEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        events = std::make_shared<Events>();
        events->withReason = true;
        engine->setDelegate(events);
        manager->setEnabled(true);
        makeFactory(factoryServices());
    }
    void makeFactory(const LocalPlayerItemFactoryServices& services) {
        factory = makeLocalPlayerItemFactory(services);
        factory->setDelegate(&handed);
    }
    void TearDown() override {
        gate->release();
        factory.reset();
        CachingEngineFixture::TearDown();
    }

    // The track's audio from the server; the first GET is held after `holdAt` bytes until the
    // gate opens. Without ranges the server's replies cannot be resumed.
    tonaric::AudioEntity::Ptr serve(const Wav& w, size_t holdAt, bool ranges = true, std::optional<size_t> dropAt = {}) {
        auto t = track("tr-1");
        t->setRawAudioContentType("audio/x-wav");
        t->setDuration(static_cast<int32_t>(w.samples.size() / 2 / kRate));
        ctx->save();
        auto g = gate;
        auto bytes = std::make_shared<std::string>(w.bytes);
        auto first = std::make_shared<std::atomic<bool>>(true);
        auto handler = [g, bytes, first, holdAt, ranges, dropAt](const testsupport::FakeRequest& r) {
            testsupport::FakeReply reply;
            if (ranges) {
                reply = testsupport::FakeReply::ranged(r, *bytes, "audio/x-wav");
            } else {
                reply.headers.emplace_back("Content-Type", "audio/x-wav");
                reply.body = *bytes;
            }
            if (r.method == "GET" && first->exchange(false)) {
                if (dropAt) reply.dropAfterBodyBytes = dropAt;
                if (holdAt) {
                    reply.holdAfterBodyBytes = holdAt;
                    reply.hold = [g] { g->wait(); };
                }
            }
            return reply;
        };
        fake.setViewHandler("stream", handler);
        fake.setViewHandler("download", handler);
        return t;
    }
    // A 4 s track whose connection drops early, from a server that offers no ranges to resume
    // with, requested with this deadline: the caching source over its download.
    void requestLostDownload(std::uint64_t deadline, tonaric::AudioEntity::Ptr& t,
                             std::shared_ptr<TonalCachingDataSource>& caching) {
        t = serve(makeWav(kRate * 4), 0, false, 50000);
        factory->requestDataSourceForAudioEntity(t, deadline);
        ASSERT_EQ(handed.sources.size(), 1u);
        caching = std::dynamic_pointer_cast<TonalCachingDataSource>(handed.sources[0]);
        ASSERT_TRUE(caching);
    }
    size_t audioGets() {
        size_t n = 0;
        for (auto& v : {"stream", "download"})
            for (auto& r : fake.requests(v)) n += r.method == "GET";
        return n;
    }
    // The open loop's polling, on the virtual clock, until the engine reports the event.
    bool passUntil(const std::string& event, double maxSeconds = 5) {
        for (double t = 0; t < maxSeconds && !events->has(event); t += 0.05) {
            clock.advance(std::chrono::milliseconds(50));
            pumpIdle();
        }
        return events->has(event);
    }
    // The device asks for sound in small passes; the main queue runs between them.
    void render(double seconds) {
        const uint32_t pass = 1024;
        for (uint32_t done = 0; done < seconds * kRate; done += pass) {
            if (engine->mixer()) TONAL_ChannelUpdate(engine->mixer(), 0);
            TONALX_Render(pass, nullptr);
            TONALX_AdvanceClock(double(pass) / kRate);
            pumpIdle();
        }
    }
    std::vector<float> capture() {
        engine.reset();
        pumpIdle();
        while (TONAL_Free()) {
        }
        uint32_t rate = 0;
        auto got = engine_test::readFloatWav(sink, rate);
        EXPECT_EQ(rate, kRate);
        return got;
    }

    std::shared_ptr<Events> events;
    Handed handed;
    std::shared_ptr<LocalPlayerItemFactory> factory;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_F(PlayWhileCaching, PlaysTheGrowingDownloadThenTheCachedFile) {
    const Wav w = makeWav(kRate * 8);  // 8 s, 1.4 MB
    const size_t held = 700000;        // about 4 s of sound
    auto t = serve(w, held);

    factory->requestDataSourceForAudioEntity(t, 0);
    ASSERT_EQ(handed.sources.size(), 1u);
    auto caching = std::dynamic_pointer_cast<TonalCachingDataSource>(handed.sources[0]);
    ASSERT_TRUE(caching) << "the download just queued plays; no second connection";
    EXPECT_TRUE(t->hasPlaybackCacheRequestPriority());
    auto download = caching->download();
    EXPECT_EQ(download, manager->downloadTaskForCachingAudioEntity(t));

    engine->setDataSource(caching, "A");
    ASSERT_TRUE(pump([&] { return download->progressContentLength() >= static_cast<int64_t>(held); }));
    ASSERT_TRUE(passUntil("started A"));
    EXPECT_EQ(download->status(), DownloadStatus::Active) << "plays while the download still runs";
    EXPECT_EQ(audioGets(), 1u);
    EXPECT_NEAR(engine->duration(), 8.0, 0.01);

    // past the held part the sound stalls: buffering, then playing again once bytes arrive
    render(5.5);
    EXPECT_TRUE(events->has("state " + std::to_string(AudioEngineStateBuffering)));
    EXPECT_FALSE(events->has("finished A 0"));
    events->log.clear();
    gate->release();
    ASSERT_TRUE(pump([&] { return !finished.empty(); }));
    EXPECT_TRUE(finished[0].success);
    render(5);
    EXPECT_TRUE(events->has("state " + std::to_string(AudioEngineStatePlaying)));
    EXPECT_EQ(audioGets(), 1u);

    // the finished file is in the audio cache, byte for byte, and the next request takes it
    ASSERT_TRUE(t->isCached());
    auto path = audioCache->pathToCachedFileForCacheKey(t->cacheIdValue());
    ASSERT_TRUE(path);
    EXPECT_EQ(tonaric::test::readFile(*path), w.bytes);
    factory->playerFinishedPlaying(t);
    factory->requestDataSourceForAudioEntity(t, 0);
    ASSERT_EQ(handed.sources.size(), 2u);
    ASSERT_TRUE(handed.sources[1]);
    EXPECT_FALSE(std::dynamic_pointer_cast<TonalCachingDataSource>(handed.sources[1]));
    EXPECT_EQ(handed.sources[1]->name(), *path);
    EXPECT_EQ(audioGets(), 1u);

    // Every sample came out in order. The stall only adds silence; the mixer starts the
    // stalled source clean when data comes again (a fresh ramp-in, its one-frame history
    // dropped), so past the stall the sound continues at most one frame on.
    const auto got = capture();
    const size_t ramp = 2048;  // values within the mixer's ramp-ins are not compared
    size_t z0 = 0, z1 = 0;     // the stall's silence
    for (size_t i = 0; i < got.size() && !z1; ++i) {
        size_t j = i;
        while (j < got.size() && got[j] == 0.0f) ++j;
        if (j - i >= 256 && j < got.size()) z0 = i, z1 = j;
        i = j;
    }
    ASSERT_GT(z0, ramp) << "a stall in the middle";
    for (size_t i = ramp; i < z0; ++i) ASSERT_NEAR(got[i], w.samples[i] / 32768.0f, 1e-4) << "before the stall, at " << i;
    const size_t after = z1 + ramp, from = z0 + ramp;
    size_t skipped = 0;
    while (skipped <= 2 && std::fabs(got[after] - w.samples[from + skipped] / 32768.0f) > 1e-4) skipped += 2;
    ASSERT_LE(skipped, 2u) << "the sound goes on where it stopped";
    const size_t heard = got.size() - after;
    ASSERT_GE(heard + from + skipped, w.samples.size()) << "the whole track was heard";
    for (size_t k = 0; from + skipped + k < w.samples.size(); ++k)
        ASSERT_NEAR(got[after + k], w.samples[from + skipped + k] / 32768.0f, 1e-4) << "after the stall, at " << k;
}

TEST_F(PlayWhileCaching, ADownloadLostBeforeTheOpenIsTheEnginesDownloadFailedError) {
    tonaric::AudioEntity::Ptr t;
    std::shared_ptr<TonalCachingDataSource> caching;
    requestLostDownload(0, t, caching);
    if (HasFatalFailure()) return;
    engine->setDataSource(caching, "A");
    ASSERT_TRUE(pump([&] { return caching->download()->isFailedOrCancelled(); }));
    ASSERT_TRUE(passUntil("error " + std::to_string(AudioEngineErrorDownloadFailed) + " A"));
    EXPECT_FALSE(events->has("started A"));
    EXPECT_FALSE(t->isCached());
}

}  // namespace

namespace {

TEST_F(PlayWhileCaching, ADownloadLostWhileItsTrackWaitsInTheQueueIsReportedWhenTheTrackComesUp) {
    // a short track from a file plays first; the uncached one is queued behind it
    const Wav first = makeWav(kRate / 2);
    const std::string firstPath = (home / "first.wav").string();
    {
        std::ofstream f(firstPath, std::ios::binary);
        f.write(first.bytes.data(), static_cast<std::streamsize>(first.bytes.size()));
    }
    engine->setDataSource(engine->createDataSourceForFileWithPath(firstPath), "A");
    ASSERT_TRUE(pump([&] { return events->has("started A"); }));

    tonaric::AudioEntity::Ptr t;
    std::shared_ptr<TonalCachingDataSource> caching;
    requestLostDownload(30, t, caching);
    if (HasFatalFailure()) return;
    engine->queueDataSource(caching, "B");
    ASSERT_TRUE(pump([&] { return caching->download()->isFailedOrCancelled(); }));
    passUntil("never", 0.5);  // the open loop's next polls
    EXPECT_EQ(caching->tonalErrorCode(), TN_TONAL_ERROR_DOWNLOAD_FAILED);
    EXPECT_FALSE(events->has("error " + std::to_string(AudioEngineErrorDownloadFailed) + " B")) << "not while A plays";
    render(1);
    // it comes up as the current track and its error follows at once; nothing of it plays
    const std::vector<std::string> tail = {"started B", "error " + std::to_string(AudioEngineErrorDownloadFailed) + " B"};
    ASSERT_GE(events->log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(events->log.end() - 2, events->log.end()), tail);
    EXPECT_EQ(caching->hStream(), 0u);
}

// A file where the cache keeps the track that is not a cached copy (what a lost download left,
// here empty): the new download writes a file of its own and replaces it when complete, and the
// track plays what the new download brings.
TEST_F(PlayWhileCaching, AFileLeftWhereTheTrackIsCachedIsNotWhatPlays) {
    const Wav w = makeWav(kRate * 2);
    auto t = serve(w, 0);
    auto url = harvester->getDownloadURL(t);
    ASSERT_TRUE(url);
    auto target = manager->targetFilePathForCachingUrl(*url, t->rawAudioContentTypeValue());
    ASSERT_TRUE(target);
    std::filesystem::create_directories(std::filesystem::path(*target).parent_path());
    std::ofstream(*target, std::ios::binary).flush();

    factory->requestDataSourceForAudioEntity(t, 0);
    ASSERT_EQ(handed.sources.size(), 1u);
    auto caching = std::dynamic_pointer_cast<TonalCachingDataSource>(handed.sources[0]);
    ASSERT_TRUE(caching);
    auto download = caching->download();
    ASSERT_TRUE(download);
    EXPECT_NE(download->filenameDuringDownload(), *target) << "the download writes a file of its own";
    engine->setDataSource(caching, "A");
    ASSERT_TRUE(pump([&] { return !finished.empty(); }));
    EXPECT_TRUE(finished[0].success);
    ASSERT_TRUE(passUntil("started A"));
    EXPECT_FALSE(events->has("error " + std::to_string(AudioEngineErrorDownloadFinishedFailed) + " A"));
    render(2.5);
    const auto got = capture();
    const size_t ramp = 2048;
    ASSERT_GE(got.size(), w.samples.size());
    for (size_t i = ramp; i < w.samples.size(); ++i) ASSERT_NEAR(got[i], w.samples[i] / 32768.0f, 1e-4) << i;
}

TEST_F(PlayWhileCaching, TheFactorysLogNamesTheChoiceButNeverTheServerCredentials) {
    // the logger masks credentials in every line it writes; the factory logs whole addresses
    tonaric::LogSettings settings;
    settings.folder = home / "Logs";
    tonaric::zzInitLogging(settings);
    const Wav w = makeWav(kRate);
    auto t = serve(w, 0);
    const std::string url = urlOf(t);
    factory->requestDataSourceForAudioEntity(t, 0);
    ASSERT_EQ(handed.sources.size(), 1u);
    factory->releaseDataSourceForAudioEntity(t);
    tonaric::zzFlushLog();
    std::string log;
    for (const auto& f : std::filesystem::directory_iterator(home / "Logs")) log += tonaric::test::readFile(f.path().string());
    tonaric::zzShutdownLogging();
    EXPECT_NE(log.find("requestDataSourceForAudioEntity:"), std::string::npos);
    EXPECT_NE(log.find("(URL "), std::string::npos);
    EXPECT_NE(log.find("releaseDataSourceForAudioEntity:"), std::string::npos);
    // every address carries the user, a token and its salt
    for (const char* item : {"u=", "t=", "s="}) {
        SCOPED_TRACE(item);
        auto at = url.find(std::string("&") + item);
        if (at == std::string::npos) at = url.find(std::string("?") + item);
        ASSERT_NE(at, std::string::npos) << url;
        const std::string value = url.substr(at + 3, url.find('&', at + 1) - at - 3);
        ASSERT_FALSE(value.empty());
        EXPECT_EQ(log.find(std::string(item) + value), std::string::npos) << "logged in clear";
    }
    EXPECT_EQ(log.find("sesame"), std::string::npos);
}

TEST_F(PlayWhileCaching, AnEngineThatCannotPlayWhileDownloadingGetsThePreloadedTrackFromTheCacheWhenItsDownloadEnds) {
    auto cannot = factoryServices();
    cannot.engineCanPlayWhileDownloading = false;
    makeFactory(cannot);
    const Wav w = makeWav(kRate);
    auto t = serve(w, 0);
    factory->requestDataSourceForAudioEntity(t, 20);
    EXPECT_TRUE(handed.sources.empty()) << "waits for its download";
    EXPECT_TRUE(factory->core().isWaiting(LibraryTrack(t).objectId()));
    ASSERT_TRUE(pump([&] { return !finished.empty(); }));
    ASSERT_EQ(handed.sources.size(), 1u);
    ASSERT_TRUE(handed.sources[0]);
    auto path = audioCache->pathToCachedFileForCacheKey(t->cacheIdValue());
    ASSERT_TRUE(path);
    EXPECT_EQ(handed.sources[0]->name(), *path);
    EXPECT_EQ(factory->sourceFor(t), handed.sources[0]);
    // the deadline passing later hands nothing out again
    passUntil("never", 21);
    EXPECT_EQ(handed.sources.size(), 1u);
}

TEST_F(PlayWhileCaching, TheAddressFindsTheRunningDownloadOnlyThroughTheKeyMapper) {
    const Wav w = makeWav(kRate * 2);
    auto t = serve(w, 0);
    auto other = track("tr-2");
    auto running = downloadManager->downloadURL(*platform::Url::parse(urlOf(t)), (home / "t.part").string());
    ASSERT_TRUE(running);
    auto plain = tonaric::DownloadManager::create(http);
    struct Case {
        const char* what;
        tonaric::DownloadManager* downloads;
        std::string url;
        const char* expect;  // "caching", "stream" or "none"
    };
    // every address the server client makes carries a fresh salt
    const Case cases[] = {
        {"same track, fresh salt", downloadManager.get(), urlOf(t), "caching"},
        {"another track", downloadManager.get(), urlOf(other), "stream"},
        {"no download manager", nullptr, urlOf(t), "stream"},
        {"a manager without the key mapper sees another address", plain.get(), urlOf(t), "stream"},
        {"no address", downloadManager.get(), "", "none"},
    };
    plain->downloadURL(*platform::Url::parse(urlOf(t)), (home / "t2.part").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = createDataSourceForUrlPreferringDownload(engine.get(), c.downloads, c.url);
        auto caching = std::dynamic_pointer_cast<TonalCachingDataSource>(s);
        const std::string kind = !s ? "none" : caching ? "caching" : "stream";
        EXPECT_EQ(kind, c.expect);
        if (caching) {
            EXPECT_EQ(caching->download(), running);
        }
        if (kind == "stream") {
            EXPECT_EQ(s->name(), c.url);
        }
    }
    downloadManager->cancelAllDownloads();
    plain->cancelAllDownloads();
}

TEST_F(PlayWhileCaching, WithNoDownloadRunningTheTrackStreamsFromTheServer) {
    const Wav w = makeWav(kRate * 2);
    auto t = serve(w, 0);
    // no cache-request queue: nothing downloads the track
    auto noQueue = factoryServices();
    noQueue.cacheRequestManager = nullptr;
    makeFactory(noQueue);
    factory->requestDataSourceForAudioEntity(t, 0);
    ASSERT_EQ(handed.sources.size(), 1u);
    auto s = handed.sources[0];
    ASSERT_TRUE(s);
    EXPECT_FALSE(std::dynamic_pointer_cast<TonalCachingDataSource>(s));
    EXPECT_FALSE(manager->downloadTaskForCachingAudioEntity(t));
    EXPECT_EQ(s->name().rfind(fake.address(), 0), 0u) << s->name();
    engine->setDataSource(s, "A");
    ASSERT_TRUE(pump([&] { return events->has("started A"); }));
    // a stream renders silence until its bytes are in: wait for a second of the two
    ASSERT_TRUE(pump([&] { return s->cachingProgress() >= 0.5f; })) << s->cachingProgress();
    render(0.5);
    EXPECT_EQ(audioGets(), 1u);
    const auto got = capture();
    size_t loud = 0;
    for (float v : got) loud += std::fabs(v) > 0.1f;
    EXPECT_GT(loud, 1000u) << "the stream's sound reached the sink";
}

}  // namespace
