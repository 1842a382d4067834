// Tempo streams: duration and pitch under a tempo change, agreement with soundstretch, attribute
// ranges, wrapping rules, syncs mapped to the output, positions, seeking and looping.
#include "AudioLibrary/tempo/TempoTestSupport.h"

namespace {

using fxtest::BufferSource;
using fxtest::drain;
using tempotest::peakFrequency;

// Byte counts below follow from this rate: one second of stereo float is 44100 * 8 = 352800 bytes,
// one second of mono 16-bit is 88200.
constexpr uint32_t kRate = 44100;

// Fixture that builds the decoding sources the tempo streams wrap, from samples in memory or from
// a WAV file. Both helpers hand back the library's handle unchecked, so a test sees a failed
// creation as 0.
class TempoStream : public tonaltest::ManualDevice {
protected:
    // The element type picks the stream format: a 4-byte T gives a float stream, anything else a
    // 16-bit one. The tempo stream takes over that format, so this choice also decides which type
    // drain must be called with.
    template <typename T>
    TONAL_Handle source(const std::vector<T>& data, uint32_t chans) {
        // The stream gets the raw address of this BufferSource as its callback's user pointer, so
        // the object has to stay in place for as long as the stream may read from it.
        sources_.push_back(std::make_unique<BufferSource>(BufferSource::of(data)));
        const uint32_t fmt = sizeof(T) == 4 ? TONAL_SAMPLE_FLOAT : 0;
        return TONAL_StreamCreate(kRate, chans, TONAL_STREAM_DECODE | fmt, BufferSource::proc, sources_.back().get());
    }
    // A seekable source: a 16-bit WAV file decoded by the core.
    TONAL_Handle fileSource(const std::vector<float>& data, uint32_t chans, const char* name) {
        const std::string path = fxtest::home() + "/" + name;
        std::vector<int16_t> pcm(data.size());
        // Scaling by 32767 keeps +1.0 inside int16_t, where 32768 would not fit. The samples must
        // already lie within -1..1, as nothing clamps them here.
        for (size_t i = 0; i < data.size(); ++i) pcm[i] = static_cast<int16_t>(std::lround(data[i] * 32767));
        tempotest::writeWav16(path, pcm, chans, kRate);
        return TONAL_StreamCreateFile(0, path.c_str(), 0, 0, TONAL_STREAM_DECODE);
    }
    // Held through unique_ptr so that a growing vector moves the pointers and not the sources,
    // whose addresses earlier streams still hold.
    std::vector<std::unique_ptr<BufferSource>> sources_;
};

std::vector<float> toFloat(const std::vector<int16_t>& v) {
    std::vector<float> f(v.size());
    for (size_t i = 0; i < v.size(); ++i) f[i] = v[i] / 32768.0f;
    return f;
}

// Expects samples within -1..1; the factor 32767 keeps both ends in range.
std::vector<int16_t> toInt16(const std::vector<float>& f) {
    std::vector<int16_t> v(f.size());
    for (size_t i = 0; i < f.size(); ++i) v[i] = static_cast<int16_t>(std::lround(f[i] * 32767));
    return v;
}

// Tempo is a percentage change of speed: +50 plays at 1.5 times, so 132300 source frames should
// come out as about 88200.
TEST_F(TempoStream, FiftyPercentFasterTakesTwoThirdsOfTheTimeAtTheSamePitch) {
    const uint32_t frames = 3 * kRate;
    const std::vector<float> tone = fxtest::sine(frames, 2, 440, kRate, 0.5f);
    TONAL_Handle src = source(tone, 2);
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    ASSERT_NE(t, 0u) << TONAL_ErrorGetCode();
    ASSERT_TRUE(TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, 50));
    std::vector<float> out = drain<float>(t);
    // drain returns interleaved samples, so two of them make one stereo frame.
    const double outFrames = static_cast<double>(out.size()) / 2;
    // The tolerance is a fraction of the source length: 0.01 of 132300 frames is 1323 frames, or
    // 30 ms.
    EXPECT_NEAR(outFrames / frames, 2.0 / 3.0, 0.01);
    // A read after the end has to fail, not just return 0 bytes. The error code belongs to the
    // last call, so it must be checked before any other library call.
    EXPECT_EQ(TONAL_ChannelGetData(t, out.data(), 64), 0xFFFFFFFFu);  // ended
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    // The search range takes in 660 Hz, where the tone would land if the stream were simply played
    // 1.5 times faster. The window skips the first half second and covers 16384 frames, about 0.37
    // s.
    EXPECT_NEAR(peakFrequency(out, 2, kRate / 2, 16384, kRate, 380, 700), 440, 2);

