// The echoes, the reverb and the swept effects of the add-on: channel counts, parameter checks,
// impulse responses that follow their recurrences, the frozen reverb, and the sweeps' turns.
#include "AudioLibrary/fx/FxTestSupport.h"

#include <cmath>
#include <memory>

namespace {

using fxtest::drain;

class DelayEffects : public fxtest::FxStreams {
protected:
    template <typename P>
    TONAL_Handle withEffect(TONAL_Handle h, uint32_t type, const P& params) {
        TONAL_Handle fx = TONAL_ChannelSetFX(h, type, 0);
        EXPECT_NE(fx, 0u) << TONAL_ErrorGetCode();
        EXPECT_TRUE(TONAL_FXSetParameters(fx, &params)) << TONAL_ErrorGetCode();
        return fx;
    }
};

std::vector<float> impulseAt(size_t frames, uint32_t chans, size_t sample) {
    std::vector<float> v(frames * chans, 0.0f);
    v[sample] = 1.0f;
    return v;
}

TEST_F(DelayEffects, ChannelCountsAndParameterChecks) {
    TONAL_Handle six = floatStream(std::vector<float>(6 * 1024, 0.1f), 6);
    for (uint32_t type : {TONAL_FX_CROSS_ECHO, TONAL_FX_CROSS_REVERB}) {
        EXPECT_EQ(TONAL_ChannelSetFX(six, type, 0), 0u);
        EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_FORMAT);
    }
    TONAL_Handle three = floatStream(std::vector<float>(3 * 1024, 0.1f), 3);
    TONAL_Handle stereoEcho = TONAL_ChannelSetFX(three, TONAL_FX_ECHO_STEREO, 0);
    const TONAL_FXStereoEchoParams crossed{1, 1, 0, 0.1f, 1, -1};
    EXPECT_FALSE(TONAL_FXSetParameters(stereoEcho, &crossed));
    EXPECT_EQ(TONAL_ErrorGetCode(), TONAL_ERROR_ILLPARAM);

