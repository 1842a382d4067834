// The engine's queue, states and reports, and its output through the mixer.
#include "EngineFixture.h"

namespace {

using namespace engine_test;

// The sine runs over the interleaved sample index 2 * i + c, so left and right are neighbouring
// points of one wave: frame 100 holds sin(2.00) on the left and sin(2.01) on the right. The peak
// of 8000 is about 0.24 of full scale, which leaves headroom in the mixer.
void writeWav(const std::string& path, uint32_t frames, uint32_t rate = 44100) {
    engine_test::writeWav(path, frames, rate, [](uint32_t i, int c) {
        return static_cast<int16_t>(std::lround(8000 * std::sin((2 * i + c) * 0.01)));
    });
}

class Engine : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        makeEngine(0);
        events->withReason = true;
        a = dir + "/a.wav";
        b = dir + "/b.wav";
        // The lengths matter to the tests: 88200 frames make exactly 2.0 s, which the duration
        // check and the seek to 1.5 s rely on, while b lasts 1.0 s.
        writeWav(a, 44100 * 2);
        writeWav(b, 44100);
    }
    std::string a, b;
};

TEST_F(Engine, StartsATrackThroughTheMixerAndReportsInOrder) {
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateRunning);
    engine->setDataSource(engine->createDataSourceForFileWithPath(a), "A");
    EXPECT_TRUE(engine->didInitTonalLib());
    ASSERT_NE(engine->mixer(), 0u);
    // Checked before waitFor runs: the mixer already exists at this point, but the track has not
    // been reported as started, so the state is still buffering.
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateBuffering);
    ASSERT_TRUE(waitFor("started A"));
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStatePlaying);
    EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "A");
    EXPECT_NEAR(engine->duration(), 2.0, 1e-3);
    EXPECT_EQ(engine->cachingProgress(), 1.0f);
    engine->queueDataSource(engine->createDataSourceForFileWithPath(b), "B");
    EXPECT_EQ(engine->pendingQueue(), std::vector<std::string>{"B"});
    // Kept so that the test can show, after the next start, that this handle no longer names a
    // channel.
    TONAL_Handle firstMixer = engine->mixer();
    // a new track while one plays
    events->log.clear();
    engine->setDataSource(engine->createDataSourceForFileWithPath(b), "C");
    ASSERT_TRUE(waitFor("started C"));
    // The whole log is compared, so an extra or reordered event fails too. The old track finishes
    // first, then the queued B is cancelled, and only then do the new track's state changes and
    // start appear. B is dropped because a direct start replaces the queue as well as the current
    // track.
    std::vector<std::string> expect = {"finished A 0", "cancelled B", "state 5", "state 3", "started C"};
    EXPECT_EQ(events->log, expect);
    EXPECT_NE(engine->mixer(), 0u);
    TONAL_ChannelInfo info;
    EXPECT_FALSE(TONAL_ChannelGetInfo(firstMixer, &info));  // each start has its own mixer
    EXPECT_EQ(engine->pendingQueueCount(), 0u);
}

TEST_F(Engine, ATrackOfAnotherRateIsResampledWithThe32TapFilter) {
    // Replaces the engine from SetUp with one made for 48000, so the 44.1 kHz file has to be
    // converted on its way into the mixer.
    makeEngine(48000);
    engine->setDataSource(engine->createDataSourceForFileWithPath(a), "A");
    ASSERT_TRUE(waitFor("started A"));
    ASSERT_NE(engine->currentDataSource(), nullptr);
    const TONAL_Handle source = engine->currentDataSource()->hStream();
    float quality = 0;
    ASSERT_TRUE(TONAL_ChannelGetAttribute(source, TONAL_ATTRIB_SRC, &quality));
    EXPECT_EQ(quality, 3.0f);
    // The attribute above shows the quality that was asked for; this shows the filter length
    // really in use on the source.
    EXPECT_EQ(TONALX_MixerSourceFilterLength(source), 32u) << "the mixer's filter for a 44.1 kHz track";
}

TEST_F(Engine, SeekBeforeTheOpenIsReportedAndAppliedWhenItOpens) {
    engine->setDataSource(engine->createDataSourceForFileWithPath(a), "A");
    // Nothing has waited for the open yet, so the engine has to remember the target. Progress must
    // return exactly 1.5 until the stream exists.
    engine->seekToTime(1.5);
    EXPECT_EQ(engine->progress(), 1.5);
    ASSERT_TRUE(waitFor("started A"));
    // Playback may have advanced since the start, so only a range is checked, with the file's 2.0
    // s end as the upper limit.
    double p = engine->progress();
    EXPECT_GE(p, 1.5);
    EXPECT_LT(p, 2.0);
    // a seek on the open track positions its stream
    engine->seekToTime(0.5);
    p = engine->position();
    EXPECT_GE(p, 0.5);
    // The position was at least 1.5 before this seek, so the upper limit proves that the stream
    // really moved back.
    EXPECT_LT(p, 1.5);
}

