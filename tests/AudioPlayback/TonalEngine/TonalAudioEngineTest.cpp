#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/tonal_testing.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tonal_engine;

struct Events : AudioEnginePluginDelegate {
    std::vector<std::string> log;
    void didFinishPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& id, int32_t reason, double,
                                     double) override {
        log.push_back("finished " + id + " " + std::to_string(reason));
    }
    void didStartPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& id) override {
        log.push_back("started " + id);
    }
    void stateChanged(TonalAudioEnginePlugin&, int32_t state, int32_t) override {
        log.push_back("state " + std::to_string(state));
    }
    void unexpectedErrorWithQueueItemId(TonalAudioEnginePlugin&, AudioEngineError e, const std::string& id) override {
        log.push_back("error " + std::to_string(e) + " " + id);
    }
    void didCancelQueuedItems(TonalAudioEnginePlugin&, const std::vector<std::shared_ptr<TonalDataSource>>& q) override {
        std::string s = "cancelled";
        for (auto& d : q) s += " " + d->queueItemId();
        log.push_back(s);
    }
    bool has(const std::string& what) const { return std::find(log.begin(), log.end(), what) != log.end(); }
};

void put16(std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }

void writeWav(const std::string& path, uint32_t frames, uint32_t rate = 44100) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>(std::lround(8000 * std::sin(i * 0.01)));
    std::ofstream f(path, std::ios::binary);
    uint32_t data = frames * 4;
    f.write("RIFF", 4);
    put32(f, 36 + data);
    f.write("WAVEfmt ", 8);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, rate);
    put32(f, rate * 4);
    put16(f, 4);
    put16(f, 16);
    f.write("data", 4);
    put32(f, data);
    f.write(reinterpret_cast<const char*>(s.data()), data);
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
        const char* home = std::getenv("TONARIC_HOME");
        dir = home ? home : "/tmp";
        engine = TonalAudioEnginePlugin::create(false, 5, "Tonaric test");
        events = std::make_shared<Events>();
        engine->setDelegate(events);
        a = dir + "/a.wav";
        b = dir + "/b.wav";
        writeWav(a, 44100 * 2);
        writeWav(b, 44100);
    }
    void TearDown() override {
        engine.reset();
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
        TONALX_SetManualRender(0);
        TONALX_SetManualClock(0);
        ::unsetenv("TONARIC_AUDIO_OUTPUT");
    }
    bool waitFor(const std::string& event) {
        return platform::RunLoop::main().runUntil([&] { return events->has(event); });
    }
    std::string dir, a, b;
    std::shared_ptr<TonalAudioEnginePlugin> engine;
    std::shared_ptr<Events> events;
};

TEST_F(Engine, StartsATrackThroughTheMixerAndReportsInOrder) {
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateRunning);
    engine->setDataSource(engine->createDataSourceForFileWithPath(a), "A");
    EXPECT_TRUE(engine->didInitTonalLib());
    ASSERT_NE(engine->mixer(), 0u);
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateBuffering);
    ASSERT_TRUE(waitFor("started A"));
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStatePlaying);
    EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "A");
    EXPECT_NEAR(engine->duration(), 2.0, 1e-3);
    EXPECT_EQ(engine->cachingProgress(), 1.0f);
    engine->queueDataSource(engine->createDataSourceForFileWithPath(b), "B");
    EXPECT_EQ(engine->pendingQueue(), std::vector<std::string>{"B"});
    TONAL_Handle firstMixer = engine->mixer();
    // a new track while one plays
    events->log.clear();
    engine->setDataSource(engine->createDataSourceForFileWithPath(b), "C");
    ASSERT_TRUE(waitFor("started C"));
    std::vector<std::string> expect = {"finished A 0", "cancelled B", "state 5", "state 3", "started C"};
    EXPECT_EQ(events->log, expect);
    EXPECT_NE(engine->mixer(), 0u);
    TONAL_ChannelInfo info;
    EXPECT_FALSE(TONAL_ChannelGetInfo(firstMixer, &info));  // each start has its own mixer
    EXPECT_EQ(engine->pendingQueueCount(), 0u);
}

