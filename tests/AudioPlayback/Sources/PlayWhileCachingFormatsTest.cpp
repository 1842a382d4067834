// Every compressed format the audio library decodes, played by the local player's source
// factory while its download stops half-way: the sound stalls there (buffering, the track not
// finished) and goes on to the track's end once the rest comes, over the same download.

#include "SourcesTestSupport.h"

#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Sources/TonalCachingDataSource.h"
#include "platform/audio/decoders/FfmpegLoader.h"
#include "platform/foundation/WorkerPool.h"
#include "CachingEngineFixture.h"
#include "support/lib/Gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace tonal_engine;
using engine_test::Events;
using sources_test::Handed;
using testsupport::Gate;

struct Format {
    const char* name;
    const char* file;  // under the generated fixtures, larger than the 100001 bytes the source opens with
    const char* contentType;
    int32_t duration;  // what the server says of the track, in seconds
    bool throughFfmpeg = false;  // its stream is made over FFmpeg's demuxer and decoder
};

// Requests for FFmpeg's decoders while the track opens and plays, by the kind of thread.
std::atomic<int> g_playFfmpegOnPool{0}, g_playFfmpegElsewhere{0};

void countPlayFfmpegRequest() {
    (platform::WorkerPool::isPoolThread() ? g_playFfmpegOnPool : g_playFfmpegElsewhere).fetch_add(1);
}

const Format kFormats[] = {
    {"MP3", "mpeg/long_vbr.mp3", "audio/mpeg", 60},
    {"Ogg Vorbis", "vorbis/long.ogg", "audio/ogg", 40},
    {"Opus", "opus/long.opus", "audio/ogg", 20},
    {"WavPack", "wavpack/long.wv", "audio/x-wavpack", 12},
    {"Monkey's Audio", "ape/long.ape", "audio/x-ape", 12, true},
    {"DSD", "dsd/tone64.dsf", "audio/x-dsf", 2},
    {"AAC in MPEG-4", "platform/sweep20.m4a", "audio/mp4", 20, true},
};

class PlayWhileCachingFormats : public tonaric::test::CachingEngineFixture, public ::testing::WithParamInterface<Format> {
protected:
    void SetUp() override {
        CachingEngineFixture::SetUp();
        if (HasFatalFailure()) return;
        const char* root = std::getenv("TONARIC_FIXTURES");
        ASSERT_TRUE(root) << "TONARIC_FIXTURES is not set";
        path = std::string(root) + "/" + GetParam().file;
        ASSERT_TRUE(std::filesystem::exists(path)) << path << " was not generated";
        std::ifstream in(path, std::ios::binary);
        bytes = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        events = std::make_shared<Events>();
        events->withReason = true;
        engine->setDelegate(events);
        manager->setEnabled(true);
        factory = makeLocalPlayerItemFactory(factoryServices());
        factory->setDelegate(&handed);
    }
    void TearDown() override {
        platform::audio::ff::watchFfmpegRequests(nullptr);
        gate->release();
        factory.reset();
        CachingEngineFixture::TearDown();
    }
    // The first GET of the track is held after half its bytes until the gate opens.
    tonaric::AudioEntity::Ptr serveHeld() {
        auto t = track("tr-1");
        t->setRawAudioContentType(GetParam().contentType);
        t->setDuration(GetParam().duration);
        ctx->save();
        auto first = std::make_shared<std::atomic<bool>>(true);
        auto handler = [g = gate, body = bytes, type = std::string(GetParam().contentType), first,
                        hold = held()](const testsupport::FakeRequest& r) {
            testsupport::FakeReply reply = testsupport::FakeReply::ranged(r, body, type);
            if (r.method == "GET" && first->exchange(false)) {
                reply.holdAfterBodyBytes = hold;
                reply.hold = [g] { g->wait(); };
            }
            return reply;
        };
        fake.setViewHandler("stream", handler);
        fake.setViewHandler("download", handler);
        return t;
    }
    size_t held() const { return std::max<size_t>(bytes.size() / 2, TonalCachingDataSource::kMinBytesForStream + 1); }
    // The open loop's polling, on the virtual clock, until the engine reports the event.
    bool passUntil(const std::string& event) {
        for (int i = 0; i < 100 && !events->has(event); ++i) {
            clock.advance(std::chrono::milliseconds(50));
            pumpIdle();
        }
        return events->has(event);
    }
    // The device asks for sound in small passes; the main queue and its timers run between them.
    void render(double s) {
        const uint32_t pass = 1024;
        for (uint32_t done = 0; done < s * kRate; done += pass) {
            if (engine->mixer()) TONAL_ChannelUpdate(engine->mixer(), 0);
            TONALX_Render(pass, nullptr);
            TONALX_AdvanceClock(double(pass) / kRate);
            clock.advance(std::chrono::microseconds(1000000ull * pass / kRate));
            pumpIdle();
        }
    }
    // Seconds of sound in the sink: frames with any sample not silent.
    double heardSeconds() {
        engine.reset();
        pumpIdle();
        while (TONAL_Free()) {
        }
        uint32_t rate = 0;
        const auto got = engine_test::readFloatWav(sink, rate);
        EXPECT_EQ(rate, kRate);
        size_t frames = 0;
        for (size_t i = 0; i + 1 < got.size(); i += 2) frames += got[i] != 0.0f || got[i + 1] != 0.0f;
        return static_cast<double>(frames) / kRate;
    }

