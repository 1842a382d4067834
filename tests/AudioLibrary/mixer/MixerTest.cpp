/*
 * Exercises a decoding mixer that sums several source streams, checking its output sample by
 * sample against values worked out in each test. In-memory sources feed the mixer through a
 * callback, and the tests draw the result out of it in pieces, so ramps, envelopes, hand-overs and
 * removals are also seen to cross call boundaries. The tests share one fixture, which holds the
 * buffers behind the sources for as long as the test runs. Where a source is freed by the library
 * rather than by the test, the free barrier must be called before looking for the handle, since
 * the freeing happens on another thread.
 */
#include "AudioLibrary/TonalTest.h"
#include "AudioLibrary/mixer/tonal_mix.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using tonaltest::ManualDevice;

// Used where the output has to equal the source from its first sample and the source has to vanish
// by itself afterwards.
constexpr uint32_t kNoRampAuto = static_cast<uint32_t>(TONAL_MIXER_CHAN_NORAMPIN) | TONAL_STREAM_AUTOFREE;

// A float source over a fixed vector of interleaved samples; ends at its end.
struct VecSource {
    // Interleaved floats; the end flag depends on this size and not on limit, so a stalled source
    // is not taken for a finished one.
    std::vector<float> data;
    uint32_t chans = 2;
    size_t pos = 0;
    // Counted in floats over all channels, not in frames; for a mono source the two are the same.
    size_t limit = SIZE_MAX;  // samples available so far (a stalling source)
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void* user) {
        auto* s = static_cast<VecSource*>(user);
        size_t avail = std::min(s->data.size(), s->limit);
        // length is in bytes, hence the division by 4. The comparison guards the unsigned
        // subtraction: with limit at or below pos the result is 0 samples instead of a huge
        // wrapped number.
        size_t n = std::min<size_t>(length / 4, avail > s->pos ? avail - s->pos : 0);
        std::memcpy(buffer, s->data.data() + s->pos, n * 4);
        s->pos += n;
        // A source of 5000 samples with limit 300 gives 1200 bytes, then 0 bytes, both without the
        // end flag. The flag comes with the last real samples, not in an extra empty call, and an
        // empty vector ends on its first call.
        return static_cast<uint32_t>(n * 4) | (s->pos >= s->data.size() ? TONAL_STREAMPROC_END : 0u);
    }
};

// Owns the data behind the streams. Each stream holds a raw pointer to its VecSource, so the
// sources sit behind unique_ptr: their addresses stay the same when the list grows and
// reallocates.
struct Sources {
    std::vector<std::unique_ptr<VecSource>> list;
    TONAL_Handle make(uint32_t freq, uint32_t chans, std::vector<float> data) {
        auto s = std::make_unique<VecSource>();
        s->data = std::move(data);
        s->chans = chans;
        TONAL_Handle h = TONAL_StreamCreate(freq, chans, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE, &VecSource::proc,
                                            s.get());
        // Sources are stored in the order of the make calls. Tests rely on this when they reach a
        // source through list[0] or list.back().
        list.push_back(std::move(s));
        return h;
    }
};

// The step is per sample, not per frame, so left and right differ as well: frame 0 of a stereo
// ramp from 0.25 is 0.25 and 0.25001. A dropped, repeated or swapped sample therefore shows up in
// a comparison.
std::vector<float> ramp(uint32_t frames, uint32_t chans, float start) {
    std::vector<float> v(static_cast<size_t>(frames) * chans);
    for (size_t i = 0; i < v.size(); ++i) v[i] = start + static_cast<float>(i) * 1e-5f;
    return v;
}

std::vector<float> constant(uint32_t frames, uint32_t chans, float value) {
    return std::vector<float>(static_cast<size_t>(frames) * chans, value);
}

// from is the index of the first frame within a longer tone, so two calls can produce two halves
// with continuous phase. Every channel carries the same signal, with a peak of 0.5.
std::vector<float> sine(uint32_t frames, uint32_t chans, double freq, double rate, uint64_t from) {
    std::vector<float> v(static_cast<size_t>(frames) * chans);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < chans; ++c)
            v[static_cast<size_t>(i) * chans + c] = static_cast<float>(0.5 * std::sin(2 * M_PI * freq * (from + i) / rate));
    return v;
}

// Reads a float decoding mixer in pieces until frames are collected or it ends.
std::vector<float> pull(TONAL_Handle mixer, uint32_t chans, uint32_t frames, uint32_t piece = 1024) {
    std::vector<float> out;
    std::vector<float> buf(static_cast<size_t>(piece) * chans);
    // Counts empty reads over the whole pull and is not reset by a read that brings data. Two are
    // tolerated and the third ends the loop, which would otherwise spin forever on a mixer that
    // has nothing to give.
    int zeros = 0;
    while (out.size() < static_cast<size_t>(frames) * chans) {
        // The last request is cut so that no more than frames are consumed: 3000 frames in pieces
        // of 700 are four full reads and one of 200. Later pulls can then count on the exact
        // position.
        uint32_t want = std::min<uint32_t>(piece, frames - static_cast<uint32_t>(out.size() / chans));
        uint32_t r = TONAL_ChannelGetData(mixer, buf.data(), want * chans * 4);
        // An ended or failed mixer returns this value instead of a byte count, so it must be
        // caught before r is used as a length below. Callers notice the early stop by the size of
        // the result.
        if (r == 0xFFFFFFFFu) break;
        if (r == 0 && ++zeros > 2) break;
        out.insert(out.end(), buf.begin(), buf.begin() + r / 4);
    }
    return out;
}

