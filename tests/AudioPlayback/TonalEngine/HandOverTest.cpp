// Passing from one track to the next through the engine's mixer: the gapless join at the mixer's
// end and the crossfade, checked on what the WAV sink captured.
#include "AudioPlayback/TonalEngine/TonalAudioEnginePlugin.h"

#include "AudioLibrary/fx/tonal_fx.h"
#include "AudioLibrary/mixer/tonal_mix.h"
#include "AudioLibrary/tonal_testing.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <atomic>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace tonal_engine;

struct Events : AudioEnginePluginDelegate {
    std::vector<std::string> log;
    std::function<double()> clock;  // frames rendered so far, logged with each start and finish
    void didFinishPlayingQueueItemId(TonalAudioEnginePlugin&, const std::string& id, int32_t, double, double) override {
        log.push_back("finished " + id);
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
    bool has(const std::string& what) const { return std::find(log.begin(), log.end(), what) != log.end(); }
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (auto& l : log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

void put16(std::ofstream& f, uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); }
void put32(std::ofstream& f, uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); }

// A stereo 16-bit WAV file; sample(frame, channel) gives the value. Returns the samples as floats.
std::vector<float> writeWav(const std::string& path, uint32_t frames, uint32_t rate,
                            const std::function<int16_t(uint32_t, int)>& sample) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
    std::vector<float> asFloat(s.size());
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            s[2 * i + c] = sample(i, c);
            asFloat[2 * i + c] = s[2 * i + c] / 32768.0f;
        }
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
    return asFloat;
}

std::function<int16_t(uint32_t, int)> tone(double step, double amplitude, double phase = 0) {
    return [=](uint32_t i, int c) {
        return static_cast<int16_t>(std::lround(amplitude * std::sin(phase + i * step + c * 0.5)));
    };
}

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

// What the library makes of one file on its own: its decode through a tempo stream at 0 %,
// mixed at the given rate.
std::vector<float> referenceMix(const std::string& path, uint32_t rate) {
    TONAL_Handle m = TONAL_Mixer_StreamCreate(rate, 2, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE | TONAL_MIXER_END);
    TONAL_Handle s = TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE | TONAL_SAMPLE_FLOAT);
    TONAL_Handle t = TONAL_FX_TempoCreate(s, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    EXPECT_TRUE(TONAL_Mixer_StreamAddChannel(m, t, static_cast<uint32_t>(TONAL_STREAM_AUTOFREE) | TONAL_MIXER_CHAN_NORAMPIN));
    std::vector<float> out;
    std::vector<float> block(8192);
    for (;;) {
        uint32_t got = TONAL_ChannelGetData(m, block.data(), static_cast<uint32_t>(block.size() * 4));
        if (got == 0xFFFFFFFFu || got == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + got / 4);
    }
    TONAL_StreamFree(m);
    return out;
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        TONALX_SetManualClock(1);
        TONALX_SetManualRender(1);
        TONAL_SetConfig(TONAL_CONFIG_UpdatePeriodMs, 0);
        const char* home = std::getenv("TONARIC_HOME");
        dir = home ? home : "/tmp";
        sink = dir + "/sink.wav";
    }
    // The engine, its output captured at the given rate, the mixer running at the same rate.
    void makeEngine(uint32_t rate) {
        ::setenv("TONARIC_AUDIO_OUTPUT", ("wav:" + sink + "?rate=" + std::to_string(rate)).c_str(), 1);
        engine = TonalAudioEnginePlugin::create(false, 5, "Tonaric test");
        engine->setPreferredSampleRate(rate);
        events = std::make_shared<Events>();
        engine->setDelegate(events);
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
    // Starts first and queues the others, waiting until every one is open.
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
    // device would.
    void render(uint32_t frames, uint32_t rate, uint32_t pass = 1024) {
        for (uint32_t done = 0; done < frames; done += pass) {
            if (engine->mixer()) TONAL_ChannelUpdate(engine->mixer(), 0);
            TONALX_Render(pass, nullptr);
            rendered += pass;
            TONALX_AdvanceClock(double(pass) / rate);
            platform::RunLoop::main().runUntilIdle();
        }
    }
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

size_t lastSound(const std::vector<float>& s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == 0.0f) --n;
    return (n + 1) / 2;  // frames
}

