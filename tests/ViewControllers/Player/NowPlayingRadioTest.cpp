// The now-playing screen while the local player plays an internet radio station from a
// loopback ICY stream whose titles change as it plays.
#include "AudioPlayback/TonalEngine/IcyServer.h"
#include "Model/objects/LibraryFactories.h"
#include "PlayerScreenFixture.h"

namespace tonaric::test {
namespace {

using NowPlayingRadio = PlayerScreenFixture;

TEST_F(NowPlayingRadio, AStationShowsTheStreamsTitleWhileItPlaysAndNeverATime) {
    launch();
    if (HasFatalFailure()) return;
    // A second of stream makes the station play, so the test need not play long.
    state->tweaks()->setNetRadioBuffer(1);
    // 16-bit stereo at 8 kHz: 32,000 bytes a second, a metadata block every quarter second;
    // the first title comes at once, the second with the sixth second of audio.
    const std::uint32_t rate = 8000;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(rate) * 2 * 30);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i % 40) * 150);
    const std::string audio = testsupport::pcm16Wav(samples, 2, rate);
    auto titleAt = [](std::size_t block) -> std::string {
        if (block == 0) return "StreamTitle='Aurora Lane - Dawn';";
        if (block == 24) return "StreamTitle='Basalt Quartet - Strata';";
        return "";
    };
    engine_test::IcyServer icy([&](std::size_t) { return engine_test::IcyServer::Answer{audio, false, 8000, titleAt}; });

    AudioEntity::Ptr station;
    main->performAndWait([&] {
        station = createRadioStation(*main, platform::Value(std::string("rs1")), state->radioStations());
        station->setNameAndSortingForms("Radio Basalt");
        station->setGenre(std::string("Jazz"));
        station->setStreamUrl(icy.url());
    });
    ASSERT_TRUE(save());
    ASSERT_TRUE(station->isRadioStation());
    showScreen();
    auto player = localPlayer();
    player->playPlaylist(MusicPlaylist::playlistFor(nullptr, {station}));
    harness.driver().settle();

    auto& s = view();
    EXPECT_TRUE(s.progressSlider->isHidden()) << "a station has no position to move to";
    EXPECT_FALSE(s.progressSlider->isEnabled());
    EXPECT_FALSE(s.skipForwardButton->isEnabled());
    EXPECT_EQ(s.playbackRateButton->currentTitle(), "1x");
    EXPECT_EQ(s.playbackRateButton->backgroundColor().value_or(platform::ui::Color::clearColor()),
              platform::ui::Color::clearColor());

    auto firstLine = [&] { return s.whatsPlayingLabel->text().substr(0, s.whatsPlayingLabel->text().find('\n')); };
    auto playUntil = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            play(0.05);
            platform::RunLoop::main().runUntil(done, std::chrono::milliseconds(5));
        }
        return done();
    };
    ASSERT_TRUE(playUntil([&] { return player->isPlaying() && firstLine() == "Aurora Lane - Dawn"; }))
        << s.whatsPlayingLabel->text();
    EXPECT_EQ(s.whatsPlayingLabel->text().rfind("Aurora Lane - Dawn\nRadio Basalt", 0), 0u)
        << "the stream's title over the station's name";
    EXPECT_EQ(s.currentTimeLabel->text(), "Streaming...");
    EXPECT_FALSE(s.infoLabel->text().empty()) << "the stream's description";
    EXPECT_EQ(s.whatsNextLabel->text(), "") << "nothing comes after a station: no empty \"NEXT UP:\"";
    EXPECT_EQ(s.whatsNextLabelTallLayout->text(), "");

    ASSERT_TRUE(playUntil([&] { return firstLine() == "Basalt Quartet - Strata"; })) << "the next title as it plays";

    // The rate of a live stream cannot change; paused, the station's own name and no time.
    ASSERT_TRUE(harness.driver().tap(s.playbackRateButton));
    EXPECT_EQ(toastTexts().back(), "Variable Playback Rate: Not supported for live streams");
    player->pause();
    harness.driver().settle();
    EXPECT_EQ(firstLine(), "Radio Basalt");
    EXPECT_EQ(s.currentTimeLabel->text(), "");
    player->stop();
}

}  // namespace
}  // namespace tonaric::test