// Fixture for the decoding tests; the device and the mixers run at 48000 Hz by default, so 5 ms is
// 240 frames throughout.
class Mixer : public ManualDevice {
protected:
    uint32_t rate() const override { return 48000; }
    TONAL_Handle decodingMixer(uint32_t chans = 2, uint32_t flags = 0, uint32_t freq = 48000) {
        TONAL_Handle m = TONAL_Mixer_StreamCreate(freq, chans, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE | flags);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. On failure the handle 0 is still returned and the calls that follow fail
        // too.
        EXPECT_NE(m, 0u) << TONAL_ErrorGetCode();
        return m;
    }
    Sources src;
};

TEST_F(Mixer, RefusesBadSourcesAndRequests) {
    TONAL_Handle m = decodingMixer();
    TONAL_Handle m2 = decodingMixer();
    TONAL_Handle a = src.make(48000, 2, constant(100, 2, 0.1f));
    // Lacks the decode flag, which is what gets it refused below. It borrows the data of a but is
    // never played, so the shared read position does not move.
    TONAL_Handle playing = TONAL_StreamCreate(48000, 2, TONAL_SAMPLE_FLOAT, &VecSource::proc, src.list[0].get());
    TONAL_Handle dummy = TONAL_StreamCreate(48000, 2, TONAL_STREAM_DECODE, nullptr, nullptr);
    // Has to come before the table, since the case expecting TONAL_ERROR_ALREADY needs a to be in
    // one mixer when it is offered to another.
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, 0));
    struct Case {
        TONAL_Handle mixer, source;
        int32_t error;
    } cases[] = {
        {m2, a, TONAL_ERROR_ALREADY},   {m, m, TONAL_ERROR_HANDLE},       {a, m2, TONAL_ERROR_HANDLE},
        {m, 0x80FFFFF0u, TONAL_ERROR_HANDLE}, {m, playing, TONAL_ERROR_DECODE}, {m, dummy, TONAL_ERROR_NOTAVAIL},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(TONAL_Mixer_StreamAddChannel(c.mixer, c.source, 0));
        EXPECT_EQ(TONAL_ErrorGetCode(), c.error) << std::hex << c.mixer << " " << c.source;
    }
    // a is a valid source in m, so the unknown envelope type 4 is the only thing to refuse. The
    // next call turns this round: a valid type, but m2 is not in any mixer at that point.
    EXPECT_FALSE(TONAL_Mixer_ChannelSetEnvelope(a, 4, nullptr, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLTYPE);
    EXPECT_FALSE(TONAL_Mixer_ChannelSetEnvelope(m2, TONAL_MIXER_ENV_VOL, nullptr, 0));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    EXPECT_EQ(TONAL_ChannelGetLength(m, TONAL_POS_BYTE), ~0ull);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    // Position 0 is accepted as a reset, as the hand-over callback below uses it; any target ahead
    // needs the decode-to flag, which is missing here.
    EXPECT_FALSE(TONAL_ChannelSetPosition(m, 800, TONAL_POS_BYTE));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    TONAL_ChannelInfo info;
    ASSERT_TRUE(TONAL_ChannelGetInfo(m, &info));
    EXPECT_EQ(info.ctype, static_cast<uint32_t>(TONAL_CTYPE_STREAM_MIXER));
    // a mixer is a source like any other once it decodes
    EXPECT_TRUE(TONAL_Mixer_StreamAddChannel(m, m2, 0));
    // The second removal fails because the first has already taken a out; a repeated removal is
    // reported as an error rather than ignored.
    EXPECT_TRUE(TONAL_Mixer_ChannelRemove(a));
    EXPECT_FALSE(TONAL_Mixer_ChannelRemove(a));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_HANDLE);
    // removal without auto-free leaves the channel alone
    EXPECT_TRUE(TONAL_ChannelGetInfo(a, &info));
}

TEST_F(Mixer, EmptyMixerEndsOnItsFirstFillOnlyWithTheEndFlag) {
    TONAL_Handle ends = decodingMixer(2, TONAL_MIXER_END);
    float buf[64];
    // With the end flag and no source the mixer reports its end on the very first read, not zero
    // bytes. The next mixer, without the flag, returns 0 bytes and can still be given sources
    // later.
    EXPECT_EQ(TONAL_ChannelGetData(ends, buf, sizeof(buf)), 0xFFFFFFFFu);
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ENDED);
    TONAL_Handle quiet = decodingMixer(2, 0);
    EXPECT_EQ(TONAL_ChannelGetData(quiet, buf, sizeof(buf)), 0u);
    TONAL_Handle nonstop = decodingMixer(2, TONAL_MIXER_NONSTOP);
    // Filled with ones first, so that zeros found afterwards must have been written by the mixer.
    std::fill(std::begin(buf), std::end(buf), 1.0f);
    EXPECT_EQ(TONAL_ChannelGetData(nonstop, buf, sizeof(buf)), sizeof(buf));
    EXPECT_TRUE(std::all_of(std::begin(buf), std::end(buf), [](float v) { return v == 0; }));
}

