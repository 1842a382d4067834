#pragma once
// The now-playing screen over real parts: the application state over the library database of
// the test's folder, a Subsonic server on loopback that streams WAV tracks, the local player
// over the TONAL engine into "sink.wav" on the audio library's hand-turned clock, and the
// screen in a window of the UI kit on the kit's virtual clock.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Application/LocalPlayer.h"
#include "Application/ServerFixture.h"
#include "Application/SharedObjectsReset.h"
#include "AudioLibrary/tonal_testing.h"
#include "AudioPlayback/Players/TonalPlayerEngine.h"
#include "AudioPlayback/Playlists/MusicPlaylist.h"
#include "Connectivity/ServerStatus.h"
#include "Themes/BuiltInThemes.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Player/NowPlayingViewController.h"
#include "platform/security/MemorySecretStore.h"
#include "platform/ui/KitHarness.h"
#include "support/lib/FakeSubsonicLibrary.h"
#include "support/lib/FakeSubsonicServer.h"
#include "support/lib/WavFile.h"

namespace tonaric::test {

// `seconds` of a stereo 16-bit tone at 44.1 kHz.
inline std::string toneWav(double seconds, double step) {
    const auto frames = static_cast<std::size_t>(44100 * seconds);
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(3000 * std::sin(i * step)));
    return testsupport::pcm16Wav(samples, 2, 44100);
}

class PlayerScreenFixture : public WavSinkServerFixture {
protected:
    using FakeSubsonicLibrary = testsupport::FakeSubsonicLibrary;

    void SetUp() override {
        WavSinkServerFixture::SetUp();
        if (HasFatalFailure()) return;
        server = addServer("Home", fake.address(), "admin", true);
        server->setSecretStore(secrets);
        server->setPassword("sesame");
        ASSERT_TRUE(save());
    }

    void TearDown() override {
        if (screen) {
            screen->prepareToDie();
            harness.root()->dismiss(false);
            harness.driver().settle();
        }
        screen.reset();
        // Downloads still on their way end before the engine goes: one that ended later would
        // open a reader for a source nobody plays any more.
        if (state) {
            if (auto player = localPlayer()) player->stop();
            if (auto downloads = state->appDownloadManager())
                platform::RunLoop::main().runUntil([&] { return downloads->downloads().empty(); }, std::chrono::seconds(10));
        }
        WavSinkServerFixture::TearDown();
        resetApplicationSharedObjects();
    }

    // The app on Wi-Fi with the fake as its server, online.
    void launch() {
        state = start();
        // Changed tweaks reach the services through the state, as they do through the shared one.
        UITweaks::setHooks(state);
        connectivity->status = ConnectionStatusWiFi;
        state->services().connectivityManager = connectivity;
        ASSERT_EQ(state->loadSelectedMediaProvider(), server);
        auto harvester = state->mediaHarvester();
        ASSERT_TRUE(harvester);
        bool pinged = false;
        harvester->ping([&](auto&&, std::int32_t, auto&&, auto&&, bool done) { pinged = done; });
        ASSERT_TRUE(pump([&] { return pinged; }));
    }

    // Tracks of one album, each streamed by the server as `audioSeconds` of WAV; the library
    // says they last `durationSeconds`. They hang from the tracks container alone: an album
    // the fake server does not know would be loaded, found empty, and take them away.
    std::vector<AudioEntity::Ptr> albumTracks(const std::vector<std::string>& names, std::int32_t durationSeconds,
                                              double audioSeconds = 1.0) {
        std::vector<AudioEntity::Ptr> made;
        main->performAndWait([&] {
            for (std::size_t i = 0; i < names.size(); ++i) {
                const std::string id = "tr-" + std::to_string(i);
                auto t = createTrack(*main, platform::Value(id), server->tracksRoot());
                t->setStreamId(id);
                t->setNameAndSortingForms(names[i]);
                t->setArtistName(std::string("Basalt Quartet"));
                t->setAlbumName(std::string("Granite"));
                t->setGenre(std::string("Classical"));
                t->setRawAudioContentType(std::string("audio/wav"));
                t->setSuffix(std::string("wav"));
                t->setDurationValue(durationSeconds);
                made.push_back(t);
                fake.setMedia(id, toneWav(audioSeconds, 0.02 * static_cast<double>(i + 1)), "audio/wav");
            }
        });
        EXPECT_TRUE(save());
        return made;
    }

    // The screen, presented full screen in the window; the theme manager's active theme is
    // the one named (the day theme by default).
    void showScreen() {
        if (!TNThemeManager::shared()->activeTheme()) TNThemeManager::shared()->activateTheme(std::make_shared<TNDefaultTheme>());
        screen = std::make_shared<NowPlayingViewController>(NowPlayingEnvironment{state, nullptr, "the WAV sink"});
        screen->setModalPresentationStyle(platform::ui::ModalPresentationStyle::FullScreen);
        ASSERT_FALSE(harness.root()->present(screen, false));
        harness.driver().settle();
    }

    std::shared_ptr<IosAudioPlayer> localPlayer() {
        auto local = std::dynamic_pointer_cast<LocalAudioPlayer>(state->iosAudioPlayer());
        return local ? local->player() : nullptr;
    }

    // Lets the engine play `seconds` of sound while both clocks move on, turning the main loop.
    void play(double seconds) {
        for (int step = 0; step < static_cast<int>(std::lround(seconds / 0.05)); ++step) {
            platform::RunLoop::main().runUntilIdle();
            auto engine = std::static_pointer_cast<TonalPlayerEngine>(state->audioEnginePlugin());
            if (auto m = engine->engine().mixer()) TONAL_ChannelUpdate(m, 50);
            TONALX_Render(2205, nullptr);
            TONALX_AdvanceClock(0.05);
            harness.clock().advance(platform::seconds(0.05));
        }
        platform::RunLoop::main().runUntilIdle();
    }
    // Moves the kit's clock alone (timers and delayed steps), turning the main loop.
    void advance(double seconds) { ASSERT_TRUE(harness.driver().advance(seconds)); }
    // Turns the main loop until `done` (real time: downloads and sources run on threads).
    bool until(const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil([&] {
            harness.driver().settle();
            return done();
        });
    }

    NowPlayingView& view() { return *screen->scene(); }
    std::vector<std::string> toastTexts() const {
        std::vector<std::string> texts;
        for (const auto& t : toasts->shown) texts.push_back(t.title.empty() ? t.subtitle : t.title + ": " + t.subtitle);
        return texts;
    }

    platform::ui::KitHarness harness{nullptr, platform::ui::ScreenConfiguration::phonePortrait()};
    testsupport::FakeSubsonicServer fake;
    FakeSubsonicLibrary library{fake, FakeSubsonicLibrary::Options{.musicFolders = 1, .artists = 1, .albums = 1}};
    std::shared_ptr<platform::MemorySecretStore> secrets = std::make_shared<platform::MemorySecretStore>();
    MediaProvider::Ptr server;
    std::shared_ptr<NowPlayingViewController> screen;
};

}  // namespace tonaric::test