    // a pitch change moves the peak by its semitones while the duration stays
    TONAL_Handle src2 = source(tone, 2);
    TONAL_Handle t2 = TONAL_FX_TempoCreate(src2, TONAL_STREAM_DECODE);
    // Twelve semitones double the frequency, so 440 Hz becomes 880 Hz. The range searched below
    // holds both, so an unchanged pitch would be found at 440 and fail.
    ASSERT_TRUE(TONAL_ChannelSetAttribute(t2, TONAL_ATTRIB_TEMPO_PITCH, 12));
    std::vector<float> up = drain<float>(t2);
    EXPECT_NEAR(static_cast<double>(up.size()) / 2 / frames, 1.0, 0.01);
    EXPECT_NEAR(peakFrequency(up, 2, kRate / 2, 16384, kRate, 380, 1000), 880, 3);
}

// soundstretch runs the same processor over a WAV file: the two agree on duration, pitch and
// level (the processors are fed in different block sizes, so samples are not compared).
TEST_F(TempoStream, FiftyPercentFasterIsCloseToSoundstretch) {
    if (!fxtest::haveTool("soundstretch")) GTEST_SKIP() << "soundstretch is not installed";
    const uint32_t frames = 4 * kRate;
    std::vector<float> mix = fxtest::sine(frames, 2, 330, kRate, 0.3f);
    const std::vector<float> n = fxtest::noise(mix.size(), 0.05f);
    for (size_t i = 0; i < mix.size(); ++i) mix[i] += n[i];
    const std::vector<int16_t> pcm = toInt16(mix);

    // The 16-bit samples passed here are the same ones written to in.wav, so both processors start
    // from identical input.
    TONAL_Handle src = source(pcm, 2);
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, 50));
    std::vector<int16_t> ours = drain<int16_t>(t);

    const std::string dir = fxtest::home();
    tempotest::writeWav16(dir + "/in.wav", pcm, 2, kRate);
    // The paths are in single quotes for the shell, and -tempo=+50 is the same change as the
    // attribute value 50 above.
    const std::string cmd = "soundstretch '" + dir + "/in.wav' '" + dir + "/out.wav' -tempo=+50 >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<int16_t> ref = tempotest::readWav16(dir + "/out.wav");
    // readWav16 gives an empty vector when it finds no data chunk, and the size ratio below
    // divides by this size.
    ASSERT_FALSE(ref.empty());

    EXPECT_NEAR(static_cast<double>(ours.size()) / static_cast<double>(ref.size()), 1.0, 0.01);
    const std::vector<float> a = toFloat(ours), b = toFloat(ref);
    // Both peaks come from the same grid of whole hertz, so they can be compared for equality
    // although the samples differ.
    EXPECT_EQ(peakFrequency(a, 2, kRate, 16384, kRate, 250, 450), peakFrequency(b, 2, kRate, 16384, kRate, 250, 450));
    // Level as 10 * log10 of the mean square, which equals 20 * log10 of the RMS. A sine of
    // amplitude 0.5 has a mean square of 0.125 and gives about -9 dB.
    auto rmsDb = [](const std::vector<float>& v) {
        double p = 0;
        for (float x : v) p += static_cast<double>(x) * x;
        return 10 * std::log10(p / static_cast<double>(v.size()));
    };
    EXPECT_NEAR(rmsDb(a), rmsDb(b), 0.5);
}

