// Network streams that stall, break off or end: what the engine reopens, checked against servers
// on the loopback interface and on what the WAV sink captured.
#include "EngineFixture.h"
#include "IcyServer.h"

#include "Logging/Log.h"
#include "platform/audio/Session.h"
#include "platform/foundation/Clock.h"
#include "support/lib/FakeHttpServer.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace engine_test;

class StreamRecovery : public EngineFixture {
protected:
    static constexpr uint32_t rate = 8000;
    // frames of the test tone; the value of each frame tells where in the track it lies
    static SampleFn ramp() {
        return [](uint32_t i, int c) { return static_cast<int16_t>(std::lround(9000 * std::sin(i * 0.01 + c))); };
    }
    // Renders until the condition holds or the frame budget is used up.
    bool renderUntil(const std::function<bool()>& done, uint64_t maxFrames) {
        const uint64_t until = rendered + maxFrames;
        while (!done() && rendered < until) render(256, rate, 256);
        return done();
    }
};

// Where a stretch of the capture starts in the track: the frame of the reference that matches
// the captured frames from `at` on (searched over the whole reference), with its worst error.
std::pair<size_t, double> locate(const std::vector<float>& got, size_t at, const std::vector<float>& ref, size_t frames) {
    size_t best = 0;
    double bestErr = 1e9;
    for (size_t f = 0; f + frames <= ref.size() / 2; ++f) {
        double worst = 0;
        for (size_t i = 0; i < 2 * frames && worst < bestErr; ++i)
            worst = std::max(worst, std::fabs(double(got[2 * at + i]) - ref[2 * f + i]));
        if (worst < bestErr) bestErr = worst, best = f;
    }
    return {best, bestErr};
}

// Whether a network stream's reader waits for data that has not come: the share of the
// re-buffering still missing, which is 0 while data flows.
bool rebuffering(TONAL_Handle decoder) {
    const uint64_t missing = TONAL_StreamGetFilePosition(decoder, 9);
    return missing != ~0ull && missing > 0;
}

