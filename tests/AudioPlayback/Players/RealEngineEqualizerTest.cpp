// The equalizer heard through the local player and the real engine in the WAV sink: a 1 kHz
// sine through a preset cut at 1 kHz comes out lowered by the cut, a preamp raises it again,
// and an edit made while the track plays reaches the mixer's very next block.

#include "AudioEqualizer/EqualizerManager.h"
#include "RealEngineFixture.h"
#include "support/lib/WavFile.h"

namespace tonaric::test {
namespace {

constexpr int kOneKilohertzBand = 5;
constexpr double kSineAmplitude = 0.25;
constexpr std::uint32_t kSineRate = 48000;

class RealEngineEqualizerTest : public RealEngineFixture {
protected:
    // A stereo 16-bit sine at the mixer's own rate, so nothing but the equalizer shapes it.
    Item sineTrack(const std::string& name, double seconds, double hz = 1000) {
        const auto frames = static_cast<std::uint32_t>(seconds * kSineRate);
        std::vector<std::int16_t> samples(2 * static_cast<size_t>(frames));
        for (std::uint32_t i = 0; i < frames; ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(
                std::lround(32767 * kSineAmplitude * std::sin(2 * M_PI * hz * i / kSineRate)));
        const std::string path = dir + "/" + name + ".wav";
        std::ofstream(path, std::ios::binary) << testsupport::pcm16Wav(samples, 2, kSineRate);
        auto t = track(name, static_cast<std::int32_t>(std::ceil(seconds)));
        files->files[t] = path;
        return t;
    }

    // "user 1" selected and switched on in a manager of its own.
    Equalizer::Ptr activeUserPreset() {
        manager = std::make_shared<EqualizerManager>(platform::UserDefaults::inMemory());
        for (const auto& preset : manager->equalizers())
            if (preset->name() == "user 1") manager->setSelectedEqualizer(preset);
        manager->setEqualizerEnabled(true);
        return manager->activeEqualizer();
    }

    std::shared_ptr<EqualizerManager> manager;
};

double decibels(double ratio) { return 20 * std::log10(ratio); }

TEST_F(RealEngineEqualizerTest, APresetShapesWhatPlaysByItsBandAndPreampGains) {
    struct Case {
        const char* name;
        bool equalizerOn;
        float bandGain;  // at 1 kHz
        float preamp;
        double expectedDb;
    };
    const Case cases[] = {
        {"equalizer off", false, 0, 0, 0.0},
        {"-6 dB at 1 kHz", true, -6, 0, -6.0},
        {"-6 dB at 1 kHz with a +6 dB preamp", true, -6, 6, 0.0},
    };
    const double fullScaleRms = kSineAmplitude / std::sqrt(2.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeRealPlayer();
        if (c.equalizerOn) {
            auto preset = activeUserPreset();
            ASSERT_NE(preset, nullptr);
            preset->setGainForBandAtIndex(c.bandGain, kOneKilohertzBand);
            preset->setGain(c.preamp);
            realPlayer->setEqualizer(preset);
        }
        realPlayer->playPlaylist(list({sineTrack("s", 1.5)}));
        ASSERT_TRUE(runUntil([&] { return released("s"); }));
        const auto got = finishAndReadSink();
        const auto span = soundSpan(got, 0, 0.001f);
        ASSERT_FALSE(span.empty());
        const auto at = [&](double seconds) { return span.first + static_cast<size_t>(seconds * 48000) * 2; };
        EXPECT_NEAR(decibels(rms(got, at(0.3), at(1.2)) / fullScaleRms), c.expectedDb, 0.2);
        files.reset();
    }
}

TEST_F(RealEngineEqualizerTest, AnEditWhilePlayingIsHeardFromTheMixersNextBlock) {
    makeRealPlayer();
    auto preset = activeUserPreset();
    ASSERT_NE(preset, nullptr);
    realPlayer->setEqualizer(preset);
    realPlayer->playPlaylist(list({sineTrack("e", 3.0)}));
    ASSERT_TRUE(runUntil([&] { return realPlayer->isPlaying() && real->engine().position() >= 1.0; }));

    // What the mixer has made but the output has not yet written keeps the old sound.
    const TONAL_Handle mixer = real->engine().mixer();
    const std::uint64_t buffered = TONAL_ChannelGetData(mixer, nullptr, TONAL_DATA_AVAILABLE);
    ASSERT_NE(buffered, static_cast<std::uint64_t>(-1));
    const auto pending = static_cast<std::uint64_t>(std::llround(TONAL_ChannelBytes2Seconds(mixer, buffered) * 48000));
    const std::uint64_t editFrame = renderedFrames + pending;
    preset->setGainForBandAtIndex(-6, kOneKilohertzBand);  // the player sends the new version on

    ASSERT_TRUE(runUntil([&] { return released("e"); }));
    const auto got = finishAndReadSink();
    const auto frame = [](double seconds) { return static_cast<std::int64_t>(seconds * 48000); };
    const auto around = [&](double fromSeconds, double toSeconds) {
        const auto from = static_cast<std::int64_t>(editFrame) + frame(fromSeconds);
        const auto to = static_cast<std::int64_t>(editFrame) + frame(toSeconds);
        return rms(got, static_cast<size_t>(2 * from), static_cast<size_t>(2 * to));
    };
    const double fullScaleRms = kSineAmplitude / std::sqrt(2.0);
    // A few milliseconds either side leave room for the filter to settle.
    EXPECT_NEAR(decibels(around(-0.3, -0.005) / fullScaleRms), 0.0, 0.2) << "already made before the edit";
    EXPECT_NEAR(decibels(around(0.01, 0.3) / fullScaleRms), -6.0, 0.2) << "made after the edit";
}

}  // namespace
}  // namespace tonaric::test