TEST_F(Mixer, SourceAtTheMixerRateIsCopiedAndRampsInUnlessAskedNotTo) {
    for (bool noRamp : {true, false}) {
        SCOPED_TRACE(noRamp);
        TONAL_Handle m = decodingMixer();
        std::vector<float> data = ramp(3000, 2, 0.25f);
        TONAL_Handle a = src.make(48000, 2, data);
        ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, noRamp ? TONAL_MIXER_CHAN_NORAMPIN : 0));
        // 700 does not divide 3000, so the copy has to carry on correctly across four call
        // boundaries and finish with a short read of 200 frames.
        std::vector<float> out = pull(m, 2, 3000, 700);
        ASSERT_EQ(out.size(), data.size());
        for (size_t i = 0; i < data.size(); ++i) {
            size_t frame = i / 2;
            // The ramp-in lasts 5 ms, which is 240 frames at 48000 Hz, and both samples of a frame
            // share one gain. Frame 0 is silent, frame 120 is at 0.5 and frame 240 is the first at
            // full level.
            float gain = noRamp || frame >= 240 ? 1.0f : static_cast<float>(frame) / 240.0f;
            ASSERT_NEAR(out[i], data[i] * gain, 1e-6f) << i;
        }
        if (noRamp) {
            EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));  // bit for bit
        }
    }
}

// State for an end callback that queues the next source from inside the mixer's own read. The
// object lives in the test body and must outlast the pulls that can trigger the callback.
struct HandOver {
    Sources* sources = nullptr;
    TONAL_Handle mixer = 0;
    std::vector<TONAL_Handle> next;
    uint32_t flags = kNoRampAuto;
    int ends = 0;
    bool setOk = true;
    // Set as a mix-time end sync, so it runs while the mixer is producing data. A source added
    // here continues in the same read, which is why the join leaves no gap.
    static void onEnd(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
        auto* h = static_cast<HandOver*>(user);
        ++h->ends;
        // Returning without adding anything leaves the mixer empty, so with TONAL_MIXER_END it
        // really ends. One queued source therefore gives two calls in all.
        if (h->next.empty()) return;
        TONAL_Handle n = h->next.front();
        h->next.erase(h->next.begin());
        // The library call stands to the left of && so that it is made even after an earlier
        // failure, while setOk stays false once any step has failed.
        h->setOk = TONAL_Mixer_StreamAddChannel(h->mixer, n, h->flags) && h->setOk;
        h->setOk = TONAL_ChannelSetPosition(h->mixer, 0, TONAL_POS_BYTE) && h->setOk;
    }
};

TEST_F(Mixer, GaplessHandOverJoinsTwoSourcesSampleForSample) {
    TONAL_Handle m = decodingMixer(2, TONAL_MIXER_END);
    // Lengths chosen against the 1000-frame reads: the first source runs out 801 frames into the
    // fifth read, so the join falls inside a call and not on its edge.
    std::vector<float> a = ramp(4801, 2, -0.3f), b = ramp(2999, 2, 0.4f);
    TONAL_Handle ha = src.make(48000, 2, a), hb = src.make(48000, 2, b);
    HandOver ho;
    ho.mixer = m;
    ho.next = {hb};
    // Must be in place before the first pull; without it the mixer would end after the first
    // source.
    ASSERT_NE(TONAL_ChannelSetSync(m, TONAL_SYNC_MIXTIME | TONAL_SYNC_END, 0, &HandOver::onEnd, &ho), 0u);
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, ha, kNoRampAuto));
    // More than the 7800 frames available, so the pull stops because the mixer ends and any
    // surplus frame would show in the size check.
    std::vector<float> out = pull(m, 2, 20000, 1000);
    std::vector<float> expect = a;
    expect.insert(expect.end(), b.begin(), b.end());
    ASSERT_EQ(out.size(), expect.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expect.begin()));
    EXPECT_TRUE(ho.setOk);
    // The first end brings in hb, the second finds the queue empty.
    EXPECT_EQ(ho.ends, 2);
    // both auto-free sources are gone once the free thread has run
    TONALX_MixerFreeBarrier();
    TONAL_ChannelInfo info;
    EXPECT_FALSE(TONAL_ChannelGetInfo(ha, &info));
    EXPECT_FALSE(TONAL_ChannelGetInfo(hb, &info));
}

TEST_F(Mixer, GaplessHandOverAt44100Into48000HasNoGapAndNoClick) {
    TONAL_Handle m = decodingMixer(2, TONAL_MIXER_END);
    const uint32_t na = 22050, nb = 22050;
    // one 440 Hz tone cut in two: the join must not be heard
    TONAL_Handle ha = src.make(44100, 2, sine(na, 2, 440, 44100, 0));
    // Starts at frame na of the same tone, so the phase runs on across the cut and any jump in the
    // output comes from the mixer.
    TONAL_Handle hb = src.make(44100, 2, sine(nb, 2, 440, 44100, na));
    HandOver ho;
    ho.mixer = m;
    ho.next = {hb};
    ASSERT_NE(TONAL_ChannelSetSync(m, TONAL_SYNC_MIXTIME | TONAL_SYNC_END, 0, &HandOver::onEnd, &ho), 0u);
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, ha, kNoRampAuto));
    std::vector<float> out = pull(m, 2, 200000, 1000);
    // 44100 input frames become 48000 output frames. The few frames of tolerance leave room for
    // rounding and for the filter at the edges.
    const double expectFrames = (na + nb) * 48000.0 / 44100.0;
    EXPECT_NEAR(out.size() / 2.0, expectFrames, 3.0);
    // compare with the ideal tone at the output rate, away from the very first frames
    const size_t join = static_cast<size_t>(na * 48000.0 / 44100.0);
    double worstAtJoin = 0, worstElsewhere = 0;
    // Leaves out 200 frames at each end, where the filter reaches beyond the available input.
    for (size_t i = 200; i + 200 < out.size() / 2; ++i) {
        double ideal = 0.5 * std::sin(2 * M_PI * 440 * i / 48000.0);
        double err = std::fabs(out[2 * i] - ideal);
        // The cut lies at output frame 24000, so frames 23901 to 24099 count as the join and the
        // rest as elsewhere. Keeping the two maxima apart allows a slightly looser limit at the
        // join without hiding errors in the steady part.
        if (i + 100 > join && i < join + 100) worstAtJoin = std::max(worstAtJoin, err);
        else worstElsewhere = std::max(worstElsewhere, err);
    }
    EXPECT_LT(worstElsewhere, 0.01);
    EXPECT_LT(worstAtJoin, 0.02);  // a click would be a jump of the order of the amplitude
}