TEST_F(HandOver, TwoFilesAtTheMixersRateJoinSampleExactly) {
    makeEngine(44100);
    const uint32_t fa = 13000, fb = 9001;
    writeWav(dir + "/a.wav", fa, 44100, tone(0.013, 9000));
    writeWav(dir + "/b.wav", fb, 44100, tone(0.021, 7000));
    start({dir + "/a.wav", dir + "/b.wav"});
    auto a = referenceMix(dir + "/a.wav", 44100);
    auto b = referenceMix(dir + "/b.wav", 44100);
    ASSERT_EQ(a.size(), 2u * fa);
    ASSERT_EQ(b.size(), 2u * fb);
    render(fa + fb + 8192, 44100);
    ASSERT_TRUE(waitFor("state 16"));
    EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started B"}));
    EXPECT_EQ(events->only("finished"), (std::vector<std::string>{"finished A", "finished B"}));
    auto got = capture(44100);
    std::vector<float> expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    ASSERT_GE(got.size(), expect.size());
    const size_t rampIn = 2 * 221;  // 5 ms at 44.1 kHz
    double worst = 0;
    size_t at = 0;
    for (size_t i = rampIn; i < expect.size(); ++i) {
        double d = std::fabs(double(got[i]) - expect[i]);
        if (d > worst) worst = d, at = i;
    }
    // the engine's mixer writes 16 bits: half a step of rounding
    EXPECT_LT(worst, 0.6 / 32768) << "at frame " << at / 2 << ": " << got[at] << " vs " << expect[at];
    EXPECT_EQ(lastSound(got), fa + fb);
}

TEST_F(HandOver, ResampledJoinHasNoGapAndNoJump) {
    makeEngine(48000);
    const uint32_t fa = 22050, fb = 12000;  // 0.5 s at 44.1 kHz, 0.25 s at 48 kHz
    // B carries on A's tone where A stops, so the joined output is one smooth sine; at the join
    // it stands near its peak, where a gap of even one frame is a large step
    const double w = 0.02;
    writeWav(dir + "/a.wav", fa, 44100, tone(w, 9000));
    writeWav(dir + "/b.wav", fb, 48000, tone(w * 44100 / 48000, 9000, fa * w));
    start({dir + "/a.wav", dir + "/b.wav"});
    render(24000 + fb + 8192, 48000);
    ASSERT_TRUE(waitFor("state 16"));
    EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started B"}));
    auto got = capture(48000);
    const size_t total = 24000 + fb;
    ASSERT_GE(got.size(), 2 * total);
    EXPECT_NEAR(double(lastSound(got)), double(total), 1.0);
    double worstStep = 0;
    size_t at = 0;
    for (size_t f = 300; f + 1 < total - 300; ++f)
        for (int c = 0; c < 2; ++c) {
            double d = std::fabs(double(got[2 * (f + 1) + c]) - got[2 * f + c]);
            if (d > worstStep) worstStep = d, at = f;
        }
    // the tone's own largest step is 9000/32768 * w * 44100/48000, about 0.005
    EXPECT_LT(worstStep, 0.008) << "at frame " << at;
    EXPECT_GT(std::fabs(got[2 * 24000]), 0.2);  // the join really is near the peak
}

}  // namespace

