// The screen that leaves a remote route, over the route manager with players of the test's
// own: "Disconnect" leaves the device playing, "Disconnect and Stop" stops it, either closes
// the screen without a "Disconnected" toast, and a refused switch back says "Failed to
// disconnect" under the route's name and leaves the screen open.
#include <gtest/gtest.h>

#include "../../AudioPlayback/AudioOutputDevice/RouteFakes.h"
#include "Application/NullServices.h"
#include "AudioPlayback/AudioOutputDevice/SubsonicJukeboxDeviceDetector.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Player/Sheets/AudioRouteChoiceScreens.h"
#include "platform/audio/Session.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"

namespace tonaric::test {
namespace {

namespace ui = platform::ui;

// Runs a real route manager and jukebox detector over two fake players, keyed 1 for this device
// and 3 for the jukebox. Both fakes report into one journal, so a test reads what a player was
// told to do as lines of text.
class RouteDisconnectScreen : public ::testing::Test {
protected:
    void SetUp() override {
        TNThemeManager::setShared(themes);
        themes->activateTheme(themes->defaultDayTheme());
        // The audio session is shared by the whole process, so whatever an earlier test left in it
        // is dropped before the manager is built. The in-memory defaults below likewise keep a
        // route choice from passing between tests.
        platform::audio::Session::shared().resetForTesting();
        local = RoutePlayer::make("local", 1, journal);
        jukebox = RoutePlayer::make("jukebox", 3, journal);
        delegate = std::make_shared<RouteDelegate>(journal);
        delegate->players = {{1, local}, {3, jukebox}};
        delegate->current = local;
        local->setPlaylist(BasePlaylist::make());
        AudioRouteManager::Environment env;
        env.defaults = platform::UserDefaults::inMemory();
        manager = AudioRouteManager::newWithDelegate(delegate, env);
        detector = std::make_shared<SubsonicJukeboxDeviceDetector>();
        manager->addAudioRouteDetector(detector);
        detector->setEnabled(true);
    }
    void TearDown() override {
        // The screen may be null, or already closed by the test, so it is dismissed only while
        // something still presents it. Settling comes before the theme manager is cleared, so the
        // dismissal ends with a theme in place.
        if (screen && screen->presentingViewController()) screen->dismiss(false);
        kit.driver().settle();
        TNThemeManager::setShared(nullptr);
    }

    // The jukebox plays, and its disconnect screen is presented over the window's root.
    void showScreenOnThePlayingJukebox() {
        // The local player has to be playing first: the switch carries playback over, which the
        // check on the jukebox below relies on.
        local->setPlayingFlag(true);
        manager->activateAudioRoute(detector->jukeboxOutputDevice());
        platform::RunLoop::main().runUntilIdle();
        // A failed ASSERT returns from this helper alone, so each caller checks HasFatalFailure
        // before it touches the screen.
        ASSERT_EQ(manager->activeAudioRoute(), detector->jukeboxOutputDevice());
        ASSERT_TRUE(jukebox->isPlaying());
        AudioRouteScreensEnvironment env;
        env.routeManager = manager;
        env.toasts = toasts;
        screen = std::make_shared<AudioRouteDisconnectViewController>(env);
        screen->setAudioRoute(detector->jukeboxOutputDevice());
        ASSERT_FALSE(kit.root()->present(screen, false));
        kit.driver().settle();
        // Drops the entries written by the switch to the jukebox. hasEntry searches the whole
        // journal, so an older entry could otherwise satisfy a test.
        journal.clear();
    }
    // Matches a whole entry, not a part of one, so the expected text must give every flag.
    bool hasEntry(const std::string& entry) const { return std::find(journal.begin(), journal.end(), entry) != journal.end(); }

    std::shared_ptr<TNThemeManager> themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    ui::KitHarness kit;
    // Declared ahead of the players that write to it, so it is destroyed after the fixture has let
    // go of them.
    Journal journal;
    std::shared_ptr<RoutePlayer> local, jukebox;
    std::shared_ptr<RouteDelegate> delegate;
    std::shared_ptr<AudioRouteManager> manager;
    std::shared_ptr<SubsonicJukeboxDeviceDetector> detector;
    std::shared_ptr<RecordingToastPresenter> toasts = std::make_shared<RecordingToastPresenter>();
    std::shared_ptr<AudioRouteDisconnectViewController> screen;
};

TEST_F(RouteDisconnectScreen, DisconnectLeavesTheDevicePlayingAndDisconnectAndStopStopsIt) {
    struct Case {
        const char* button;
        bool stops;
    };
    // Both cases share one fixture. The first ends back on this device, which lets the second
    // activate the jukebox again and present a new screen.
    for (const Case c : {Case{"Disconnect", false}, Case{"Disconnect and Stop", true}}) {
        SCOPED_TRACE(c.button);
        showScreenOnThePlayingJukebox();
        if (HasFatalFailure()) return;
        toasts->shown.clear();
        ASSERT_TRUE(kit.driver().tap(c.stops ? screen->disconnectAndStopButton() : screen->disconnectButton()));
        platform::RunLoop::main().runUntilIdle();
        kit.driver().settle();
        EXPECT_EQ(manager->activeAudioRoute(), manager->thisDeviceDescription());
        // The two flags move together: "Disconnect" expects "jukebox bind none stop=0
        // disconnect=0", and "Disconnect and Stop" expects "jukebox bind none stop=1
        // disconnect=1".
        EXPECT_TRUE(hasEntry(std::string("jukebox bind none stop=") + (c.stops ? "1" : "0") + " disconnect=" + (c.stops ? "1" : "0")))
            << ::testing::PrintToString(journal);
        EXPECT_FALSE(screen->presentingViewController()) << "the screen closes once back on this device";
        EXPECT_TRUE(toasts->shown.empty()) << "no \"Disconnected\" for a disconnect the user asked for";
        screen.reset();
    }
}

TEST_F(RouteDisconnectScreen, ARefusedSwitchBackSaysFailedToDisconnectAndStaysOpen) {
    showScreenOnThePlayingJukebox();
    if (HasFatalFailure()) return;
    // This device's player cannot be made ready.
    local->readiness = std::make_shared<platform::Operation>();
    toasts->shown.clear();
    ASSERT_TRUE(kit.driver().tap(screen->disconnectButton()));
    // The tap comes first, so the switch back starts while readiness is still pending. Cancelling
    // the operation before starting it makes it finish without success, and the run loop then
    // delivers the refusal to the screen.
    local->readiness->cancel();
    local->readiness->start();
    platform::RunLoop::main().runUntilIdle();
    kit.driver().settle();
    ASSERT_EQ(toasts->shown.size(), 1u);
    // The title names the route that could not be left, the jukebox, and not the device the switch
    // was heading for.
    EXPECT_EQ(toasts->shown[0].title, detector->jukeboxOutputDevice()->name());
    EXPECT_EQ(toasts->shown[0].subtitle, "Failed to disconnect");
    EXPECT_EQ(toasts->shown[0].seconds, 3.0);
    EXPECT_TRUE(toasts->shown[0].error);
    EXPECT_TRUE(screen->presentingViewController()) << "the screen stays for another try";
}

}  // namespace
}  // namespace tonaric::test