// An endless mono source of one value.
struct EndlessSource {
    // Always fills the whole request and never sets the end flag, so the mixer can expect full
    // reads. It keeps no state and needs no user pointer.
    static uint32_t proc(TONAL_Handle, void* buffer, uint32_t length, void*) {
        std::fill_n(static_cast<float*>(buffer), length / 4, 0.1f);
        return length;
    }
};

TEST_F(Mixer, ReadPositionStaysExactOverTenMillionFrames) {
    // 44100 Hz reduces to a step of 147/160 (one filter row per phase); 44100.7 Hz does not (an
    // interpolated table); a halved rate and a pitch change of a float frequency also count.
    for (float freq : {44100.0f, 44100.7f, 22050.0f, 52123.456f}) {
        SCOPED_TRACE(freq);
        TONAL_Handle m = decodingMixer(1);
        TONAL_Handle a = TONAL_StreamCreate(44100, 1, TONAL_SAMPLE_FLOAT | TONAL_STREAM_DECODE, &EndlessSource::proc,
                                            nullptr);
        // Quality 0 selects the 4-tap filter, the shortest there is, as the filter length test
        // shows.
        ASSERT_TRUE(TONAL_ChannelSetAttribute(a, TONAL_ATTRIB_SRC, 0));
        // Replaces the creation rate of 44100, so the step per output frame is freq / 48000.
        // Checks further down use the same float converted to double: 44100.7 has no exact float
        // form, and comparing with the decimal value would add an error of its own.
        ASSERT_TRUE(TONAL_ChannelSetAttribute(a, TONAL_ATTRIB_FREQ, freq));
        ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, TONAL_MIXER_CHAN_NORAMPIN));
        std::vector<float> buf(48000);
        // For 44100 Hz the input position must then be 9187500 frames, and for 22050 Hz 4593750,
        // each within a millionth of a frame.
        const uint64_t frames = 10'000'000;
        uint64_t got = 0;
        while (got < frames) {
            // 208 full reads make 9984000 frames, and the last one asks for the remaining 16000.
            const auto want = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), frames - got));
            const uint32_t r = TONAL_ChannelGetData(m, buf.data(), want * 4);
            ASSERT_EQ(r, want * 4) << got;
            got += want;
            if (got == 48000) {
                // One second of output must have used exactly one second of input, so the position
                // equals the frequency. This catches a wrong start before the long run can blur it
                // with drift.
                EXPECT_NEAR(TONALX_MixerSourceInputPosition(a), static_cast<double>(freq), 1e-6);
            }
        }
        // a step kept to a fixed number of fractional bits would have wandered off by now
        EXPECT_NEAR(TONALX_MixerSourceInputPosition(a), static_cast<double>(frames) * freq / 48000.0, 1e-6);
        EXPECT_NEAR(buf.back(), 0.1f, 1e-6);  // a constant stays constant through every phase
        TONAL_StreamFree(m);
        TONAL_StreamFree(a);
    }
}

TEST_F(Mixer, VolumeEnvelopesFadeLinearly) {
    const uint32_t D = 1000;
    struct Case {
        float from, to;
        bool noRamp;
    } cases[] = {{0, 1, true}, {0, 1, false}, {1, 0, true}, {0.25f, 0.75f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << "->" << c.to << " noRamp " << c.noRamp);
        TONAL_Handle m = decodingMixer(1);
        TONAL_Handle a = src.make(48000, 1, constant(3000, 1, 1.0f));
        ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, c.noRamp ? TONAL_MIXER_CHAN_NORAMPIN : 0));
        // Node positions are bytes of mixer output. A mono float frame has 4 bytes, so the second
        // node lies at frame 1000.
        TONAL_MixerNode nodes[2] = {{0, c.from}, {static_cast<uint64_t>(D) * 4, c.to}};
        // The envelope can be set only once the source is in a mixer, but before the first pull,
        // so that it applies from frame 0.
        ASSERT_TRUE(TONAL_Mixer_ChannelSetEnvelope(a, TONAL_MIXER_ENV_VOL, nodes, 2));
        // Three reads of 333 end at frame 999, so the second node falls just inside the fourth
        // read and the slope has to continue across calls.
        std::vector<float> out = pull(m, 1, 3000, 333);
        ASSERT_EQ(out.size(), 3000u);
        for (uint32_t n = 0; n < 3000; ++n) {
            // Linear between the nodes, and the last value holds after them: 0.25 to 0.75 gives
            // 0.5 at frame 500. The case with ramp-in expects the same line, 0.12 at frame 120, so
            // the 5 ms ramp must not be multiplied onto an envelope that already starts at 0.
            float env = n < D ? c.from + (c.to - c.from) * n / D : c.to;
            // without ramp-in the fade starts from 0 over 5 ms unless the envelope starts there
            if (!c.noRamp && c.from != 0 && n < 240) continue;
            ASSERT_NEAR(out[n], env, 1e-4f) << n;
        }
    }
}