    TONAL_Handle h = floatStream(std::vector<float>(2 * 1024, 0.1f), 2);
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> record;
        bool accepted;
    };
    auto rec = [](const auto& p) {
        std::vector<uint8_t> v(sizeof(p));
        std::memcpy(v.data(), &p, sizeof(p));
        return v;
    };
    const Case cases[] = {
        {"cross echo 1199 frames", TONAL_FX_CROSS_ECHO, rec(TONAL_FXCrossEchoParams{0.5f, 1199}), false},
        {"cross echo 1200 frames", TONAL_FX_CROSS_ECHO, rec(TONAL_FXCrossEchoParams{0.5f, 1200}), true},
        {"cross echo 30001 frames", TONAL_FX_CROSS_ECHO, rec(TONAL_FXCrossEchoParams{0.5f, 30001}), false},
        {"cross reverb 10001 frames", TONAL_FX_CROSS_REVERB, rec(TONAL_FXCrossReverbParams{0.5f, 10001}), false},
        {"negative level", TONAL_FX_CROSS_ECHO, rec(TONAL_FXCrossEchoParams{-0.1f, 2000}), false},
        {"stereo echo on a pair", TONAL_FX_ECHO_STEREO, rec(crossed), true},
        {"echo without delay", TONAL_FX_ECHO_FEEDBACK, rec(TONAL_FXEchoFeedbackParams{1, 1, 0, 0, -1}), false},
        {"echo feedback above 1", TONAL_FX_ECHO_FEEDBACK, rec(TONAL_FXEchoFeedbackParams{1, 1, 1.1f, 0.1f, -1}), false},
        {"simple echo wet above 2", TONAL_FX_ECHO_SIMPLE, rec(TONAL_FXEchoSimpleParams{1, 2.1f, 0.1f, -1}), false},
        {"chorus sweep of 6001 ms", TONAL_FX_CHORUS, rec(TONAL_FXChorusParams{1, 1, 0, 1, 6001, 1, -1}), false},
        {"chorus sweep of 6000 ms", TONAL_FX_CHORUS, rec(TONAL_FXChorusParams{1, 1, 0, 1, 6000, 1, -1}), true},
        {"chorus rate 0", TONAL_FX_CHORUS, rec(TONAL_FXChorusParams{1, 1, 0, 1, 10, 0, -1}), false},
        {"flanger speed 0.1", TONAL_FX_FLANGER, rec(TONAL_FXFlangerParams{0.5f, 0.1f, -1}), false},
        {"phaser rate 10", TONAL_FX_PHASER, rec(TONAL_FXPhaserParams{1, 1, 0, 10, 1, 100, -1}), false},
        {"auto-wah freq 1000", TONAL_FX_AUTOWAH, rec(TONAL_FXAutoWahParams{1, 1, 0, 1, 1, 1000, -1}), false},
        {"reverb wet above 3", TONAL_FX_REVERB, rec(TONAL_FXReverbParams{0, 3.5f, 0.5f, 0.5f, 1, 0, -1}), false},
        {"reverb dry above 1", TONAL_FX_REVERB, rec(TONAL_FXReverbParams{1.5f, 1, 0.5f, 0.5f, 1, 0, -1}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TONAL_Handle fx = TONAL_ChannelSetFX(h, c.type, 0);
        ASSERT_NE(fx, 0u);
        std::vector<uint8_t> before(c.record.size());
        ASSERT_TRUE(TONAL_FXGetParameters(fx, before.data()));
        EXPECT_EQ(TONAL_FXSetParameters(fx, c.record.data()) != 0, c.accepted);
        EXPECT_EQ(TONAL_ErrorGetCode(), c.accepted ? TONAL_OK : TONAL_ERROR_ILLPARAM);
        std::vector<uint8_t> after(c.record.size());
        ASSERT_TRUE(TONAL_FXGetParameters(fx, after.data()));
        EXPECT_EQ(after, c.accepted ? c.record : before);
        EXPECT_TRUE(TONAL_ChannelRemoveFX(h, fx));
    }
}

// The echoes' impulse responses: each channel hears itself (or with the cross echoes the other
// side) one delay later, and feedback scales every further repeat.
TEST_F(DelayEffects, EchoImpulseResponses) {
    {
        const size_t d = 2000;
        TONAL_Handle h = floatStream(impulseAt(4 * d, 2, 0), 2);
        withEffect(h, TONAL_FX_CROSS_ECHO, TONAL_FXCrossEchoParams{0.5f, static_cast<int32_t>(d)});
        const std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), 8 * d);
        for (size_t f = 0; f < 4 * d; ++f) {
            ASSERT_EQ(out[2 * f], f == 0 ? 1.0f : 0.0f) << f;
            ASSERT_EQ(out[2 * f + 1], f == d ? 0.5f : 0.0f) << f;  // stores the dry input: one repeat
        }
    }
    {
        // the cross reverb stores its output: left -> right at once, then around again
        const size_t d = 1500;
        TONAL_Handle h = floatStream(impulseAt(3 * d, 2, 0), 2);
        withEffect(h, TONAL_FX_CROSS_REVERB, TONAL_FXCrossReverbParams{0.5f, static_cast<int32_t>(d)});
        const std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), 6 * d);
        EXPECT_EQ(out[0], 1.0f);
        EXPECT_EQ(out[1], 0.5f);
        EXPECT_EQ(out[2 * d], 0.25f);      // left: the right output stored a delay ago
        EXPECT_EQ(out[2 * d + 1], 0.125f);  // right: from the left output just made
        EXPECT_EQ(out[2 * 2 * d], 0.0625f);
    }
    {
        const size_t d = 441;  // 10 ms
        TONAL_Handle h = floatStream(impulseAt(4 * d, 2, 1), 2);
        withEffect(h, TONAL_FX_ECHO_FEEDBACK, TONAL_FXEchoFeedbackParams{0.25f, 1, -0.5f, (d + 0.5f) / 44100, -1});
        const std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), 8 * d);
        for (size_t f = 0; f < 4 * d; ++f) {
            ASSERT_EQ(out[2 * f], 0.0f) << f;
            const float want = f == 0 ? 0.25f : f % d ? 0.0f : std::pow(-0.5f, static_cast<float>(f / d - 1));
            ASSERT_EQ(out[2 * f + 1], want) << f;
        }
    }
    {
        const size_t d = 882;  // 20 ms: the stereo echo's ring holds d frames, so it repeats after d - 1
        TONAL_Handle h = floatStream(impulseAt(3 * d, 2, 0), 2);
        withEffect(h, TONAL_FX_ECHO_STEREO, TONAL_FXStereoEchoParams{0, 1, 0.5f, (d + 0.5f) / 44100, 1, -1});
        const std::vector<float> out = drain<float>(h);
        ASSERT_EQ(out.size(), 6 * d);
        for (size_t f = 0; f < 3 * d; ++f) {
            ASSERT_EQ(out[2 * f], f == 2 * d - 1 ? 0.5f : 0.0f) << f;  // fed back through the right
            ASSERT_EQ(out[2 * f + 1], f == d - 1 ? 1.0f : f == 3 * d - 1 ? 0.25f : 0.0f) << f;
        }
    }
}

