// Passing from one track to the next through the engine's mixer: the gapless join at the mixer's
// end and the crossfade, checked on what the WAV sink captured.
#include "EngineFixture.h"

#include "platform/foundation/DispatchQueue.h"


namespace {

using namespace engine_test;

using HandOver = EngineFixture;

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

// An album of 1 s tracks at 44.1 kHz through a 48 kHz mixer: one tone runs on from track to
// track, and every track ends on a whole output frame (44100 frames make 48000), where the
// resampler's last frame of a track is decided by its read position alone. However the output
// pulls and the mixer refills, no join loses or doubles a frame: one would put everything after
// that join a frame off the tone.
TEST_F(HandOver, ResampledTracksJoinWithoutLosingAFrameHoweverTheOutputPulls) {
    constexpr uint32_t kTracks = 4, kIn = 44100, kOut = 48000;
    const double w = 0.02, amplitude = 9000;
    struct Pulls {
        uint32_t pass;      // frames the output takes at a time
        uint32_t refillMs;  // what the mixer's buffer is filled by before each (0: the default)
    } pulls[] = {{1024, 0}, {512, 0}, {441, 0}, {1000, 0}, {480, 10}, {256, 5},
                 {2048, 50}, {333, 7}, {1103, 23}, {97, 3}, {160, 1}, {4096, 100}};
    for (const Pulls& p : pulls) {
        SCOPED_TRACE(testing::Message() << "passes of " << p.pass << " frames, refills of " << p.refillMs << " ms");
        makeEngine(kOut);
        std::vector<std::string> files;
        for (uint32_t t = 0; t < kTracks; ++t) {
            files.push_back(dir + "/" + std::to_string(t) + ".wav");
            writeWav(files.back(), kIn, 44100, tone(w, amplitude, w * t * kIn));
        }
        start(files);
        while (!events->has("state 16") && rendered < uint64_t(kTracks + 2) * kOut)
            render(p.pass, kOut, p.pass, true, p.refillMs);
        render(kOut, kOut);
        EXPECT_EQ(events->only("started"),
                  (std::vector<std::string>{"started A", "started B", "started C", "started D"}));
        auto got = capture(kOut);
        const size_t total = size_t(kTracks) * kOut;
        ASSERT_GE(got.size(), 2 * total);
        EXPECT_EQ(lastSound(got), total);
        // Away from the ramp-in and from the joins (where each track's filter starts or runs out
        // on its own) the output is the tone, in step
        double worst = 0;
        size_t at = 0;
        for (size_t f = 300; f + 64 < total; ++f) {
            const size_t fromJoin = f % kOut;
            if (fromJoin < 64 || fromJoin + 64 > kOut) continue;
            for (int c = 0; c < 2; ++c) {
                const double ideal = amplitude / 32768 * std::sin(double(f) * w * kIn / kOut + c * 0.5);
                const double d = std::fabs(double(got[2 * f + c]) - ideal);
                if (d > worst) worst = d, at = f;
            }
        }
        // a frame off is an error of about amplitude * w, 5e-3
        EXPECT_LT(worst, 1e-3) << "at frame " << at;
    }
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
        makeEngine(rate);
        engine->setCrossFade(true);
        engine->setCrossFadeDuration(2.0);
        engine->setCrossfadeFadeOutCurrentTrack(c.fadeOut);
        const uint32_t fa = 10 * rate, fb = static_cast<uint32_t>(c.secondsB * rate);
        writeWav(dir + "/a.wav", fa, rate, level(16384));
        writeWav(dir + "/b.wav", fb, rate, level(8192));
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

// A file source whose opening starts only when the test lets it (no worker thread is held
// meanwhile, so the main loop can go idle).
class GatedSource : public TonalDataSource {
public:
    explicit GatedSource(std::string path) : TonalDataSource(std::move(path)) {}
    void open() override {
        if (released_) TonalDataSource::open();
        else asked_ = true;
    }
    void release() {
        released_ = true;
        if (asked_) TonalDataSource::open();
    }
    // Opens on the test's thread and posts the result to the main queue, behind whatever is
    // already waiting there.
    void openNowAndPostTheResult() {
        released_ = true;
        ASSERT_TRUE(beginOpening());
        int32_t code = 0;
        const TONAL_Handle stream = createTempoStreamForStream(createDecoderStream(code));
        ASSERT_NE(stream, 0u) << code;
        auto self = std::static_pointer_cast<GatedSource>(shared_from_this());
        platform::DispatchQueue::main().async([self, stream] { self->finishOpen(stream, 0); });
    }

private:
    bool released_ = false, asked_ = false;
};

// A next source that opens only after the mixer ran out of the previous track: it is reported
// started once, and it is heard in full after all of the previous track, whether it opens while
// the end of that track is still being heard, after it has played out, or between the mixer's
// running out and the hand-over on the main queue (the mixer then runs on in silence without it,
// and only the hand-over can let it in).
TEST_F(HandOver, NextSourceStillOpeningAtTheEndIsReportedOnceAndHeardInFull) {
    const uint32_t rate = 8000;
    const uint32_t fa = rate / 2, fb = rate / 2;
    struct Case {
        const char* name;
        uint32_t renderBeforeOpen;  // frames rendered between the hand-over and the open
        bool opensBeforeTheHandOverRuns;
    } cases[] = {{"opens while the end of A is heard", 0, false},
                 {"opens after A has played out", rate, false},
                 {"opens while the hand-over is on its way", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeEngine(rate);
        writeWav(dir + "/a.wav", fa, rate, tone(0.05, 9000));
        writeWav(dir + "/b.wav", fb, rate, tone(0.03, 9000));
        auto a = engine->createDataSourceForFileWithPath(dir + "/a.wav");
        auto b = std::make_shared<GatedSource>(dir + "/b.wav");
        engine->setDataSource(a, "A");
        engine->queueDataSource(b, "B");
        ASSERT_TRUE(waitFor("started A"));
        if (c.opensBeforeTheHandOverRuns) {
            // B's open result waits on the main queue while the mixer plays A out and decides to
            // run on without B; the hand-over it posts comes after that result.
            b->openNowAndPostTheResult();
            render(fa + rate, rate, 256, false);
            platform::RunLoop::main().runUntilIdle();
            ASSERT_TRUE(events->has("started B"));
            EXPECT_NE(b->hStream(), 0u);
            EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "B");
            renderToStop(rate, 6 * rate, 256);
        } else {
            while (!events->has("started B") && rendered < 2 * rate) render(256, rate, 256);
            ASSERT_TRUE(events->has("started B"));  // the hand-over moved on while B was opening
            EXPECT_EQ(b->hStream(), 0u);
            EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "B");
            const uint64_t handOverAt = rendered;
            EXPECT_LT(handOverAt, fa) << "the hand-over runs ahead of what is heard";
            render(c.renderBeforeOpen, rate, 256);
            b->release();
            ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return b->hStream() != 0; }));
            platform::RunLoop::main().runUntilIdle();
            renderToStop(rate, 6 * rate, 256);
        }
        EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started B"}));
        EXPECT_TRUE(events->has("finished B"));
        auto refA = referenceMix(dir + "/a.wav", rate);
        auto refB = referenceMix(dir + "/b.wav", rate);
        auto got = capture(rate);
        const size_t rampIn = 40;  // 5 ms at 8 kHz
        // all of A, then B from where it starts after the silence
        ASSERT_GE(got.size(), refA.size());
        double worstA = 0;
        for (size_t i = 2 * rampIn; i < refA.size(); ++i) worstA = std::max(worstA, std::fabs(double(got[i]) - refA[i]));
        EXPECT_LT(worstA, 1e-3);
        // B's first frame is silent (its ramp-in starts at 0): it starts at the best match next
        // to the first sound after A
        size_t firstSound = fa;
        while (firstSound < got.size() / 2 && got[2 * firstSound] == 0.0f && got[2 * firstSound + 1] == 0.0f) ++firstSound;
        ASSERT_GE(got.size() / 2, firstSound + fb) << "B is not in the capture";
        size_t fromB = 0;
        double worstB = 1e9;
        for (size_t at = firstSound - 1; at <= firstSound; ++at) {
            double worst = 0;
            for (size_t i = 2 * rampIn; i < refB.size(); ++i)
                worst = std::max(worst, std::fabs(double(got[2 * at + i]) - refB[i]));
            if (worst < worstB) worstB = worst, fromB = at;
        }
        EXPECT_LT(worstB, 1e-3);
        EXPECT_EQ(lastSound(got), fromB + fb);
    }
}

}  // namespace