TEST_F(Mixer, CrossfadeOfTwoEnvelopesKeepsTheSum) {
    TONAL_Handle m = decodingMixer(2);
    TONAL_Handle a = src.make(48000, 2, constant(4000, 2, 0.6f));
    TONAL_Handle b = src.make(48000, 2, constant(4000, 2, 0.6f));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, TONAL_MIXER_CHAN_NORAMPIN));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, b, TONAL_MIXER_CHAN_NORAMPIN));
    // A stereo float frame has 8 bytes, so both fades end at frame 2000. At frame 500 the parts
    // are 0.6 * 0.75 and 0.6 * 0.25, which again make 0.6.
    TONAL_MixerNode out[2] = {{0, 1}, {8 * 2000, 0}}, in[2] = {{0, 0}, {8 * 2000, 1}};
    ASSERT_TRUE(TONAL_Mixer_ChannelSetEnvelope(a, TONAL_MIXER_ENV_VOL | TONAL_MIXER_ENV_REMOVE, out, 2));
    ASSERT_TRUE(TONAL_Mixer_ChannelSetEnvelope(b, TONAL_MIXER_ENV_VOL, in, 2));
    // Reads 1000 frames past the end of the fade, where only b is left at full level.
    std::vector<float> got = pull(m, 2, 3000, 500);
    ASSERT_EQ(got.size(), 6000u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], 0.6f, 1e-4f) << i;
    // the fading source was taken out when its envelope ended
    TONALX_MixerFreeBarrier();
    // a has 4000 frames and only 3000 were pulled, so it was the envelope's remove flag and not
    // the end of its data that took it out. b had no such flag and is still there.
    EXPECT_FALSE(TONAL_Mixer_ChannelRemove(a));
    EXPECT_TRUE(TONAL_Mixer_ChannelRemove(b));
}

TEST_F(Mixer, DownmixFollowsTheDefaultMatrix) {
    // A is twice C, and B is about 1.4142 times C. For 4 channels the left output is 0.05 * A +
    // 0.15 * B, about 0.1293.
    const float A = 0.8284271f, B = 0.5857864f, C = 0.41421354f;
    struct Case {
        uint32_t chans;
        std::vector<float> left, right;  // coefficient per input channel
    } cases[] = {
        {3, {A, 0, B}, {0, A, B}},
        {4, {A, 0, B, 0}, {0, A, 0, B}},
        {5, {B, 0, C, C, 0}, {0, B, C, 0, C}},
        {6, {B, 0, C, B, C, 0}, {0, B, C, B, 0, C}},
        {8, {B, 0, C, B, C, 0, B, 0}, {0, B, C, B, 0, C, 0, B}},
    };
    for (const Case& c : cases) {
        for (uint32_t mixChans : {2u, 1u}) {
            SCOPED_TRACE(testing::Message() << c.chans << " into " << mixChans);
            TONAL_Handle m = decodingMixer(mixChans);
            std::vector<float> frame(c.chans);
            // Each input channel has its own level, 0.05, 0.10 and so on, so a coefficient applied
            // to the wrong channel changes the sum.
            for (uint32_t i = 0; i < c.chans; ++i) frame[i] = 0.05f * (i + 1);
            std::vector<float> data;
            for (int f = 0; f < 500; ++f) data.insert(data.end(), frame.begin(), frame.end());
            TONAL_Handle a = src.make(48000, c.chans, data);
            ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, TONAL_MIXER_CHAN_DOWNMIX | TONAL_MIXER_CHAN_NORAMPIN));
            std::vector<float> out = pull(m, mixChans, 400);
            ASSERT_EQ(out.size(), 400u * mixChans);
            float l = 0, r = 0;
            for (uint32_t i = 0; i < c.chans; ++i) {
                l += c.left[i] * frame[i];
                r += c.right[i] * frame[i];
            }
            if (mixChans == 2) {
                EXPECT_NEAR(out[2 * 399], l, 1e-5f);
                EXPECT_NEAR(out[2 * 399 + 1], r, 1e-5f);
            } else {
                // Mono is the mean of the two stereo results, not their sum: for 4 channels
                // (0.1293 + 0.2) / 2, about 0.1646.
                EXPECT_NEAR(out[399], (l + r) / 2, 1e-5f);
            }
        }
    }
}

