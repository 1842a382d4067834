// The equalizer on a library channel, over a recording double of the four library calls: the
// shift of the bands, what is re-sent after an edit, the preamp effect's life, and moving to a
// new channel.
#include "AudioEqualizer/Equalizer.h"
#include "AudioPlayback/TonalEngine/TonalEqualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using tonaric::Equalizer;
using tonaric::TonalEqualizer;

// The meaning of the fields depends on what: "set" holds type, priority and channel; "remove"
// holds channel and effect; "band" holds effect, band index and gain; "volume" holds effect,
// channel number and level.
struct Call {
    std::string what;  // "set", "remove", "band", "volume"
    uint32_t a = 0, b = 0;
    float value = 0;
};

class RecordingCalls final : public tonaric::TonalEffectCalls {
public:
    TONAL_Handle setFX(TONAL_Handle channel, uint32_t type, int32_t priority) override {
        // Handles count up from a nonzero start and are not reused, so an old effect can be told
        // from its replacement and 0 can stand for no effect.
        const TONAL_Handle h = next++;
        types[h] = type;
        calls.push_back({"set", type, static_cast<uint32_t>(priority), static_cast<float>(channel)});
        return h;
    }
    bool removeFX(TONAL_Handle channel, TONAL_Handle fx) override {
        calls.push_back({"remove", channel, fx});
        return true;
    }
    bool setParameters(TONAL_Handle fx, const void* params) override {
        // The parameters arrive untyped, so the type noted in setFX decides which struct to copy
        // out. An effect must therefore have been made through setFX first.
        if (types[fx] == TONAL_FX_PEAKEQ) {
            TONAL_FXPeakEQParams p;
            std::memcpy(&p, params, sizeof(p));
            calls.push_back({"band", fx, static_cast<uint32_t>(p.lBand), p.fGain});
        } else {
            TONAL_FXVolumeParams p;
            std::memcpy(&p, params, sizeof(p));
            calls.push_back({"volume", fx, static_cast<uint32_t>(p.lChannel), p.fVolume});
        }
        return true;
    }
    int32_t errorCode() override { return 0; }

    // Hands over the calls and empties the list, so each check sees only what happened since the
    // last take().
    std::vector<Call> take() { return std::exchange(calls, {}); }
    std::vector<Call> calls;
    std::map<TONAL_Handle, uint32_t> types;
    TONAL_Handle next = 0x80000100;
};

// Keeps the order of sending but not the band indices, so a skipped band shows only as a shorter
// list.
std::vector<float> bandGains(const std::vector<Call>& calls) {
    std::vector<float> out;
    for (const Call& c : calls)
        if (c.what == "band") out.push_back(c.value);
    return out;
}

Equalizer::Ptr preset(std::vector<double> gains, float preamp) {
    return Equalizer::make("p", "C7FB46D3-6DFF-4D5F-8FDC-754655DDF8E7", gains, preamp, true);
}

TEST(TonalEqualizer, BandsAreShiftedSoTheHighestBoostSitsAtZero) {
    auto calls = std::make_shared<RecordingCalls>();
    TonalEqualizer eq(calls);
    eq.updateFromEqualizer(*preset({3, 6, 0, 0, 0, 0, 0, 0, 0, 0}, 0));
    EXPECT_TRUE(calls->take().empty());  // no channel yet
    eq.applyToStream(0x80000001);
    const std::vector<Call> made = calls->take();
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made[0].what, "set");
    EXPECT_EQ(made[0].a, static_cast<uint32_t>(TONAL_FX_PEAKEQ));
    EXPECT_EQ(made[0].b, 0u);
    // The highest gain, 6, is subtracted from every band: 3 becomes -3, 6 becomes 0 and 0 becomes
    // -6. All ten are sent because the effect is new, even the one that lands on 0.
    EXPECT_EQ(bandGains(made), (std::vector<float>{-3, 0, -6, -6, -6, -6, -6, -6, -6, -6}));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(eq.band(i).fBandwidth, 1.0f);
        EXPECT_EQ(eq.band(i).fQ, 0.0f);
        EXPECT_EQ(eq.band(i).fCenter, Equalizer::kBandFrequencies[i]);
    }

    TonalEqualizer cutOnly(calls);
    cutOnly.applyToStream(0x80000002);
    calls->take();
    // The highest gain is 0, so nothing is shifted. The channel was given flat bands before this,
    // which is why only the three changed ones are sent.
    cutOnly.updateFromEqualizer(*preset({-1, -2, 0, 0, 0, 0, 0, 0, 0, -4}, 0));
    EXPECT_EQ(bandGains(calls->take()), (std::vector<float>{-1, -2, -4}));  // unshifted; the zeros did not move
}