namespace {

// An MP3 carries how much of its first and last frames is padding: the engine's join leaves that
// out, so a WAV queued after it follows its last real sample.
TEST_F(HandOver, Mp3ThenWavJoinWithoutAGap) {
    const char* fixtures = std::getenv("TONARIC_FIXTURES");
    const std::string mp3 = fixtures ? std::string(fixtures) + "/mpeg/gapless_44100.mp3" : "";
    if (mp3.empty() || !std::ifstream(mp3)) GTEST_SKIP() << "no MPEG fixtures";
    const uint32_t rate = 44100;
    makeEngine(rate);
    const uint32_t fb = 9001;
    writeWav(dir + "/b.wav", fb, rate, tone(0.021, 7000));
    start({mp3, dir + "/b.wav"});
    auto a = referenceMix(mp3, rate);
    auto b = referenceMix(dir + "/b.wav", rate);
    ASSERT_EQ(b.size(), 2u * fb);
    const size_t fa = a.size() / 2;
    // the MP3 was made from a WAV file beside it: its decode is as long as that file
    uint32_t wavRate = 0;
    const size_t original = readFloatWav(mp3.substr(0, mp3.size() - 4) + ".wav", wavRate).size();  // 16-bit stereo: 4 bytes a frame
    EXPECT_EQ(fa, original);
    renderToStop(rate, fa + fb + 4 * rate, 1024);
    EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started B"}));
    auto got = capture(rate);
    ASSERT_GE(got.size(), a.size() + b.size());
    // past the first track's ramp-in the output is A's decode and then, from its very next
    // frame, B's; nothing follows
    std::vector<float> expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    double worst = 0;
    size_t at = 0;
    for (size_t i = 2 * 221; i < expect.size(); ++i) {
        double d = std::fabs(double(got[i]) - expect[i]);
        if (d > worst) worst = d, at = i;
    }
    EXPECT_LT(worst, 0.6 / 32768) << "at frame " << at / 2 << " (the join is at " << fa << ")";
    EXPECT_EQ(lastSound(got), fa + fb);
}

}  // namespace