TEST_F(Mixer, PanSpeakersAndMonoPlacement) {
    struct Case {
        uint32_t srcChans, mixChans, flags;
        // Pan lowers the far side and leaves the near side as it is: 0.5 turns a left sample of
        // 0.5 into 0.25, while the right stays 0.25. A mono source in a mono mixer ignores it.
        float pan;
        std::vector<float> expect;  // per mixer channel, source samples 0.5 (and 0.25 on a second channel)
    } cases[] = {
        {2, 2, 0, -1.0f, {0.5f, 0}},
        {2, 2, 0, 0.5f, {0.25f, 0.25f}},
        {1, 2, 0, 0, {0.5f, 0.5f}},
        {1, 1, 0, -1.0f, {0.5f}},
        {1, 4, 0x02000000u, 0, {0, 0, 0.5f, 0.5f}},
        {1, 4, 0x02000000u | TONAL_SPEAKER_RIGHT, 0, {0, 0, 0, 0.5f}},
        {2, 4, 0x02000000u, 0, {0, 0, 0.5f, 0.25f}},
        {2, 6, 0x02000000u, 0, {0, 0, 0, 0, 0.5f, 0.25f}},  // pairs 2 and 3 swap on 5 to 8 channels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcChans << " into " << c.mixChans << " flags " << std::hex << c.flags);
        TONAL_Handle m = decodingMixer(c.mixChans);
        std::vector<float> data;
        for (int f = 0; f < 600; ++f) {
            data.push_back(0.5f);
            // Half the first channel's level, so that swapped channels would be noticed.
            if (c.srcChans == 2) data.push_back(0.25f);
        }
        TONAL_Handle a = src.make(48000, c.srcChans, data);
        ASSERT_TRUE(TONAL_ChannelSetAttribute(a, TONAL_ATTRIB_PAN, c.pan));
        ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, c.flags | TONAL_MIXER_CHAN_NORAMPIN));
        std::vector<float> out = pull(m, c.mixChans, 500);
        ASSERT_EQ(out.size(), 500u * c.mixChans);
        // One frame is enough because the input is constant. Channels the source is not sent to
        // must be exactly silent within the tolerance, not merely quieter.
        for (uint32_t ch = 0; ch < c.mixChans; ++ch) EXPECT_NEAR(out[499 * c.mixChans + ch], c.expect[ch], 1e-6f) << ch;
    }
    TONAL_Handle m = decodingMixer(2);
    TONAL_Handle a = src.make(48000, 2, constant(10, 2, 0));
    // A stereo mixer has no second pair to send to. The next call fails for another reason in the
    // flags: it asks for a single side of a pair with a two-channel source.
    EXPECT_FALSE(TONAL_Mixer_StreamAddChannel(m, a, 0x02000000u));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_SPEAKER);
    EXPECT_FALSE(TONAL_Mixer_StreamAddChannel(m, a, 0x01000000u | TONAL_SPEAKER_LEFT));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_SPEAKER);
}

TEST_F(Mixer, DelayLengthAndVolumeChanges) {
    // Nonstop makes the mixer deliver silence after both sources are finished; otherwise the pull
    // would come back shorter than 3000 frames.
    TONAL_Handle m = decodingMixer(1, TONAL_MIXER_NONSTOP);
    TONAL_Handle a = src.make(48000, 1, constant(5000, 1, 0.5f));
    TONAL_Handle b = src.make(48000, 1, constant(5000, 1, 0.25f));
    // a starts after 1500 frames (two whole calls and part of a third) and mixes 700 frames;
    // b mixes one frame although only one byte was asked for
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannelEx(m, a, TONAL_MIXER_CHAN_NORAMPIN, 1500 * 4, 700 * 4));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannelEx(m, b, TONAL_MIXER_CHAN_NORAMPIN, 0, 1));
    // In reads of 600 frames, a starts 300 frames into the third and stops 400 frames into the
    // fourth.
    std::vector<float> out = pull(m, 1, 3000, 600);
    ASSERT_EQ(out.size(), 3000u);
    for (uint32_t i = 0; i < 3000; ++i) {
        float expect = (i == 0 ? 0.25f : 0) + (i >= 1500 && i < 2200 ? 0.5f : 0);
        // Exact equality holds because nothing is scaled, ramped or resampled here; frame 2199 is
        // the last one carrying a.
        ASSERT_EQ(out[i], expect) << i;
    }
    // a volume change ramps over 5 ms
    TONAL_Handle c = src.make(48000, 1, constant(5000, 1, 1.0f));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, c, TONAL_MIXER_CHAN_NORAMPIN));
    // Lets c run at full volume first, so the ramp checked below starts from 1.0. a and b have
    // used up their lengths, so c is heard alone.
    pull(m, 1, 100);
    ASSERT_TRUE(TONAL_ChannelSetAttribute(c, TONAL_ATTRIB_VOL, 0.5f));
    out = pull(m, 1, 400);
    ASSERT_EQ(out.size(), 400u);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // Frame 120 is halfway through the 240-frame ramp from 1.0 to 0.5, hence 0.75; frame 300 lies
    // beyond its end.
    EXPECT_NEAR(out[120], 0.75f, 1e-5f);
    EXPECT_FLOAT_EQ(out[300], 0.5f);
}

TEST_F(Mixer, FilterLengthFollowsTheQualityAttribute) {
    TONAL_Handle m = decodingMixer();
    struct Case {
        float quality;
        uint32_t taps;
    } cases[] = {{0, 4}, {1, 8}, {2.7f, 16}, {4, 64}, {5, 128}, {9, 128}, {-3, 4}};
    for (const Case& c : cases) {
        // The rate differs from the mixer's 48000 Hz, so the source needs a filter. No data is
        // pulled: the length is already known after adding.
        TONAL_Handle a = src.make(44100, 2, constant(10, 2, 0));
        ASSERT_TRUE(TONAL_ChannelSetAttribute(a, TONAL_ATTRIB_SRC, c.quality));
        ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, 0));
        // The length is 4 doubled once per whole quality step. 2.7 counts as 2 and gives 16, while
        // 9 is held to 5 and -3 to 0.
        EXPECT_EQ(TONALX_MixerSourceFilterLength(a), c.taps) << c.quality;
    }
    // a change while in the mixer picks a new filter
    TONAL_Handle a = src.make(44100, 2, constant(10, 2, 0));
    ASSERT_TRUE(TONAL_ChannelSetAttribute(a, TONAL_ATTRIB_SRC, 1));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, 0));
    ASSERT_TRUE(TONAL_ChannelSetAttribute(a, TONAL_ATTRIB_SRC, 3));
    EXPECT_EQ(TONALX_MixerSourceFilterLength(a), 32u);
}