// The rows run in order on one stream, so a row's expected value depends on those before it. Tempo
// -95 is accepted, then -96 is refused and must still read back as -95. Moving or removing a row
// can change what later rows should expect.
TEST_F(TempoStream, AttributesAcceptTheirRangesAndKeepValuesOnErrors) {
    TONAL_Handle src = source(std::vector<float>(2 * kRate, 0.1f), 2);
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE);
    ASSERT_NE(t, 0u);
    struct Case {
        const char* name;
        uint32_t attrib;
        float value;
        int32_t error;  // 0: accepted
        float readBack;
    };
    // Three outcomes appear: a value is taken, refused with an error, or accepted without effect,
    // as with -100 for tempo and pitch and 0 for the rate. The first rate row is refused before
    // any rate was set, so it reads back the source's own 44100.
    const Case cases[] = {
        {"tempo -95 plays at 5 %", TONAL_ATTRIB_TEMPO, -95, 0, -95},
        {"tempo -96 is too slow", TONAL_ATTRIB_TEMPO, -96, TONAL_ERROR_ILLPARAM, -95},
        {"tempo -100 changes nothing", TONAL_ATTRIB_TEMPO, -100, 0, -95},
        {"tempo 5000", TONAL_ATTRIB_TEMPO, 5000, 0, 5000},
        {"tempo 5001", TONAL_ATTRIB_TEMPO, 5001, TONAL_ERROR_ILLPARAM, 5000},
        {"tempo NaN", TONAL_ATTRIB_TEMPO, NAN, TONAL_ERROR_ILLPARAM, 5000},
        {"pitch 60", TONAL_ATTRIB_TEMPO_PITCH, 60, 0, 60},
        {"pitch -61", TONAL_ATTRIB_TEMPO_PITCH, -61, TONAL_ERROR_ILLPARAM, 60},
        {"pitch -100 changes nothing", TONAL_ATTRIB_TEMPO_PITCH, -100, 0, 60},
        {"rate at 0.04 of the source", TONAL_ATTRIB_TEMPO_FREQ, 0.04f * kRate, TONAL_ERROR_ILLPARAM, kRate},
        {"rate 0 changes nothing", TONAL_ATTRIB_TEMPO_FREQ, 0, 0, kRate},
        {"rate at twice the source", TONAL_ATTRIB_TEMPO_FREQ, 2.0f * kRate, 0, 2.0f * kRate},
        {"rate at 51 times", TONAL_ATTRIB_TEMPO_FREQ, 51.0f * kRate, TONAL_ERROR_ILLPARAM, 2.0f * kRate},
        {"filter length 100 becomes 96", TONAL_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 100, 0, 96},
        {"filter length 130", TONAL_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 130, TONAL_ERROR_ILLPARAM, 96},
        {"filter length 7", TONAL_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 7, TONAL_ERROR_ILLPARAM, 96},
        {"sequence 40 ms", TONAL_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, 40, 0, 40},
        {"seek window 15 ms", TONAL_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, 15, 0, 15},
        {"overlap 8 ms", TONAL_ATTRIB_TEMPO_OPTION_OVERLAP_MS, 8, 0, 8},
        {"quick seek on", TONAL_ATTRIB_TEMPO_OPTION_USE_QUICKALGO, 1, 0, 1},
        {"stretch first", TONAL_ATTRIB_TEMPO_OPTION_PREVENT_CLICK, 1, 0, 1},
        {"no such attribute", 0x10020, 1, TONAL_ERROR_ILLTYPE, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TONAL_ChannelSetAttribute(t, c.attrib, c.value) != 0, c.error == 0);
        // Checked after accepted calls too: a success must report 0, not the error left by the row
        // before.
        EXPECT_EQ(TONAL_ErrorGetCode(), c.error);
        // No row expects -1, so a getter that reports success without writing a value is caught.
        float got = -1;
        // NAN marks a row whose attribute does not exist. It needs this test because NaN compares
        // unequal to everything, itself included.
        if (std::isnan(c.readBack)) {
            EXPECT_FALSE(TONAL_ChannelGetAttribute(t, c.attrib, &got));
            EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
        } else {
            ASSERT_TRUE(TONAL_ChannelGetAttribute(t, c.attrib, &got));
            // Exact comparison works for the rates as well, since 44100 and 88200 are whole
            // numbers that a float holds without rounding.
            EXPECT_EQ(got, c.readBack);
        }
    }
}