TEST_F(Engine, SeekBeforeTheOpenIsReportedAndAppliedWhenItOpens) {
    engine->setDataSource(engine->createDataSourceForFileWithPath(a), "A");
    engine->seekToTime(1.5);
    EXPECT_EQ(engine->progress(), 1.5);
    ASSERT_TRUE(waitFor("started A"));
    double p = engine->progress();
    EXPECT_GE(p, 1.5);
    EXPECT_LT(p, 2.0);
    // a seek on the open track positions its stream
    engine->seekToTime(0.5);
    p = engine->position();
    EXPECT_GE(p, 0.5);
    EXPECT_LT(p, 1.5);
}

TEST_F(Engine, FailedOpenMapsTheErrorAndStopsWhenNothingIsQueued) {
    engine->setDataSource(engine->createDataSourceForFileWithPath(dir + "/missing.wav"), "X");
    ASSERT_TRUE(waitFor("error 5 X"));  // library error 2: the source is unavailable
    ASSERT_TRUE(waitFor("state 16"));
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateStopped);
    struct Case {
        int32_t code;
        AudioEngineError error;
    } cases[] = {{0, AudioEngineErrorNone},      {2, AudioEngineErrorSourceUnavailable},
                 {37, AudioEngineErrorSourceUnavailable}, {40, AudioEngineErrorSourceUnavailable},
                 {1, AudioEngineErrorOutput},    {14, AudioEngineErrorOutput},
                 {18, AudioEngineErrorOutput},   {6, AudioEngineErrorFormat},
                 {44, AudioEngineErrorFormat},   {7, AudioEngineErrorUnknown},
                 {-1, AudioEngineErrorUnknown},  {10000, AudioEngineErrorDownloadFailed},
                 {10001, AudioEngineErrorDownloadFinishedFailed}, {10002, AudioEngineErrorDownloadFinishedUnknown},
                 {10003, AudioEngineErrorDownloadCancelled}};
    for (const Case& c : cases) EXPECT_EQ(mapTonalErrorToAudioEngineError(c.code), c.error) << c.code;
    EXPECT_EQ(errorStringFromErrorCode(11), "Tonal_error 11");
    EXPECT_EQ(errorStringFromErrorCode(-1), "TONAL_ERROR_UNKNOWN");
    EXPECT_EQ(errorStringFromErrorCode(2), "TONAL_ERROR_FILEOPEN");
    EXPECT_EQ(stringFromAudioEngineState(7), "AudioEngineState=7");
}

TEST_F(Engine, PauseResumeAndStop) {
    engine->setDataSource(engine->createDataSourceForFileWithPath(a), "A");
    ASSERT_TRUE(waitFor("started A"));
    engine->queueDataSource(engine->createDataSourceForFileWithPath(b), "B");
    engine->pause();
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStatePaused);
    engine->resume();
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStatePlaying);
    events->log.clear();
    engine->stop();
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateStopped);
    EXPECT_EQ(engine->mixer(), 0u);
    EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "");
    EXPECT_EQ(events->log, (std::vector<std::string>{"finished A 0", "state 16"}));
    EXPECT_EQ(engine->pendingQueueCount(), 1u);  // kept until the next start
    // live streams: a file never is one
    EXPECT_FALSE(engine->createDataSourceForLiveStream("file://" + a)->isLiveStream());
    EXPECT_TRUE(engine->createDataSourceForLiveStream("http://127.0.0.1:1/radio")->isLiveStream());
}

}  // namespace