// Fills a mixer on a thread of its own, one fill each time the test asks for one. A fill can be
// held by a network read for as long as the station sends nothing; the test then goes on without
// it, as an output device would.
class MixerFeeder {
public:
    explicit MixerFeeder(TONAL_Handle mixer) : mixer_(mixer), thread_([this] { run(); }) {}
    ~MixerFeeder() {
        {
            std::lock_guard lk(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    // Asks for one more fill and waits until it is done, or until stalled() says the fill is
    // held by a read that waits for data. False when neither comes about (the test is stuck).
    bool fill(const std::function<bool()>& stalled) {
        std::unique_lock lk(m_);
        const uint64_t ticket = ++requested_;
        cv_.notify_all();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!cv_.wait_for(lk, std::chrono::milliseconds(1), [&] { return done_ >= ticket; })) {
            lk.unlock();
            const bool held = stalled();
            lk.lock();
            if (held) return true;
            if (std::chrono::steady_clock::now() > giveUp) return false;
        }
        return true;
    }

private:
    void run() {
        std::unique_lock lk(m_);
        for (;;) {
            cv_.wait(lk, [&] { return stop_ || requested_ > done_; });
            if (stop_) return;
            const uint64_t ticket = requested_;
            lk.unlock();
            TONAL_ChannelUpdate(mixer_, 0);
            lk.lock();
            done_ = ticket;
            cv_.notify_all();
        }
    }
    const TONAL_Handle mixer_;
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t requested_ = 0, done_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// The library's reads of a download never wait for data: a stream that has not received its
// first bytes yet plays silence. These tests render far faster than real time, so each stream
// is opened only once its buffer is filled (or its short answer is in), as it would be by the
// time a listener hears it.
void waitForEachStreamsBuffer() { TONAL_SetConfig(TONAL_CONFIG_NetWaitPrebuffer, 1); }

TEST_F(StreamRecovery, AFiniteStreamThatBrokeOffGoesOnWhereItBrokeOff) {
    makeEngine(rate);
    waitForEachStreamsBuffer();
    const uint32_t frames = 2 * rate;
    const std::string body = wavBytes(frames, rate, ramp());
    const std::vector<float> ref = writeWav(dir + "/ref.wav", frames, rate, ramp());
    testsupport::FakeHttpServer server;
    std::atomic<int> requests{0};
    server.setHandler([&](const testsupport::FakeRequest&) {
        auto reply = testsupport::FakeReply::text(200, body, "audio/wav");
        if (requests.fetch_add(1) == 0) reply.dropAfterBodyBytes = 44 + 4 * rate;  // the first second only
        return reply;
    });
    auto s = engine->createDataSourceForUrl(server.baseUrl() + "song.wav");
    EXPECT_FALSE(s->isLiveStream());
    engine->setDataSource(s, "A");
    ASSERT_TRUE(waitFor("started A"));
    EXPECT_TRUE(engine->shouldRecoverOnStreamClose());
    ASSERT_TRUE(renderUntil([&] { return events->count("started A") == 2; }, 4 * rate));
    EXPECT_EQ(requests.load(), 2);
    EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "A");
    renderToStop(rate, 8 * rate, 256);
    EXPECT_EQ(requests.load(), 2) << "a stream that reached its end is not opened again";
    EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started A"}));
    auto got = capture(rate);
    // the first second, then, after the silence of the reopening, the second one, not the
    // track from its start again
    size_t sound = 0;
    for (size_t f = 0; f < got.size() / 2; ++f)
        if (got[2 * f] != 0.0f || got[2 * f + 1] != 0.0f) ++sound;
    EXPECT_NEAR(double(sound), double(frames), rate / 20.0);
    size_t resumed = rate;
    while (resumed < got.size() / 2 && (got[2 * resumed] != 0.0f || got[2 * resumed + 1] != 0.0f)) ++resumed;
    while (resumed < got.size() / 2 && got[2 * resumed] == 0.0f && got[2 * resumed + 1] == 0.0f) ++resumed;
    ASSERT_LT(resumed + rate / 2, got.size() / 2);
    auto [from, err] = locate(got, resumed + 100, ref, 400);  // past the ramp-in
    EXPECT_NEAR(double(from), rate + 100.0, 2.0);
    EXPECT_LT(err, 1e-3);
}

TEST_F(StreamRecovery, AFiniteStreamThatReachedItsEndHandsOverAndNeverRepeats) {
    makeEngine(rate);
    waitForEachStreamsBuffer();
    const std::string body = wavBytes(rate / 2, rate, ramp());
    writeWav(dir + "/b.wav", rate / 2, rate, tone(0.03, 9000));
    testsupport::FakeHttpServer server;
    server.setHandler([&](const testsupport::FakeRequest&) { return testsupport::FakeReply::text(200, body, "audio/wav"); });
    engine->setDataSource(engine->createDataSourceForUrl(server.baseUrl() + "song.wav"), "A");
    engine->queueDataSource(engine->createDataSourceForFileWithPath(dir + "/b.wav"), "B");
    ASSERT_TRUE(waitFor("started A"));
    renderToStop(rate, 6 * rate, 256);
    EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started B"}));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateStopped);
}

TEST_F(StreamRecovery, AStationIsReopenedWheneverItEnds) {
    makeEngine(rate);
    waitForEachStreamsBuffer();
    IcyServer station([&](size_t) { return IcyServer::Answer{wavBytes(rate / 4, rate, ramp()), false}; });
    auto s = engine->createDataSourceForLiveStream(station.url());
    ASSERT_TRUE(s->isLiveStream());
    engine->setDataSource(s, "R");
    ASSERT_TRUE(waitFor("started R"));
    EXPECT_FALSE(engine->canChangePlaybackRate());
    ASSERT_TRUE(renderUntil([&] { return events->count("started R") >= 4; }, 8 * rate));
    EXPECT_GE(station.connections(), 4u);
    render(rate, rate, 256);
    EXPECT_FALSE(events->has("finished R")) << "a station is never handed over";
    EXPECT_FALSE(events->has("state 16"));
    engine->stop();
    auto got = capture(rate);
    // a second and a quarter of sound: the connections' quarter seconds follow each other
    size_t sound = 0;
    for (size_t f = 0; f < got.size() / 2; ++f)
        if (got[2 * f] != 0.0f || got[2 * f + 1] != 0.0f) ++sound;
    EXPECT_GE(double(sound), rendered - 0.1 * rate);
}

TEST_F(StreamRecovery, AStalledStationIsReopenedEveryThreeSecondsUntilItPlays) {
    platform::ScopedVirtualClock clock;
    makeEngine(rate);
    // the first three connections send five seconds (more than the library waits for before it
    // plays) and then nothing; the fourth sends eight seconds
    const uint64_t heldBytes = 44 + 4 * 5 * rate;
    IcyServer station([&](size_t n) {
        if (n < 3) return IcyServer::Answer{wavBytes(8 * rate, rate, ramp()).substr(0, heldBytes), true};
        return IcyServer::Answer{wavBytes(8 * rate, rate, ramp()), false};
    });
    engine->setDataSource(engine->createDataSourceForLiveStream(station.url()), "R");
    ASSERT_TRUE(waitFor("started R"));
    // A stalled network read blocks the thread that fills the mixer until data comes or the
    // stream is closed, as the library's update thread would be blocked: the mixer is filled
    // on a thread of its own here, one fill per output pass, and the output plays only what the
    // mixer was given. Only a fill held by a station that sends nothing lets the output run dry.
    MixerFeeder feeder(engine->mixer());
    // a fill still held when the test ends is let go by closing the stream before the feeder
    struct StopFirst {
        std::shared_ptr<TonalAudioEnginePlugin> engine;
        ~StopFirst() { engine->stop(); }
    } stopFirst{engine};
    // The fill waits on a station that sent all it will send: a reopened one that is still
    // buffering what the station did send is waited for.
    auto waitingForData = [&] {
        auto current = engine->currentDataSource();
        TONAL_Handle decoder = current ? TONAL_FX_TempoGetSource(current->hStream()) : 0;
        return decoder && rebuffering(decoder) && TONAL_StreamGetFilePosition(decoder, 1) >= heldBytes;
    };
    // Once the station sends its whole answer, each pass waits (in real time) until the bytes
    // it plays are in or the answer has ended, as an output that plays in real time would: a
    // loopback slowed by a loaded machine is not a stall.
    bool paced = false;
    auto bytesAhead = [&] {
        auto current = engine->currentDataSource();
        TONAL_Handle decoder = current ? TONAL_FX_TempoGetSource(current->hStream()) : 0;
        return decoder && (TONAL_StreamGetFilePosition(decoder, 4) == 0 ||
                           TONAL_StreamGetFilePosition(decoder, 5) >= 4 * rate / 2);
    };
    auto play = [&](uint32_t frames) {
        for (uint32_t done = 0; done < frames; done += 256) {
            if (paced) {
                ASSERT_TRUE(platform::RunLoop::main().runUntil(bytesAhead));
            }
            ASSERT_TRUE(feeder.fill(waitingForData));
            TONALX_Render(256, nullptr);
            rendered += 256;
            TONALX_AdvanceClock(256.0 / rate);
            platform::RunLoop::main().runUntilIdle();
            engine->progress();  // the player polls it
        }
    };
    auto renderUntil = [&](const std::function<bool()>& done, uint64_t maxFrames) {
        const uint64_t until = rendered + maxFrames;
        while (!done() && rendered < until && !::testing::Test::HasFatalFailure()) play(256);
        return done();
    };
    auto render = [&](uint32_t frames, uint32_t, uint32_t) { play(frames); };
    ASSERT_TRUE(renderUntil([&] { return engine->audioEngineState() == AudioEngineStateBuffering; }, 7 * rate));
    EXPECT_TRUE(engine->isStallRecoveryTimerRunning());
    EXPECT_EQ(station.connections(), 1u);
    for (size_t expect = 2; expect <= 3; ++expect) {
        clock.advance(platform::seconds(2.9));
        EXPECT_EQ(station.connections(), expect - 1);
        clock.advance(platform::seconds(0.1));
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return station.connections() == expect; }));
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return events->count("started R") == expect; }));
        ASSERT_TRUE(renderUntil([&] { return engine->audioEngineState() == AudioEngineStateBuffering; }, 7 * rate));
    }
    clock.advance(platform::seconds(3.0));
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return events->count("started R") == 4; }));
    paced = true;
    ASSERT_TRUE(renderUntil([&] { return engine->audioEngineState() == AudioEngineStatePlaying; }, rate));
    render(rate / 4, rate, 256);
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStatePlaying);
    EXPECT_FALSE(engine->isStallRecoveryTimerRunning()) << "the timer stops once the station plays";
    clock.advance(platform::seconds(6.0));
    EXPECT_EQ(station.connections(), 4u);
}