TEST_F(TempoStream, WrapsOnlyDecodingSourcesAndEachOnlyOnce) {
    TONAL_Handle src = source(std::vector<int16_t>(2 * kRate, 100), 2);
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE);
    ASSERT_NE(t, 0u);
    EXPECT_EQ(TONAL_FX_TempoGetSource(t), src);
    // A wrapped source answers with itself, while a stream with no tempo stream around it gives 0
    // and a handle error, as checked further down.
    EXPECT_EQ(TONAL_FX_TempoGetSource(src), src);
    // Two ways to stack wrappers are refused with the same error: wrapping a source a second time,
    // and wrapping the tempo stream itself.
    EXPECT_EQ(TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);
    EXPECT_EQ(TONAL_FX_TempoCreate(t, TONAL_STREAM_DECODE), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ALREADY);

    TONAL_ChannelInfo info{};
    ASSERT_TRUE(TONAL_ChannelGetInfo(t, &info));
    EXPECT_EQ(info.ctype, TONAL_CTYPE_STREAM_TEMPO);
    EXPECT_EQ(info.freq, kRate);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(info.flags & TONAL_SAMPLE_FLOAT, 0u);  // the source's 16-bit format

    BufferSource playing = BufferSource::of(std::vector<int16_t>(1000, 1));
    // Created without the decode flag, which is what makes the tempo stream refuse it.
    TONAL_Handle notDecoding = TONAL_StreamCreate(kRate, 2, 0, BufferSource::proc, &playing);
    ASSERT_NE(notDecoding, 0u);
    EXPECT_EQ(TONAL_FX_TempoCreate(notDecoding, TONAL_STREAM_DECODE), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_DECODE);
    EXPECT_EQ(TONAL_FX_TempoGetSource(notDecoding), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);

    // freeing the tempo stream made with the free-source flag frees the source too
    TONAL_Handle src2 = source(std::vector<int16_t>(1000, 1), 2);
    TONAL_Handle t2 = TONAL_FX_TempoCreate(src2, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
    ASSERT_TRUE(TONAL_StreamFree(t2));
    // Asking for the info serves as a test of life: it fails once the handle is gone.
    EXPECT_FALSE(TONAL_ChannelGetInfo(src2, &info));
    ASSERT_TRUE(TONAL_StreamFree(t));
    EXPECT_TRUE(TONAL_ChannelGetInfo(src, &info));  // not owned: still there
}

// Volume 0.5 on a float tempo stream: exactly half of the same stream without it.
TEST_F(TempoStream, VolumeEffectScalesTheTempoStreamExactly) {
    const std::vector<float> tone = fxtest::sine(kRate, 2, 523, kRate, 0.6f);
    // Each stream gets its own source because one source cannot be wrapped twice. Equal data and
    // equal tempo then make the two outputs comparable sample by sample.
    TONAL_Handle plain = TONAL_FX_TempoCreate(source(tone, 2), TONAL_STREAM_DECODE);
    TONAL_Handle halved = TONAL_FX_TempoCreate(source(tone, 2), TONAL_STREAM_DECODE);
    for (TONAL_Handle t : {plain, halved}) ASSERT_TRUE(TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, 20));
    TONAL_Handle fx = TONAL_ChannelSetFX(halved, TONAL_FX_VOLUMEX, 0);
    TONAL_FXVolumeParams p{0, 0.5f};
    ASSERT_TRUE(TONAL_FXSetParameters(fx, &p));
    std::vector<float> a = drain<float>(plain), b = drain<float>(halved);
    ASSERT_EQ(a.size(), b.size());
    // Two empty outputs would pass the size check and skip the loop, so the test would prove
    // nothing.
    ASSERT_GT(a.size(), 0u);
    // Equality without a tolerance is right here, as halving a float changes its exponent and does
    // not round normal values.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(b[i], a[i] * 0.5f) << i;
}

// Shared by the read loop and both sync callbacks. The loop adds to outSoFar after a read returns,
// so a callback that fires during a read records the offset at which that block starts. SIZE_MAX
// means the sync has not fired.
struct EndLog {
    TONAL_Handle tempo = 0;
    std::vector<uint8_t>* sink = nullptr;
    size_t tempoEndAt = SIZE_MAX, sourceEndAt = SIZE_MAX;
    size_t outSoFar = 0;
};

void onTempoEnd(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
    auto* log = static_cast<EndLog*>(user);
    log->tempoEndAt = log->outSoFar;
}
void onSourceEnd(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
    auto* log = static_cast<EndLog*>(user);
    log->sourceEndAt = log->outSoFar;
}