namespace {

std::vector<float> readFloatWav(const std::string& path, uint32_t& rate) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    if (bytes.size() < 58) return out;
    auto u16 = [&](size_t o) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[o]) | (static_cast<uint8_t>(bytes[o + 1]) << 8));
    };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    rate = u32(24);
    size_t data = 12;
    while (data + 8 <= bytes.size() && std::memcmp(&bytes[data], "data", 4) != 0) data += 8 + u32(data + 4);
    if (data + 8 > bytes.size()) return out;
    uint32_t len = std::min<uint32_t>(u32(data + 4), static_cast<uint32_t>(bytes.size() - data - 8));
    out.resize(len / 4);
    std::memcpy(out.data(), &bytes[data + 8], out.size() * 4);
    return out;
}

// What the library makes of a file on its own: its decode, through a tempo stream at 0 %,
// resampled by a mixer at 48 kHz.
std::vector<float> referenceMix(const std::string& path, uint32_t frames) {
    TONAL_Handle m = TONAL_Mixer_StreamCreate(48000, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE);
    TONAL_Handle s = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    TONAL_Handle t = TONAL_FX_TempoCreate(s, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    EXPECT_TRUE(TONAL_Mixer_StreamAddChannel(m, t, TONAL_STREAM_AUTOFREE));
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    uint32_t got = TONAL_ChannelGetData(m, out.data(), frames * 8);
    out.resize(got == 0xFFFFFFFFu ? 0 : got / 4);
    TONAL_StreamFree(m);
    return out;
}

}  // namespace

TEST_F(Engine, WavAndMp3PlayThroughTheMixerIntoTheWavSink) {
    const char* fixtures = std::getenv("TONARIC_FIXTURES");
    std::string mp3 = fixtures ? std::string(fixtures) + "/mpeg/gapless_44100.mp3" : "";
    if (mp3.empty() || !std::ifstream(mp3)) GTEST_SKIP() << "no MPEG fixtures";
    std::string wav48 = dir + "/w48.wav";
    writeWav(wav48, 24000, 48000);
    for (const std::string& file : {wav48, mp3}) {
        SCOPED_TRACE(file);
        engine.reset();
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
        std::string sink = dir + "/sink" + std::to_string(file.size()) + ".wav";
        ::setenv("TONARIC_AUDIO_OUTPUT", ("wav:" + sink).c_str(), 1);
        engine = TonalAudioEnginePlugin::create(false, 5, "Tonaric test");
        events = std::make_shared<Events>();
        engine->setDelegate(events);
        engine->setDataSource(engine->createDataSourceForFileWithPath(file), "T");
        ASSERT_TRUE(waitFor("started T"));
        const uint32_t frames = 19200;  // 0.4 s
        for (uint32_t done = 0; done < frames; done += 4800) {
            TONAL_ChannelUpdate(engine->mixer(), 200);
            TONALX_Render(4800, nullptr);
            TONALX_AdvanceClock(0.1);
        }
        std::vector<float> expect = referenceMix(file, frames);
        engine.reset();
        ASSERT_TRUE(TONAL_Free());
        uint32_t rate = 0;
        std::vector<float> got = readFloatWav(sink, rate);
        EXPECT_EQ(rate, 48000u);
        ASSERT_GE(got.size(), static_cast<size_t>(frames) * 2);
        ASSERT_EQ(expect.size(), static_cast<size_t>(frames) * 2);
        // past the first track's 5 ms ramp-in the capture is the library's own decode, up to
        // the engine mixer's 16-bit output and the resampler's phase, which depends a little on
        // how the output was cut into refills
        double worst = 0;
        size_t at = 0;
        for (size_t i = 2 * 240; i < expect.size(); ++i) {
            double d = std::fabs(double(got[i]) - expect[i]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        EXPECT_LT(worst, 5e-4) << "at sample " << at << ": " << got[at] << " vs " << expect[at];
        double energy = 0;
        for (size_t i = 2 * 240; i < expect.size(); ++i) energy += expect[i] * expect[i];
        EXPECT_GT(energy, 1.0);  // the comparison is over real sound
    }
}
