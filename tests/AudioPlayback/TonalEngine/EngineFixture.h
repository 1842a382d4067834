#pragma once
// What the engine tests share: a delegate that logs what it hears, WAV files written and read
// back, the library's own decode of a file for comparison, and a fixture that runs the engine
// with a manual clock and a manual output, optionally captured into the WAV sink.
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/tonal_testing.h"
#include "platform/foundation/RunLoop.h"
#include "support/lib/HandRenderedAudio.h"
#include "support/lib/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace engine_test {

using namespace tonal_engine;

struct Events : AudioEnginePluginDelegate {
    std::vector<std::string> log;
    bool withReason = false;  // "finished A 0" instead of "finished A"
    void didFinishPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& id, int32_t reason, double,
                                     double) override {
        log.push_back("finished " + id + (withReason ? " " + std::to_string(reason) : std::string()));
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
    size_t count(const std::string& what) const { return static_cast<size_t>(std::count(log.begin(), log.end(), what)); }
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& l : log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

using SampleFn = std::function<int16_t(uint32_t frame, int channel)>;

// The bytes of a stereo 16-bit WAV file whose sample(frame, channel) gives each value.
inline std::string wavBytes(uint32_t frames, uint32_t rate, const SampleFn& sample) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * 2);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) samples[2 * static_cast<size_t>(i) + c] = sample(i, c);
    return testsupport::pcm16Wav(samples, 2, rate);
}

// Writes that file; returns its samples as floats.
inline std::vector<float> writeWav(const std::string& path, uint32_t frames, uint32_t rate, const SampleFn& sample) {
    std::string bytes = wavBytes(frames, rate, sample);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &bytes[44 + 2 * i], 2);
        out[i] = v / 32768.0f;
    }
    return out;
}

inline SampleFn tone(double step, double amplitude, double phase = 0) {
    return [=](uint32_t i, int c) {
        return static_cast<int16_t>(std::lround(amplitude * std::sin(phase + i * step + c * 0.5)));
    };
}

inline SampleFn level(int16_t v) {
    return [v](uint32_t, int) { return v; };
}

// The float samples of a WAV file the sink wrote (32-bit float), and its rate.
inline std::vector<float> readFloatWav(const std::string& path, uint32_t& rate) {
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

// What the library makes of one file on its own: its decode through a tempo stream at 0 %,
// mixed at the given rate (with no ramp-in unless asked); at most maxFrames frames (0: all of it,
// else read in one piece, as the resampler's phase depends a little on how the reads are cut).
inline std::vector<float> referenceMix(const std::string& path, uint32_t rate, uint32_t maxFrames = 0,
                                       bool rampIn = false) {
    TONAL_Handle m = TONAL_Mixer_StreamCreate(rate, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE | TONAL_MIXER_END);
    TONAL_Handle s = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    TONAL_Handle t = TONAL_FX_TempoCreate(s, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    EXPECT_TRUE(TONAL_Mixer_StreamAddChannel(
        m, t, static_cast<uint32_t>(TONAL_STREAM_AUTOFREE) | (rampIn ? 0u : uint32_t(TONAL_MIXER_CHAN_NORAMPIN))));
    std::vector<float> out;
    std::vector<float> block(maxFrames ? 2 * static_cast<size_t>(maxFrames) : 8192);
    for (;;) {
        size_t want = block.size();
        if (maxFrames) want = std::min(want, 2 * static_cast<size_t>(maxFrames) - out.size());
        if (want == 0) break;
        uint32_t got = TONAL_ChannelGetData(m, block.data(), static_cast<uint32_t>(want * 4));
        if (got == 0xFFFFFFFFu || got == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + got / 4);
    }
    TONAL_StreamFree(m);
    return out;
}

// The number of frames up to the last one that is not silent.
inline size_t lastSound(const std::vector<float>& s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == 0.0f) --n;
    return (n + 1) / 2;
}

// Root mean square of frames [from, to) of the interleaved samples.
inline double rms(const std::vector<float>& s, size_t from, size_t to) {
    double e = 0;
    size_t n = 0;
    for (size_t i = 2 * from; i < 2 * to && i < s.size(); ++i, ++n) e += double(s[i]) * s[i];
    return n ? std::sqrt(e / double(n)) : 0.0;
}

// The engine with the library's clock and output driven by the test. makeEngine(rate) captures
// the output into the WAV sink at that rate; makeEngine(0) plays into the null output.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::beginHandRenderedAudio();
        const char* home = std::getenv("TONARIC_HOME");
        dir = home ? home : "/tmp";
        sink = dir + "/sink.wav";
    }
    void makeEngine(uint32_t rate) {
        if (engine) freeEngine();
        rendered = 0;
        if (rate)
            ::setenv("TONARIC_AUDIO_OUTPUT", testsupport::wavSinkOutput(sink, rate).c_str(), 1);
        else
            ::setenv("TONARIC_AUDIO_OUTPUT", "null", 1);
        engine = TonalAudioEnginePlugin::create(false, 5, "Tonaric test");
        if (rate) engine->setPreferredSampleRate(rate);
        events = std::make_shared<Events>();
        engine->setDelegate(events);
    }
    void freeEngine() {
        engine.reset();
        platform::RunLoop::main().runUntilIdle();
        while (TONAL_Free()) {
        }
    }
    void TearDown() override {
        engine.reset();
        testsupport::endHandRenderedAudio();
    }
    bool waitFor(const std::string& event) {
        return platform::RunLoop::main().runUntil([&] { return events->has(event); });
    }
    // Starts the first file and queues the others, waiting until every one is open.
    void start(const std::vector<std::string>& files) {
        for (size_t i = 0; i < files.size(); ++i) {
            auto s = engine->createDataSourceForFileWithPath(files[i]);
            std::string id(1, static_cast<char>('A' + i));
            if (i == 0) engine->setDataSource(s, id);
            else engine->queueDataSource(s, id);
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return s->hStream() != 0; }));
        }
        ASSERT_TRUE(waitFor("started A"));
    }
    // Renders the output in small passes, letting the main queue run between them, as the
    // device would (unless the main thread is to be held up meanwhile). Each pass first fills
    // the mixer's buffer by refillMs (0: the library's default amount).
    void render(uint32_t frames, uint32_t rate, uint32_t pass = 1024, bool letTheMainQueueRun = true,
                uint32_t refillMs = 0) {
        for (uint32_t done = 0; done < frames; done += pass) {
            if (engine->mixer()) TONAL_ChannelUpdate(engine->mixer(), refillMs);
            TONALX_Render(pass, nullptr);
            rendered += pass;
            TONALX_AdvanceClock(double(pass) / rate);
            if (letTheMainQueueRun) platform::RunLoop::main().runUntilIdle();
        }
    }
    // Renders until the engine stops (or at most maxFrames), then one more second for what
    // the mixer had buffered.
    void renderToStop(uint32_t rate, uint64_t maxFrames, uint32_t pass = 512) {
        while (!events->has("state 16") && rendered < maxFrames) render(pass, rate, pass);
        render(rate, rate);
    }
    // Frees the engine and the output and returns what the sink captured.
    std::vector<float> capture(uint32_t expectRate) {
        engine.reset();
        platform::RunLoop::main().runUntilIdle();
        EXPECT_TRUE(TONAL_Free());
        uint32_t rate = 0;
        auto got = readFloatWav(sink, rate);
        EXPECT_EQ(rate, expectRate);
        return got;
    }
    std::string dir, sink;
    uint64_t rendered = 0;
    std::shared_ptr<TonalAudioEnginePlugin> engine;
    std::shared_ptr<Events> events;
};

}  // namespace engine_test