TEST_F(StreamRecovery, OnlyAPauseLongerThanTheRadioBufferReopensTheStation) {
    platform::ScopedVirtualClock clock;
    makeEngine(rate);
    engine->setNetRadioBuffer(5);
    waitForEachStreamsBuffer();
    IcyServer station([&](size_t) { return IcyServer::Answer{wavBytes(8 * rate, rate, ramp()), true}; });
    engine->setDataSource(engine->createDataSourceForLiveStream(station.url()), "R");
    ASSERT_TRUE(waitFor("started R"));
    render(rate / 2, rate, 256);
    struct Case {
        double pause;
        size_t connectionsAfter;
    } cases[] = {{2.0, 1}, {4.9, 1}, {6.0, 2}, {5.0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pause);
        engine->pause();
        ASSERT_EQ(engine->audioEngineState(), AudioEngineStatePaused);
        clock.advance(platform::seconds(c.pause));
        engine->resume();
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return station.connections() >= c.connectionsAfter; }));
        platform::RunLoop::main().runUntilIdle();
        EXPECT_EQ(station.connections(), c.connectionsAfter);
        ASSERT_TRUE(renderUntil([&] { return engine->audioEngineState() == AudioEngineStatePlaying; }, rate));
    }
    EXPECT_EQ(events->count("started R"), 3u);
}