// The source runs dry well before the slowed-down output has played it; the tempo stream's End
// sync waits for the output. Reads go in small blocks, so the block in which each fires tells.
TEST_F(TempoStream, EndSyncFiresWhenTheOutputReachesTheEnd) {
    const uint32_t frames = kRate;
    TONAL_Handle src = source(fxtest::sine(frames, 2, 440, kRate, 0.5f), 2);
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, -50));
    EndLog log;
    ASSERT_NE(TONAL_ChannelSetSync(t, TONAL_SYNC_END, 0, onTempoEnd, &log), 0u);
    // Both syncs write to the same log, so the source's end is also measured in output bytes of
    // the tempo stream and the two can be compared directly.
    ASSERT_NE(TONAL_ChannelSetSync(src, TONAL_SYNC_END | TONAL_SYNC_MIXTIME, 0, onSourceEnd, &log), 0u);
    // 2048 bytes are 256 stereo float frames, so a sync is located to within about 6 ms.
    std::vector<uint8_t> block(2048);
    for (;;) {
        const uint32_t got = TONAL_ChannelGetData(t, block.data(), static_cast<uint32_t>(block.size()));
        if (got == 0xFFFFFFFFu || got == 0) break;
        log.outSoFar += got;
    }
    const size_t total = log.outSoFar;
    // Half speed doubles the length: 44100 * 8 = 352800 source bytes should give about 705600.
    EXPECT_NEAR(static_cast<double>(total) / (frames * 8), 2.0, 0.02);
    ASSERT_NE(log.sourceEndAt, SIZE_MAX);
    ASSERT_NE(log.tempoEndAt, SIZE_MAX);
    EXPECT_LT(log.sourceEndAt + 4 * block.size(), log.tempoEndAt);  // the source ends early
    // Slack is needed because the log holds the start of a block. With a total of 705600, a sync
    // in the last read would log 344 * 2048 = 704512.
    EXPECT_GE(log.tempoEndAt + 2 * block.size(), total);            // the End sync waits for the output
}

TEST_F(TempoStream, PositionsAndLengthAreTheSources) {
    const uint32_t frames = 4 * kRate;
    TONAL_Handle src = source(fxtest::sine(frames, 2, 440, kRate, 0.5f), 2);
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, 100));
    // Eight bytes per frame: two channels of 4-byte floats. The value is also the byte limit given
    // to drain.
    const uint64_t oneSecondOut = static_cast<uint64_t>(kRate) * 8;
    std::vector<float> out = drain<float>(t, oneSecondOut);
    ASSERT_EQ(out.size() * 4, oneSecondOut);
    // one second of output at double tempo is two seconds of the source
    const uint64_t pos = TONAL_ChannelGetPosition(t, TONAL_POS_BYTE | TONAL_POS_DECODE);
    ASSERT_NE(pos, ~0ull) << TONAL_ErrorGetCode();
    EXPECT_NEAR(TONAL_ChannelBytes2Seconds(t, pos), 2.0, 0.05);
    // The mapped position must fall on a whole source frame, or a seek back to it could split one.
    EXPECT_EQ(pos % 8, 0u);
}

TEST_F(TempoStream, SeekingMovesTheSourceAndDropsTheProcessorContents) {
    // two seconds at 440 Hz then two at 880 Hz
    std::vector<float> tone = fxtest::sine(2 * kRate, 1, 440, kRate, 0.5f);
    const std::vector<float> high = fxtest::sine(2 * kRate, 1, 880, kRate, 0.5f);
    tone.insert(tone.end(), high.begin(), high.end());
    TONAL_Handle src = fileSource(tone, 1, "seek.wav");
    ASSERT_NE(src, 0u) << TONAL_ErrorGetCode();
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, 25));
    EXPECT_EQ(TONAL_ChannelGetLength(t, TONAL_POS_BYTE), 4u * kRate * 2);  // the source's, whatever the tempo
    // Reads half a second of output, 44100 bytes, so that 440 Hz material has gone through the
    // processor before the seek.
    drain<int16_t>(t, kRate * 2 / 2);
    const uint64_t target = TONAL_ChannelSeconds2Bytes(t, 2.5);
    ASSERT_TRUE(TONAL_ChannelSetPosition(t, target, TONAL_POS_BYTE)) << TONAL_ErrorGetCode();
    // Checked before the next read, so it shows that the seek itself moved the source.
    EXPECT_EQ(TONAL_ChannelGetPosition(src, TONAL_POS_BYTE), target);
    // One second of output at 1.25 times the speed uses 1.25 s of source, from 2.5 s to about 3.75
    // s, which stays inside the 880 Hz half.
    std::vector<float> after = toFloat(drain<int16_t>(t, kRate * 2));
    ASSERT_EQ(after.size(), kRate);
    // The window starts at the first sample after the seek, so 440 Hz left in the processor would
    // count against the result.
    EXPECT_NEAR(peakFrequency(after, 1, 0, 16384, kRate, 300, 1000), 880, 3);
    const uint64_t pos = TONAL_ChannelGetPosition(t, TONAL_POS_BYTE | TONAL_POS_DECODE);
    EXPECT_GT(TONAL_ChannelBytes2Seconds(t, pos), 2.5);
}