namespace {

// Steady levels make the envelopes readable straight off the capture: A at 0.5, B at 0.25.
TEST_F(HandOver, CrossfadeStartsBeforeTheEndWithLinearEnvelopes) {
    const uint32_t rate = 8000;
    struct Case {
        const char* name;
        bool fadeOut;
        double secondsB;
        bool crossfades;
    } cases[] = {
        {"fade out and in", true, 10, true},
        {"fade in only", false, 10, true},
        {"next track only twice the crossfade: gapless", true, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (engine) {
            engine.reset();
            platform::RunLoop::main().runUntilIdle();
            while (TONAL_Free()) {
            }
        }
        rendered = 0;
        makeEngine(rate);
        engine->setCrossFade(true);
        engine->setCrossFadeDuration(2.0);
        engine->setCrossfadeFadeOutCurrentTrack(c.fadeOut);
        const uint32_t fa = 10 * rate, fb = static_cast<uint32_t>(c.secondsB * rate);
        writeWav(dir + "/a.wav", fa, rate, [](uint32_t, int) { return int16_t(16384); });
        writeWav(dir + "/b.wav", fb, rate, [](uint32_t, int) { return int16_t(8192); });
        events->clock = [&] { return double(rendered) / rate; };
        std::vector<std::pair<std::string, double>> heard;
        start({dir + "/a.wav", dir + "/b.wav"});
        while (!events->has("state 16") && rendered < uint64_t(fa + fb + 2 * rate)) {
            size_t before = events->log.size();
            render(1024, rate);
            for (size_t i = before; i < events->log.size(); ++i) heard.emplace_back(events->log[i], double(rendered) / rate);
        }
        ASSERT_TRUE(events->has("state 16"));
        render(rate, rate);  // what the mixer had buffered when it ran out
        // the hand-over is heard when the crossfade starts (ahead of the output by the mixer's
        // buffer), not when the old track ends
        double startB = -1, finishA = -1;
        for (auto& [what, when] : heard) {
            if (what == "started B") startB = when;
            if (what == "finished A") finishA = when;
        }
        const double changeAt = c.crossfades ? 8.0 : 10.0;
        EXPECT_GT(startB, changeAt - 1.0);
        EXPECT_LE(startB, changeAt + 0.2);
        EXPECT_EQ(finishA, startB);
        auto got = capture(rate);
        // the next track joins the mix in the fill that reaches the crossfade point; where it
        // joined shows at its sharp end, and must lie within a fill of the crossfade point
        const size_t d = 2 * rate;
        auto model = [&](size_t x, size_t f) {
            double a = f < fa ? 0.5 : 0.0;
            double b = 0;
            if (f >= x && f < x + fb) b = 0.25 * (c.crossfades ? std::min(1.0, double(f - x) / d) : 1.0);
            if (c.crossfades && c.fadeOut && f >= x) a *= std::max(0.0, 1.0 - double(f - x) / d);
            return a + b;
        };
        const size_t nominal = static_cast<size_t>(changeAt * rate);
        ASSERT_GE(got.size(), 2 * (nominal + fb + 1024));
        const size_t x = lastSound(got) - fb;
        if (!c.crossfades) {
            EXPECT_EQ(x, nominal);  // gapless: B's first frame follows A's last
        }
        EXPECT_LE(std::abs(double(x) - double(nominal)), rate / 16.0) << "joined at frame " << x;
        auto expect = [&](size_t f) { return model(x, f); };
        const size_t total = x + fb;
        double worst = 0;
        size_t at = 0;
        for (size_t f = 100; f < total + rate / 2 && 2 * f + 1 < got.size(); ++f) {
            double e = std::fabs(got[2 * f] - expect(f)) + std::fabs(got[2 * f + 1] - expect(f));
            if (e > worst) worst = e, at = f;
        }
        EXPECT_LT(worst, 2e-3) << "at frame " << at << ": " << got[2 * at] << " vs " << expect(at);
    }
}

}  // namespace

namespace {

TEST_F(HandOver, RateShortensPlaybackAndMuteIsTheGlobalStreamVolume) {
    const uint32_t rate = 8000;
    makeEngine(rate);
    engine->setPlaybackRate(1.005f);  // too small a change
    EXPECT_EQ(engine->playbackRate(), 1.0f);
    engine->setPlaybackRate(1.25f);
    EXPECT_EQ(engine->effectivePlaybackRate(), 0.0f);  // nothing plays yet
    const uint32_t frames = 2 * rate;
    writeWav(dir + "/a.wav", frames, rate, tone(0.05, 9000));
    start({dir + "/a.wav"});
    EXPECT_EQ(engine->effectivePlaybackRate(), 1.25f);
    EXPECT_TRUE(engine->canChangePlaybackRate());
    EXPECT_EQ(engine->mixerSampleRate(), rate);
    EXPECT_FALSE(engine->muted());
    while (!events->has("state 16") && rendered < 3 * rate) render(512, rate);
    render(rate, rate);
    // muting is the library's global stream volume
    engine->setMuted(true);
    EXPECT_TRUE(engine->muted());
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_GlobalStreamVolume), 0u);
    engine->setMuted(false);
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_GlobalStreamVolume), 10000u);
    auto got = capture(rate);
    EXPECT_NEAR(double(lastSound(got)), frames / 1.25, frames * 0.01);
}

}  // namespace

namespace {

// A file source whose opening waits until the test lets it finish.
class GatedSource : public TonalDataSource {
public:
    explicit GatedSource(std::string path) : TonalDataSource(std::move(path)) {}
    void release() {
        if (!released_.exchange(true)) gate_.set_value();
    }

private:
    std::promise<void> gate_;
    std::shared_future<void> opened{gate_.get_future().share()};
    std::atomic<bool> released_{false};

protected:
    TONAL_Handle createDecoderStream(int32_t& error) override {
        opened.wait();
        return TonalDataSource::createDecoderStream(error);
    }
};

TEST_F(HandOver, NextSourceStillOpeningAtTheEndIsReportedStartedOnce) {
    const uint32_t rate = 8000;
    makeEngine(rate);
    writeWav(dir + "/a.wav", rate / 4, rate, tone(0.05, 9000));
    writeWav(dir + "/b.wav", rate / 2, rate, tone(0.03, 9000));
    auto a = engine->createDataSourceForFileWithPath(dir + "/a.wav");
    auto b = std::make_shared<GatedSource>(dir + "/b.wav");
    struct Release {
        GatedSource& s;
        ~Release() { s.release(); }  // a failed check never leaves the opening thread waiting
    } release{*b};
    engine->setDataSource(a, "A");
    engine->queueDataSource(b, "B");
    ASSERT_TRUE(waitFor("started A"));
    while (!events->has("started B") && rendered < 2 * rate) render(512, rate);
    ASSERT_TRUE(events->has("started B"));  // the hand-over moved on while B was opening
    EXPECT_EQ(b->hStream(), 0u);
    EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "B");
    b->release();
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return b->hStream() != 0; }));
    platform::RunLoop::main().runUntilIdle();
    while (!events->has("state 16") && rendered < 4 * rate) render(512, rate);
    EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started B"}));
    EXPECT_TRUE(events->has("finished B"));
}

}  // namespace