// Mode 1 freezes the reverb: the combs keep ringing without loss and new input changes nothing.
TEST_F(DelayEffects, FrozenReverbKeepsRingingWithoutNewInput) {
    const size_t frames = 44100;
    std::vector<float> quietAfter = fxtest::noise(2 * frames, 0.5f);
    std::vector<float> loudAfter = quietAfter;
    const size_t freezeAt = 8192;
    std::fill(quietAfter.begin() + 2 * freezeAt, quietAfter.end(), 0.0f);
    std::vector<float> outs[2];
    for (int run = 0; run < 2; ++run) {
        TONAL_Handle h = floatStream(run ? loudAfter : quietAfter, 2);
        TONAL_Handle fx = withEffect(h, TONAL_FX_REVERB, TONAL_FXReverbParams{0, 1, 0.8f, 0.3f, 1, 0, -1});
        outs[run] = drain<float>(h, 2 * freezeAt * 4);
        const TONAL_FXReverbParams frozen{0, 1, 0.8f, 0.3f, 1, 1, -1};
        ASSERT_TRUE(TONAL_FXSetParameters(fx, &frozen));
        std::vector<float> rest = drain<float>(h);
        outs[run].insert(outs[run].end(), rest.begin(), rest.end());
        ASSERT_EQ(outs[run].size(), 2 * frames);
    }
    EXPECT_EQ(outs[0], outs[1]);  // what came in after the freeze was not heard
    double early = 0, late = 0;
    for (size_t i = 2 * freezeAt; i < 2 * (freezeAt + 4410); ++i) early += outs[0][i] * outs[0][i];
    for (size_t i = 2 * (frames - 4410); i < 2 * frames; ++i) late += outs[0][i] * outs[0][i];
    EXPECT_GT(early, 0.0);
    EXPECT_NEAR(late / early, 1.0, 0.25);  // still ringing, at the same level, 0.8 s later
}

// With a ramp for input the flanger's output tells its delay position: y = 2x - 350 + position
// at full mix. The position runs from 175 up to 349, turns, runs down to 0 and turns again.
TEST_F(DelayEffects, FlangerTurnsAtItsEnds) {
    const size_t frames = 8000;
    std::vector<float> ramp(frames);
    for (size_t i = 0; i < frames; ++i) ramp[i] = static_cast<float>(i);
    TONAL_Handle h = floatStream(ramp, 1);
    withEffect(h, TONAL_FX_FLANGER, TONAL_FXFlangerParams{1, 0.09f, -1});
    const std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), frames);
    double top = 0, bottom = 400, prev = 0, direction = 0;
    size_t turns = 0;
    for (size_t i = 350; i < frames; ++i) {  // the ring is full of the ramp from here
        const double position = out[i] - 2.0 * ramp[i] + 350;
        top = std::max(top, position);
        bottom = std::min(bottom, position);
        const double step = position - prev;
        if (i > 350 && std::fabs(step) > 0.01) {  // a turn repeats one position
            if (direction * step < 0) ++turns;
            direction = step;
        }
        prev = position;
    }
    EXPECT_NEAR(top, 349, 0.1);
    EXPECT_NEAR(bottom, 0, 0.1);
    EXPECT_EQ(turns, 2u);
}

// The chorus ring reaches the longest delay of its sweep: a sweep pinned at 3 s brings the dry
// impulse back three seconds later (the sweep dithers around 3 s, so the echo may sound on the
// frame before as well).
TEST_F(DelayEffects, ChorusRingCoversTheLongestSweep) {
    const size_t d = 3 * 44100;
    TONAL_Handle h = floatStream(impulseAt(d + 10, 1, 0), 1);
    withEffect(h, TONAL_FX_CHORUS, TONAL_FXChorusParams{1, 0.5f, 0, 3000, 3000, 0.001f, -1});
    const std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), d + 10);
    EXPECT_EQ(out[0], 1.0f);
    std::vector<size_t> echoes;
    for (size_t i = 1; i < out.size(); ++i) {
        if (out[i] == 0) continue;
        EXPECT_EQ(out[i], 0.5f) << i;
        echoes.push_back(i);
    }
    ASSERT_FALSE(echoes.empty());
    for (size_t at : echoes) EXPECT_TRUE(at == d || at == d - 1) << at;
}

// The phaser's chain of first-order all-passes keeps the level of white noise.
TEST_F(DelayEffects, PhaserChainKeepsTheLevel) {
    const std::vector<float> in = fxtest::noise(44100, 0.5f);
    TONAL_Handle h = floatStream(in, 1);
    withEffect(h, TONAL_FX_PHASER, TONAL_FXPhaserParams{0, 1, 0, 1, 4, 200, -1});
    const std::vector<float> out = drain<float>(h);
    ASSERT_EQ(out.size(), in.size());
    double pin = 0, pout = 0;
    for (size_t i = 0; i < in.size(); ++i) pin += in[i] * in[i], pout += out[i] * out[i];
    EXPECT_NEAR(10 * std::log10(pout / pin), 0, 0.3);
    EXPECT_GT(fxtest::difference(out, in).db, -10);  // the phase did change
}

}  // namespace