TEST_F(Engine, FailedOpenMapsTheErrorAndStopsWhenNothingIsQueued) {
    engine->setDataSource(engine->createDataSourceForFileWithPath(dir + "/missing.wav"), "X");
    ASSERT_TRUE(waitFor("error 5 X"));  // library error 2: the source is unavailable
    ASSERT_TRUE(waitFor("state 16"));
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateStopped);
    // Several library codes fold into one engine error, for example 2, 37 and 40 all mean an
    // unavailable source. Code 7 and the negative code fall through to unknown, while 10000 to
    // 10003 map one to one onto the download errors.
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
    // A code without a name is printed with its number so that it stays traceable, and the state
    // text below does the same for 7.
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
    // Drops the start, pause and resume events, so the comparison below covers stop alone.
    events->log.clear();
    engine->stop();
    EXPECT_EQ(engine->audioEngineState(), AudioEngineStateStopped);
    EXPECT_EQ(engine->mixer(), 0u);
    EXPECT_EQ(engine->currentlyPlayingQueueItemId(), "");
    EXPECT_EQ(events->log, (std::vector<std::string>{"finished A 0", "state 16"}));
    // Unlike a new setDataSource, which cancels what is queued, stop leaves B waiting and logs no
    // cancellation.
    EXPECT_EQ(engine->pendingQueueCount(), 1u);  // kept until the next start
    // live streams: a file never is one
    EXPECT_FALSE(engine->createDataSourceForLiveStream("file://" + a)->isLiveStream());
    EXPECT_TRUE(engine->createDataSourceForLiveStream("http://127.0.0.1:1/radio")->isLiveStream());
}

}  // namespace

namespace {

TEST_F(Engine, WavAndMp3PlayThroughTheMixerIntoTheWavSink) {
    const char* fixtures = std::getenv("TONARIC_FIXTURES");
    std::string mp3 = fixtures ? std::string(fixtures) + "/mpeg/gapless_44100.mp3" : "";
    if (mp3.empty() || !std::ifstream(mp3)) GTEST_SKIP() << "no MPEG fixtures";
    std::string wav48 = dir + "/w48.wav";
    // 24000 frames at 48 kHz last 0.5 s, longer than the 0.4 s captured, so the end of the track
    // is never part of the comparison.
    writeWav(wav48, 24000, 48000);
    for (const std::string& file : {wav48, mp3}) {
        SCOPED_TRACE(file);
        // The output is chosen through an environment variable, so the old engine goes first and
        // the variable is set before the new one is created.
        freeEngine();
        std::string sink = dir + "/sink" + std::to_string(file.size()) + ".wav";
        ::setenv("TONARIC_AUDIO_OUTPUT", ("wav:" + sink).c_str(), 1);
        engine = TonalAudioEnginePlugin::create(false, 5, "Tonaric test");
        events = std::make_shared<Events>();
        engine->setDelegate(events);
        engine->setDataSource(engine->createDataSourceForFileWithPath(file), "T");
        ASSERT_TRUE(waitFor("started T"));
        const uint32_t frames = 19200;  // 0.4 s
        // Four rounds of 4800 frames give 19200. Each round refills the mixer before rendering
        // from it, then moves the clock by the same 0.1 s that was rendered.
        for (uint32_t done = 0; done < frames; done += 4800) {
            TONAL_ChannelUpdate(engine->mixer(), 200);
            TONALX_Render(4800, nullptr);
            TONALX_AdvanceClock(0.1);
        }
        std::vector<float> expect = referenceMix(file, 48000, frames, true);
        // The capture is read only after the engine and the library are shut down, so nothing is
        // still writing to the sink.
        engine.reset();
        ASSERT_TRUE(TONAL_Free());
        uint32_t rate = 0;
        std::vector<float> got = readFloatWav(sink, rate);
        EXPECT_EQ(rate, 48000u);
        // The sink may hold more than was asked for, but a shorter capture would make the loop
        // below read past its end.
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
        // 5e-4 of full scale is about 16 steps of a 16-bit sample; the index and both values are
        // kept to locate a mismatch.
        EXPECT_LT(worst, 5e-4) << "at sample " << at << ": " << got[at] << " vs " << expect[at];
        double energy = 0;
        // Two silent signals would also agree within the limit, so the reference must carry real
        // energy.
        for (size_t i = 2 * 240; i < expect.size(); ++i) energy += expect[i] * expect[i];
        EXPECT_GT(energy, 1.0);  // the comparison is over real sound
    }
}

}  // namespace
