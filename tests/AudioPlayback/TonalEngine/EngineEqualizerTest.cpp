// The engine's equalizer: a preset given before anything plays waits for the mixer, every new
// mixer gets its effects, a re-sent preset updates them in place, and none takes them off.
#include "AudioEqualizer/Equalizer.h"
#include "EngineFixture.h"

namespace {

using namespace engine_test;
using tonaric::Equalizer;

class EngineEqualizer : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        makeEngine(0);
        track = dir + "/eq.wav";
        writeWav(track, 44100, 44100, tone(0.05, 6000));
    }
    // The gain the mixer's peaking equalizer holds for a band; NaN when the effect is gone.
    static float bandGain(TONAL_Handle fx, int band) {
        TONAL_FXPeakEQParams p{};
        p.lBand = band;
        return TONAL_FXGetParameters(fx, &p) ? p.fGain : std::nanf("");
    }
    static float volume(TONAL_Handle fx) {
        TONAL_FXVolumeParams p{};
        return TONAL_FXGetParameters(fx, &p) ? p.fVolume : std::nanf("");
    }
    void play(const std::string& id) {
        engine->setDataSource(engine->createDataSourceForFileWithPath(track), id);
        ASSERT_TRUE(waitFor("started " + id));
    }
    std::string track;
};

TEST_F(EngineEqualizer, EachMixerGetsThePresetAndNoneTakesItOff) {
    auto preset = Equalizer::make("user 1", "C7FB46D3-6DFF-4D5F-8FDC-754655DDF8E7", std::vector<double>(10, 0.0), 0, true);
    preset->setGainForBandAtIndex(-6, 5);
    engine->setEqualizer(preset);
    ASSERT_NE(engine->tonalEqualizer(), nullptr);
    EXPECT_EQ(engine->tonalEqualizer()->hStream(), 0u) << "no mixer yet: the preset waits";

    play("A");
    const TONAL_Handle firstFx = engine->tonalEqualizer()->hFX();
    EXPECT_EQ(engine->tonalEqualizer()->hStream(), engine->mixer());
    EXPECT_FLOAT_EQ(bandGain(firstFx, 5), -6);
    EXPECT_FLOAT_EQ(bandGain(firstFx, 4), 0);
    EXPECT_EQ(engine->tonalEqualizer()->preampGainFX(), 0u) << "no preamp, no volume effect";

    // The player sends the same preset again after an edit.
    preset->setGainForBandAtIndex(-3, 4);
    preset->setGain(4.5f);
    engine->setEqualizer(preset);
    EXPECT_EQ(engine->tonalEqualizer()->hFX(), firstFx) << "updated in place";
    EXPECT_FLOAT_EQ(bandGain(firstFx, 4), -3);
    EXPECT_NEAR(volume(engine->tonalEqualizer()->preampGainFX()), 1.679, 0.001);

    // A new start makes a new mixer; the effects move with it.
    play("B");
    const TONAL_Handle secondFx = engine->tonalEqualizer()->hFX();
    EXPECT_EQ(engine->tonalEqualizer()->hStream(), engine->mixer());
    EXPECT_TRUE(std::isnan(bandGain(firstFx, 5))) << "the old mixer's effect went with it";
    EXPECT_FLOAT_EQ(bandGain(secondFx, 5), -6);
    EXPECT_FLOAT_EQ(bandGain(secondFx, 4), -3);
    const TONAL_Handle preampFx = engine->tonalEqualizer()->preampGainFX();
    EXPECT_NEAR(volume(preampFx), 1.679, 0.001);

    engine->setEqualizer(nullptr);
    EXPECT_EQ(engine->tonalEqualizer(), nullptr);
    EXPECT_EQ(engine->equalizer(), nullptr);
    EXPECT_TRUE(std::isnan(bandGain(secondFx, 5))) << "taken off the playing mixer";
    EXPECT_TRUE(std::isnan(volume(preampFx)));
    engine->stop();
}

}  // namespace