// Removes the source from inside its own mix-time position sync.
struct SelfRemove {
    TONAL_Handle source = 0;
    bool removed = false;
    static void onPos(TONAL_Handle, TONAL_Handle, uint32_t, void* user) {
        auto* s = static_cast<SelfRemove*>(user);
        // The result is kept and checked after the pull, since this runs in the middle of the
        // mixer's read.
        s->removed = TONAL_Mixer_ChannelRemove(s->source);
    }
};

TEST_F(Mixer, RemovalFromInsideTheSourcesOwnSync) {
    TONAL_Handle m = decodingMixer(1, TONAL_MIXER_NONSTOP);
    TONAL_Handle a = src.make(48000, 1, constant(5000, 1, 0.5f));
    SelfRemove sr;
    sr.source = a;
    // The position is in bytes of the source, so the sync fires at frame 300, well inside the
    // first read of 1000.
    ASSERT_NE(TONAL_ChannelSetSync(a, TONAL_SYNC_MIXTIME | TONAL_SYNC_POS, 300 * 4, &SelfRemove::onPos, &sr), 0u);
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, TONAL_MIXER_CHAN_NORAMPIN));
    // Piece and total are equal so that one single read covers the sync; smaller pieces would let
    // the removal take effect before frame 999.
    std::vector<float> first = pull(m, 1, 1000, 1000);
    ASSERT_EQ(first.size(), 1000u);
    EXPECT_TRUE(sr.removed);
    EXPECT_EQ(first[999], 0.5f);  // the current call still carries its data
    std::vector<float> next = pull(m, 1, 1000, 1000);
    ASSERT_EQ(next.size(), 1000u);
    // Only nonstop turns an empty mixer into full reads of zeros, so both the size and the silence
    // are meaningful here.
    EXPECT_TRUE(std::all_of(next.begin(), next.end(), [](float v) { return v == 0; }));
    TONALX_MixerFreeBarrier();
    TONAL_ChannelInfo info;
    EXPECT_TRUE(TONAL_ChannelGetInfo(a, &info));  // not auto-free: the channel stays
    EXPECT_FALSE(TONAL_Mixer_ChannelRemove(a));
}

TEST_F(Mixer, FreeingASourceChannelTakesItOutOfItsMixer) {
    TONAL_Handle m = decodingMixer(1, TONAL_MIXER_END);
    TONAL_Handle a = src.make(48000, 1, constant(5000, 1, 0.5f));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, 0));
    // Makes the mixer use the source first, so that the free meets a channel already being mixed
    // and not one merely attached.
    pull(m, 1, 100);
    ASSERT_TRUE(TONAL_StreamFree(a));
    EXPECT_FALSE(TONAL_Mixer_ChannelRemove(a));
    float buf[16];
    EXPECT_EQ(TONAL_ChannelGetData(m, buf, sizeof(buf)), 0xFFFFFFFFu);  // empty and ended
    // freeing a mixer frees its auto-free sources
    TONAL_Handle m2 = decodingMixer(1);
    TONAL_Handle b = src.make(48000, 1, constant(5000, 1, 0.5f));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m2, b, TONAL_STREAM_AUTOFREE));
    // b is never freed by the test. The barrier below has to come before the lookup, or the handle
    // might still be found.
    ASSERT_TRUE(TONAL_StreamFree(m2));
    TONALX_MixerFreeBarrier();
    TONAL_ChannelInfo info;
    EXPECT_FALSE(TONAL_ChannelGetInfo(b, &info));
}

TEST_F(Mixer, PausedSourcesCountAsPresentAndALimitSourceCapsTheOutput) {
    // a paused source keeps an end-when-empty mixer going with no output
    TONAL_Handle m = decodingMixer(1, TONAL_MIXER_END);
    TONAL_Handle paused = src.make(48000, 1, constant(1000, 1, 0.5f));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, paused, TONAL_MIXER_CHAN_PAUSE));
    float buf[256];
    // Zero bytes without an error is the difference from an empty mixer with the same flag, which
    // reports TONAL_ERROR_ENDED.
    EXPECT_EQ(TONAL_ChannelGetData(m, buf, sizeof(buf)), 0u);
    EXPECT_EQ(TONAL_ErrorGetCode(), 0);
    // a limit source that falls short holds the other sources back to what it produced
    TONAL_Handle m2 = decodingMixer(1);
    TONAL_Handle full = src.make(48000, 1, constant(5000, 1, 0.25f));
    TONAL_Handle limit = src.make(48000, 1, constant(5000, 1, 0.5f));
    // list.back() belongs to the source made last, so this line has to stay directly behind the
    // creation of limit.
    src.list.back()->limit = 300;  // only 300 frames are there so far
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m2, full, TONAL_MIXER_CHAN_NORAMPIN));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m2, limit, TONAL_MIXER_CHAN_NORAMPIN | TONAL_MIXER_CHAN_LIMIT));
    std::vector<float> out(1000);
    // 1000 frames are asked for and 300 come back, although full could have supplied all of them.
    // Both sources advance by the same amount and stay aligned.
    ASSERT_EQ(TONAL_ChannelGetData(m2, out.data(), 4000), 300u * 4);
    for (int i = 0; i < 300; ++i) ASSERT_FLOAT_EQ(out[i], 0.75f) << i;
    // nothing more from it: nothing from the mixer either; then it catches up where it stopped
    EXPECT_EQ(TONAL_ChannelGetData(m2, out.data(), 4000), 0u);
    // The stall raised no end flag, so the source is still in the mixer and goes on as soon as
    // more data is there.
    src.list.back()->limit = SIZE_MAX;
    ASSERT_EQ(TONAL_ChannelGetData(m2, out.data(), 400), 400u);
    for (int i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(out[i], 0.75f) << i;
}