// What the engine tells the log: the library and its add-ons as set up, the device's start, and
// each step of a recovery; and the preferred rate it asks the audio session for.
TEST_F(StreamRecovery, TheSetUpAndARecoveryAreLoggedAndThePreferredRateGoesToTheSession) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(dir) / "engine-logs";
    tonaric::LogSettings settings;
    settings.folder = folder;
    tonaric::zzInitLogging(settings);
    platform::ScopedVirtualClock clock;
    makeEngine(rate);
    EXPECT_EQ(platform::audio::Session::shared().state().preferredRate, double(rate));
    engine->setNetRadioBuffer(1);
    IcyServer station([&](size_t) { return IcyServer::Answer{wavBytes(8 * rate, rate, ramp()), true}; });
    engine->setDataSource(engine->createDataSourceForLiveStream(station.url()), "R");
    ASSERT_TRUE(waitFor("started R"));
    render(rate / 2, rate, 256);
    EXPECT_EQ(engine->outputSampleRate(), rate) << "the device runs at the rate it was opened with";
    engine->pause();
    clock.advance(platform::seconds(2));
    engine->resume();  // a pause longer than the radio buffer reopens the station
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return events->count("started R") == 2; }));
    tonaric::zzFlushLog();
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    tonaric::zzShutdownLogging();
    for (const char* line : {"TONAL v", "TONALfx v", "TONALflac v", "TONALopus v", "TONALwv v", "TONALdsd v", "TONALape v",
                             "TONALmpc v", "TONALhls v", "TONALwebm v", "TONAL_Init returned",
                             "TONAL_ChannelIsActive() = TONAL_ACTIVE_PLAYING",
                             "TONAL_ChannelIsActive() = TONAL_ACTIVE_PAUSED/TONAL_ACTIVE_PAUSED_DEVICE",
                             "[RECOV] beginStreamRecoveryForCurrentDataSource: (null)"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

}  // namespace