TEST(TonalEqualizer, OnlyBandsThatMovedAreSentAgain) {
    auto calls = std::make_shared<RecordingCalls>();
    TonalEqualizer eq(calls);
    Equalizer::Ptr p = preset({0, 0, 0, 0, -2, 0, 0, 0, 0, 0}, 0);
    eq.updateFromEqualizer(*p);
    eq.applyToStream(0x80000001);
    calls->take();
    // 0.04 dB away from the -2 that was sent is too little to send.
    p->setGainForBandAtIndex(-2.04f, 4);
    eq.updateFromEqualizer(*p);
    EXPECT_TRUE(calls->take().empty());
    // This is only 0.02 from the previous edit but 0.06 from the value last sent, and it goes out.
    // Comparing with the sent value keeps many tiny edits from adding up unnoticed.
    p->setGainForBandAtIndex(-2.06f, 4);
    eq.updateFromEqualizer(*p);
    const std::vector<Call> one = calls->take();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].b, 4u);
    // raising the top band moves the shift: every other band is sent again
    p->setGainForBandAtIndex(3, 9);
    eq.updateFromEqualizer(*p);
    // (the top band itself lands on 0 dB, where it was: not sent)
    EXPECT_EQ(bandGains(calls->take()), (std::vector<float>{-3, -3, -3, -3, -5.06f, -3, -3, -3, -3}));
    // the same channel again makes nothing new and sends nothing unchanged
    eq.applyToStream(0x80000001);
    EXPECT_TRUE(calls->take().empty());
}

TEST(TonalEqualizer, PreampEffectLivesWhileThereIsAPreamp) {
    auto calls = std::make_shared<RecordingCalls>();
    TonalEqualizer eq(calls);
    eq.applyToStream(0x80000001);
    calls->take();
    // The bands are flat and were already sent, so only the preamp causes calls. 4.5 dB is a
    // factor of 10^(4.5 / 20), about 1.679.
    eq.updateFromEqualizer(*preset(std::vector<double>(10, 0.0), 4.5f));
    std::vector<Call> made = calls->take();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].what, "set");
    EXPECT_EQ(made[0].a, static_cast<uint32_t>(TONAL_FX_VOLUMEX));
    EXPECT_EQ(made[0].b, 1u);  // priority 1, after the bands
    EXPECT_EQ(made[1].what, "volume");
    EXPECT_EQ(made[1].b, 0u);  // the overall level
    EXPECT_NEAR(made[1].value, 1.679, 0.001);
    // A step of 0.005 dB is ignored, but a preamp of 0.005 dB in all counts as none and takes the
    // effect away.
    eq.updateFromEqualizer(*preset(std::vector<double>(10, 0.0), 4.505f));
    EXPECT_TRUE(calls->take().empty());
    eq.updateFromEqualizer(*preset(std::vector<double>(10, 0.0), 0.005f));
    made = calls->take();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].what, "remove");
    EXPECT_EQ(eq.preampGainFX(), 0u);
}

TEST(TonalEqualizer, ANewChannelGetsEveryBand) {
    auto calls = std::make_shared<RecordingCalls>();
    TonalEqualizer eq(calls);
    eq.updateFromEqualizer(*preset({1, 2, 3, 4, 5, 6, 5, 4, 3, 2}, 2));
    eq.applyToStream(0x80000001);
    // Noted before the move, because the equalizer holds new handles afterwards.
    const TONAL_Handle oldFx = eq.hFX(), oldPreamp = eq.preampGainFX();
    calls->take();
    eq.applyToStream(0x80000002);
    const std::vector<Call> moved = calls->take();
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[0].what, "remove");
    EXPECT_EQ(moved[0].b, oldFx);
    EXPECT_EQ(moved[1].what, "remove");
    EXPECT_EQ(moved[1].b, oldPreamp);
    // No gain has changed, yet all ten bands go out: the new effect knows none of the values sent
    // to the old one.
    EXPECT_EQ(bandGains(moved).size(), 10u);
    EXPECT_EQ(std::count_if(moved.begin(), moved.end(), [](const Call& c) { return c.what == "volume"; }), 1);
    // Channel 0 detaches: both effects are removed and nothing is made in their place.
    eq.applyToStream(0);
    const std::vector<Call> detached = calls->take();
    ASSERT_EQ(detached.size(), 2u);
    EXPECT_EQ(detached[0].what, "remove");
    EXPECT_EQ(detached[1].what, "remove");
    EXPECT_EQ(eq.hFX(), 0u);
    // Band 5 had the highest gain, 6, so its stored value is 6 - 6 = 0.
    EXPECT_EQ(eq.band(5).fGain, 0.0f);  // the values stay for a later channel
}

}  // namespace