namespace {

// An album of two MP3 tracks and a FLAC track plays as one run of sound: each track's decode
// follows the one before from its very next frame.
TEST_F(HandOver, Mp3Mp3ThenFlacPlayAsOneGaplessAlbum) {
    const char* fixtures = std::getenv("TONARIC_FIXTURES");
    const std::string mp3 = fixtures ? std::string(fixtures) + "/mpeg/gapless_44100.mp3" : "";
    const std::string flac = fixtures ? std::string(fixtures) + "/flac/tone.flac" : "";
    if (mp3.empty() || !std::ifstream(mp3) || !std::ifstream(flac)) GTEST_SKIP() << "no MPEG or FLAC fixtures";
    const uint32_t rate = 44100;
    makeEngine(rate);
    ASSERT_NE(engine->flacPlugin(), 0u);
    start({mp3, mp3, flac});
    auto a = referenceMix(mp3, rate);
    auto c = referenceMix(flac, rate);
    const size_t fa = a.size() / 2, fc = c.size() / 2;
    ASSERT_EQ(fc, 2u * rate);  // the whole FLAC track: two seconds
    renderToStop(rate, 2 * fa + fc + 4 * rate, 1024);
    EXPECT_EQ(events->only("started"), (std::vector<std::string>{"started A", "started B", "started C"}));
    EXPECT_EQ(events->only("finished"), (std::vector<std::string>{"finished A", "finished B", "finished C"}));
    EXPECT_TRUE(events->only("error").empty());
    auto got = capture(rate);
    std::vector<float> expect = a;
    expect.insert(expect.end(), a.begin(), a.end());
    expect.insert(expect.end(), c.begin(), c.end());
    ASSERT_GE(got.size(), expect.size());
    double worst = 0;
    size_t at = 0;
    for (size_t i = 2 * 221; i < expect.size(); ++i) {
        double d = std::fabs(double(got[i]) - expect[i]);
        if (d > worst) worst = d, at = i;
    }
    EXPECT_LT(worst, 0.6 / 32768) << "at frame " << at / 2 << " (the joins are at " << fa << " and " << 2 * fa << ")";
    EXPECT_EQ(lastSound(got), 2 * fa + fc);
}

// A stop that comes while the hand-over to the queued track waits on the main queue ends the
// playing: the hand-over, run after it, starts nothing and reports nothing.
TEST_F(HandOver, AStopBeforeTheHandOverRunsLeavesTheEngineStopped) {
    const uint32_t rate = 48000, fa = 12000, fb = 24000;
    makeEngine(rate);
    writeWav(dir + "/a.wav", fa, rate, tone(0.05, 9000));
    writeWav(dir + "/b.wav", fb, rate, tone(0.03, 9000));
    start({dir + "/a.wav", dir + "/b.wav"});
    // A plays out and the mixer takes B on; the main queue is held meanwhile.
    render(fa + rate / 4, rate, 256, false);
    ASSERT_FALSE(events->has("started B"));
    engine->stop();
    platform::RunLoop::main().runUntilIdle();
    EXPECT_FALSE(events->has("started B"));
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateStopped);
    EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "");
    EXPECT_EQ(engine->currentDataSource(), nullptr);
    EXPECT_EQ(engine->mixer(), 0u);
}

}  // namespace

