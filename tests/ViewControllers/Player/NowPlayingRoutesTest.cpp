// The now-playing screen when the application's player moves to the server's jukebox or to a
// Google Cast receiver: the screen takes the new player at once, shows its own volume slider
// for it, marks the route, and refuses what the remote player cannot do.
#include <filesystem>

#include "Application/AudioRoutes.h"
#include "PlayerScreenFixture.h"
#include "platform/foundation/UserDefaults.h"
#include "support/lib/FakeCastReceiver.h"
#include "support/lib/FakeSubsonicJukebox.h"
#include "support/lib/TestCertificates.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

class NowPlayingRoutes : public PlayerScreenFixture {
protected:
    std::shared_ptr<AudioRouteManager> routes() {
        auto app = std::dynamic_pointer_cast<AppAudioRouteManager>(state->audioRouteManager());
        return app ? app->manager() : nullptr;
    }
    AudioRoutePtr routeOfCategory(std::uint64_t category) {
        for (const auto& r : routes()->availableAudioRoutes())
            if (r->category() == category) return r;
        return nullptr;
    }
    // Turns the main loop and moves the kit's clock in small steps until `done`.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 600 && !done(); ++i) {
            platform::RunLoop::main().runUntil([&] { return done(); }, std::chrono::milliseconds(20));
            if (!done()) advance(0.1);
        }
        return done();
    }
    // The screen over a paused list, on this device.
    void showPausedList() {
        auto tracks = albumTracks({"Quarry", "Strata"}, 120);
        localPlayer()->setPlaylist(MusicPlaylist::playlistFor(nullptr, tracks));
        showScreen();
    }
    // What the remote player refuses: replay gain, crossfade and rate taps show the 3 s error
    // and change nothing.
    void expectRemoteRefusals() {
        toasts->shown.clear();
        const bool replayGain = state->tweaks()->replayGainEnabled();
        const bool crossfade = state->playerCrossFadeEnabled();
        ASSERT_TRUE(harness.driver().tap(view().replayGainButton));
        ASSERT_TRUE(harness.driver().tap(view().gaplessCrossfadeToggleButton));
        ASSERT_TRUE(harness.driver().tap(view().playbackRateButton));
        EXPECT_EQ(toastTexts(), (std::vector<std::string>{"Replay Gain: Not supported for this player",
                                                         "Crossfade: Not supported for this player",
                                                         "Variable Playback Rate: Not supported for this player"}));
        for (const auto& t : toasts->shown) EXPECT_EQ(t.seconds, 3.0) << t.title;
        EXPECT_EQ(state->tweaks()->replayGainEnabled(), replayGain);
        EXPECT_EQ(state->playerCrossFadeEnabled(), crossfade);
        EXPECT_EQ(view().playbackRateButton->currentTitle(), "1x");
    }
    // The look of a route: this device's inactive, a remote one active and named.
    void expectRouteLook(bool remote, const std::string& name) {
        auto theme = TNThemeManager::shared()->activeTheme();
        auto& button = *view().audioRouteButton;
        EXPECT_EQ(button.backgroundColor().value_or(ui::Color::clearColor()),
                  remote ? theme->nowPlayingBackgroundColorForToggleButtons() : ui::Color::clearColor());
        EXPECT_EQ(button.currentTitle(), name);
        EXPECT_EQ(view().volumeSlider->isHidden(), !remote) << "the remote player's own volume";
        EXPECT_EQ(view().mpVolumeView->isHidden(), remote) << "the system volume for this device";
        EXPECT_EQ(screen->isRemoteAudioPlayer(), remote);
    }
};

TEST_F(NowPlayingRoutes, TheServersJukebox) {
    testsupport::FakeSubsonicJukebox jukebox{fake, [] { return 100.0; }};
    jukebox.addSong("tr-0", "Quarry", 120);
    jukebox.addSong("tr-1", "Strata", 120);
    launch();
    if (HasFatalFailure()) return;
    state->setUserHasJukeboxRole(true);
    state->setSubsonicJukeboxEnabled(true);
    showPausedList();
    auto local = localPlayer();
    ASSERT_EQ(screen->player(), local);
    expectRouteLook(false, local->audioRoute()->name());

    AudioRoutePtr route;
    ASSERT_TRUE(waitFor([&] { return (route = routeOfCategory(kAudioPlayerCategoryJukebox)) != nullptr; }));
    routes()->activateAudioRoute(route);
    ASSERT_TRUE(waitFor([&] { return screen->player() && screen->player()->category() == 3; }))
        << "the screen took the jukebox's player";
    expectRouteLook(true, route->name());
    EXPECT_EQ(view().whatsPlayingLabel->text().substr(0, 6), "Quarry") << "the list went over with the player";
    // What the local player does now reaches the screen no more.
    const int refreshes = screen->navigationRefreshes();
    local->setPlaybackRate(1.5f);
    EXPECT_EQ(screen->navigationRefreshes(), refreshes) << "the old player's observations ended";
    local->setPlaybackRate(1.0f);
    expectRemoteRefusals();

    // Its volume is the jukebox's gain, shown on the screen's own slider.
    screen->player()->setVolume(0.4f);
    EXPECT_DOUBLE_EQ(view().volumeSlider->value(), 0.4f);

    routes()->activateAudioRoute(routes()->thisDeviceDescription());
    ASSERT_TRUE(waitFor([&] { return screen->player() == local; }));
    expectRouteLook(false, local->audioRoute()->name());
}

TEST_F(NowPlayingRoutes, AGoogleCastReceiver) {
    testsupport::TestPki pki{(home() / "pki").string()};
    testsupport::FakeCastReceiver receiver{pki.selfSigned("receiver", {"receiver.local"}, {"127.0.0.1"})};
    // Cast on, with the loopback receiver as the user's one device, before the app starts.
    auto settings = openDefaults();
    settings->set("kChromeCastEnabled", platform::Value(true));
    settings->set("kChromeCastDevices",
                  platform::Value::array({platform::Value::dictionary({{"id", "living"},
                                                                       {"name", "Living Room"},
                                                                       {"host", "127.0.0.1"},
                                                                       {"port", static_cast<int>(receiver.port())}})}));
    ASSERT_TRUE(settings->synchronize());
    launch();
    if (HasFatalFailure()) return;
    showPausedList();
    auto local = localPlayer();

    AudioRoutePtr route;
    ASSERT_TRUE(waitFor([&] { return (route = routeOfCategory(kAudioPlayerCategoryGoogleCast)) != nullptr; }));
    EXPECT_EQ(route->name(), "Living Room");
    routes()->activateAudioRoute(route);
    ASSERT_TRUE(waitFor([&] { return screen->player() && screen->player()->category() == 4; }))
        << "the screen took the Cast player";
    expectRouteLook(true, "Living Room");
    expectRemoteRefusals();
    // Muting goes to the receiver; its answer turns the screen's volume red.
    screen->player()->setMuted(true);
    EXPECT_TRUE(waitFor([&] { return view().volumeSlider->ownTintColor() == ui::Color::redColor(); }));

    routes()->activateAudioRoute(routes()->thisDeviceDescription());
    ASSERT_TRUE(waitFor([&] { return screen->player() == local; }));
    expectRouteLook(false, local->audioRoute()->name());
}

}  // namespace
}  // namespace tonaric::test