TEST_F(TempoStream, ALoopingTempoStreamRestartsItsSource) {
    const uint32_t frames = kRate / 2;
    TONAL_Handle src = fileSource(fxtest::sine(frames, 1, 440, kRate, 0.5f), 1, "loop.wav");
    ASSERT_NE(src, 0u) << TONAL_ErrorGetCode();
    TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE | TONAL_SAMPLE_LOOP);
    ASSERT_NE(t, 0u);
    // the source restarts at 0 instead of ending: three source lengths come out, no end
    const size_t want = static_cast<size_t>(frames) * 2 * 3;
    // The byte limit is essential while the stream loops, because it would not come to an end by
    // itself.
    std::vector<int16_t> out = drain<int16_t>(t, want);
    EXPECT_EQ(out.size() * 2, want);
    EXPECT_EQ(TONAL_ChannelIsActive(t), static_cast<uint32_t>(TONAL_ACTIVE_PLAYING));
    // turning the loop off lets it end
    TONAL_ChannelFlags(t, 0, TONAL_SAMPLE_LOOP);
    std::vector<int16_t> rest = drain<int16_t>(t);
    // Counted in mono samples: at most the rest of one pass, 22050, plus a quarter second, 11025,
    // for what the processor still holds.
    EXPECT_LE(rest.size(), static_cast<size_t>(frames) + kRate / 4);
    EXPECT_EQ(TONAL_ChannelIsActive(t), static_cast<uint32_t>(TONAL_ACTIVE_STOPPED));
}

}  // namespace

namespace {

// Like EndLog, firedAt holds the output offset at which the block being read starts. The count
// reveals a sync that fires more than once.
struct PosLog {
    size_t outSoFar = 0;
    size_t firedAt = SIZE_MAX;
    int fired = 0;
};

void onPosition(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
    auto* log = static_cast<PosLog*>(user);
    log->firedAt = log->outSoFar;
    ++log->fired;
}

// A position sync on a tempo stream takes a source position and fires when the output reaches
// the point where that position is heard: at double tempo, source second 1 is output second 0.5.
TEST_F(TempoStream, PositionSyncFiresWhereTheOutputPlaysThatSourcePosition) {
    // One faster and one slower tempo, so the position has to be mapped both ways: earlier in the
    // output than in the source, and later.
    for (float tempo : {100.0f, -50.0f}) {
        SCOPED_TRACE(tempo);
        TONAL_Handle src = source(fxtest::sine(3 * kRate, 2, 440, kRate, 0.5f), 2);
        TONAL_Handle t = TONAL_FX_TempoCreate(src, TONAL_STREAM_DECODE | TONAL_FX_FREESOURCE);
        ASSERT_TRUE(TONAL_ChannelSetAttribute(t, TONAL_ATTRIB_TEMPO, tempo));
        // A fresh log for each tempo. The stream holds its address, so the stream is freed at the
        // end of the pass, before the log goes out of scope.
        PosLog log;
        const uint64_t oneSecond = static_cast<uint64_t>(kRate) * 8;
        ASSERT_NE(TONAL_ChannelSetSync(t, TONAL_SYNC_POS, oneSecond, onPosition, &log), 0u) << TONAL_ErrorGetCode();
        std::vector<uint8_t> block(2048);
        for (;;) {
            const uint32_t got = TONAL_ChannelGetData(t, block.data(), static_cast<uint32_t>(block.size()));
            if (got == 0xFFFFFFFFu || got == 0) break;
            log.outSoFar += got;
        }
        ASSERT_EQ(log.fired, 1);
        // For the source position 352800 this gives 176400 output bytes at tempo 100 and 705600 at
        // tempo -50.
        const double expected = oneSecond / (1.0 + tempo / 100.0);
        EXPECT_NEAR(static_cast<double>(log.firedAt), expected, 0.02 * oneSecond);  // within 20 ms
        TONAL_StreamFree(t);
    }
}

}  // namespace