namespace {

// The hand-over after the last track runs ahead of what is heard: the mixer still holds the
// track's end. The output is not paused there, so that end is heard to its last sample, and
// the mixer stops by itself once it has played.
TEST_F(HandOver, TheLastTracksEndIsHeardAndTheOutputStopsAfterIt) {
    makeEngine(44100);
    const uint32_t frames = 30000;
    writeWav(dir + "/last.wav", frames, 44100, tone(0.017, 12000));
    start({dir + "/last.wav"});
    const auto expect = referenceMix(dir + "/last.wav", 44100);
    while (!events->has("state 16") && rendered < 4 * frames) render(512, 44100, 512);
    ASSERT_TRUE(events->has("finished A"));
    EXPECT_LT(rendered, frames) << "the hand-over came while the track's end was still in the mixer";
    render(44100, 44100);
    ASSERT_NE(engine->mixer(), 0u);
    EXPECT_EQ(TONAL_ChannelIsActive(engine->mixer()), static_cast<uint32_t>(TONAL_ACTIVE_STOPPED)) << "the output stopped";
    auto got = capture(44100);
    EXPECT_EQ(lastSound(got), frames) << "every sample of the track was heard";
    ASSERT_GE(got.size(), 2u * frames);
    const double tail = rms(got, frames - 1000, frames), whole = rms(expect, frames - 1000, frames);
    EXPECT_NEAR(tail, whole, whole * 0.01) << "the end is heard at full level";
}

}  // namespace