    std::string path;
    std::string bytes;
    double seconds = 0;  // as the library reads the whole file, once the engine has started
    std::shared_ptr<Events> events;
    Handed handed;
    std::shared_ptr<LocalPlayerItemFactory> factory;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

TEST_P(PlayWhileCachingFormats, ADownloadThatStopsHalfWayStallsTheTrackAndItPlaysToItsEndWhenTheRestComes) {
    ASSERT_GT(bytes.size() / 2, TonalCachingDataSource::kMinBytesForStream) << "the fixture is too short to open before the hold";
    auto t = serveHeld();
    g_playFfmpegOnPool = 0;
    g_playFfmpegElsewhere = 0;
    platform::audio::ff::watchFfmpegRequests(&countPlayFfmpegRequest);
    factory->requestDataSourceForAudioEntity(t, 0);
    ASSERT_EQ(handed.sources.size(), 1u);
    auto caching = std::dynamic_pointer_cast<TonalCachingDataSource>(handed.sources[0]);
    ASSERT_TRUE(caching);
    auto download = caching->download();
    engine->setDataSource(caching, "A");
    ASSERT_TRUE(pump([&] { return download->progressContentLength() >= static_cast<int64_t>(held()); }));
    ASSERT_TRUE(passUntil("started A"));
    platform::audio::ff::watchFfmpegRequests(nullptr);  // the test's own stream is made on this thread
    const TONAL_Handle whole = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE);
    ASSERT_NE(whole, 0u) << TONAL_ErrorGetCode();
    seconds = TONAL_ChannelBytes2Seconds(whole, TONAL_ChannelGetLength(whole, TONAL_POS_BYTE));
    TONAL_StreamFree(whole);
    platform::audio::ff::watchFfmpegRequests(&countPlayFfmpegRequest);
    ASSERT_GT(seconds, 1.5);

    // Well past the sound the held half holds: the track waits, it has not ended.
    const double heldSeconds = seconds * static_cast<double>(held()) / static_cast<double>(bytes.size());
    render(heldSeconds + 2);
    EXPECT_EQ(download->status(), tonaric::DownloadStatus::Active);
    EXPECT_TRUE(events->has("state " + std::to_string(AudioEngineStateBuffering))) << "never stalled";
    ASSERT_FALSE(events->has("finished A 0")) << "ended at the download's edge";

    gate->release();
    ASSERT_TRUE(pump([&] { return !finished.empty(); }));
    EXPECT_TRUE(finished[0].success);
    for (double s = 0; s < seconds + 10 && !events->has("finished A 0"); s += 0.5) render(0.5);
    EXPECT_TRUE(events->has("finished A 0"));
    render(1);  // what the output still held when the track was reported finished
    // The first such track of a run loads FFmpeg as its stream is made (a good part of a
    // second): never on the main thread, nor on the thread that mixes (here the test's own).
    platform::audio::ff::watchFfmpegRequests(nullptr);
    EXPECT_EQ(g_playFfmpegElsewhere.load(), 0) << "FFmpeg was asked for outside the global queues";
    if (GetParam().throughFfmpeg) { EXPECT_GT(g_playFfmpegOnPool.load(), 0); }
    else EXPECT_EQ(g_playFfmpegOnPool.load(), 0) << "FFmpeg was asked for a format it does not decode";
    for (const std::string& e : events->log) EXPECT_NE(e.rfind("error", 0), 0u) << e;
    // The whole track sounded: the stall only added silence.
    EXPECT_NEAR(heardSeconds(), seconds, 0.25);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, PlayWhileCachingFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

}  // namespace