// With an update period of 0 the test fills the playback buffer itself, so it can tell what has
// been mixed from what has been heard.
class PlayingMixer : public Mixer {
protected:
    uint32_t updatePeriod() const override { return 0; }
};

TEST_F(PlayingMixer, AutoFreeSourceIsFreedOnlyAfterItsLastDataWasHeard) {
    TONAL_Handle m = TONAL_Mixer_StreamCreate(48000, 2, static_cast<uint32_t>(TONAL_SAMPLE_FLOAT) | TONAL_MIXER_END);
    ASSERT_NE(m, 0u) << TONAL_ErrorGetCode();
    TONAL_Handle a = src.make(48000, 2, constant(2400, 2, 0.3f));  // 50 ms
    // Ten seconds long, so the mixer does not run empty and end while the test waits for a to be
    // freed.
    TONAL_Handle keep = src.make(48000, 2, constant(480000, 2, 0.1f));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, kNoRampAuto));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, keep, TONAL_MIXER_CHAN_NORAMPIN));
    ASSERT_TRUE(TONAL_ChannelPlay(m, 0));
    TONAL_ChannelInfo info;
    // the whole of a is mixed into the buffer at once, but nothing of it is heard yet
    ASSERT_TRUE(TONAL_ChannelUpdate(m, 200));
    ASSERT_TRUE(TONAL_ChannelUpdate(m, 200));
    TONALX_MixerFreeBarrier();
    EXPECT_TRUE(TONAL_ChannelGetInfo(a, &info));
    bool freed = false;
    uint64_t heardAtFree = 0;
    // Bounds the wait to 40 * 480 frames, 400 ms, far beyond the 50 ms that a lasts.
    for (int pass = 0; pass < 40 && !freed; ++pass) {
        renderAndAdvance(480);
        // Read before the update that may lead to the free, so the recorded position does not run
        // ahead of it.
        uint64_t heard = TONAL_ChannelGetPosition(m, TONAL_POS_BYTE);
        TONAL_ChannelUpdate(m, 200);
        TONALX_MixerFreeBarrier();
        if (!TONAL_ChannelGetInfo(a, &info)) {
            freed = true;
            heardAtFree = heard;
        }
    }
    ASSERT_TRUE(freed);
    // a takes 2400 * 8 = 19200 bytes in the mix, and freeing it any earlier would mean that part
    // of it was still unheard.
    EXPECT_GE(heardAtFree, 2400u * 8);
    // The free may come less than two passes of 480 frames late, so below 26880 bytes.
    EXPECT_LT(heardAtFree, 2400u * 8 + 2 * 480 * 8);
}

TEST_F(Mixer, PositionResetWithDecodeForwardSkipsAndOptionsAreKept) {
    TONAL_Handle m = decodingMixer(1, TONAL_MIXER_NONSTOP);
    // Sample n holds n * 1e-5, so the value read after the jump tells which frame the mixer
    // reached.
    TONAL_Handle a = src.make(48000, 1, ramp(5000, 1, 0.0f));
    ASSERT_TRUE(TONAL_Mixer_StreamAddChannel(m, a, TONAL_MIXER_CHAN_NORAMPIN));
    // Moves the total to 400 bytes, so a target of 40 lies behind it.
    pull(m, 1, 100);
    // behind the total: refused; ahead: the mixer runs on to it without output
    EXPECT_FALSE(TONAL_ChannelSetPosition(m, 40, TONAL_POS_BYTE | TONAL_POS_DECODETO));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_POSITION);
    ASSERT_TRUE(TONAL_ChannelSetPosition(m, 1000 * 4, TONAL_POS_BYTE | TONAL_POS_DECODETO));
    std::vector<float> out = pull(m, 1, 10);
    ASSERT_EQ(out.size(), 10u);
    // Frame 1000 of the source, 0.01: the skipped frames were really taken from it and not just
    // counted.
    EXPECT_FLOAT_EQ(out[0], 1000 * 1e-5f);

    // The value 0 is accepted but raised to the minimum of 1.
    EXPECT_TRUE(TONAL_SetConfig(TONAL_CONFIG_MIXER_BUFFER, 0));
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_MIXER_BUFFER), 1u);
    EXPECT_TRUE(TONAL_SetConfig(TONAL_CONFIG_MIXER_POSEX, 500));
    EXPECT_EQ(TONAL_GetConfig(TONAL_CONFIG_MIXER_POSEX), 500u);
    // Replaces the 500 set above before the mixer with position records is created.
    EXPECT_TRUE(TONAL_SetConfig(TONAL_CONFIG_MIXER_POSEX, 2000));
    // latency exists only on a decoding mixer that keeps position records
    float lat = 0.5f;
    EXPECT_FALSE(TONAL_ChannelSetAttribute(m, TONAL_ATTRIB_MIXER_LATENCY, lat));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_NOTAVAIL);
    TONAL_Handle withRecords = decodingMixer(1, TONAL_MIXER_POSEX);
    EXPECT_TRUE(TONAL_ChannelSetAttribute(withRecords, TONAL_ATTRIB_MIXER_LATENCY, 0.01f));
    ASSERT_TRUE(TONAL_ChannelGetAttribute(withRecords, TONAL_ATTRIB_MIXER_LATENCY, &lat));
    EXPECT_NEAR(lat, 0.01f, 1e-4f);
    // Refused for its value and not for the kind of mixer, hence a different error from the one
    // above.
    EXPECT_FALSE(TONAL_ChannelSetAttribute(withRecords, TONAL_ATTRIB_MIXER_LATENCY, -1));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);
}

}  // namespace
