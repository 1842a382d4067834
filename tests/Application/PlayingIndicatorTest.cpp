// The list's playing indicator follows the active player of the application state, also
// after the output switches to another player.
#include <gtest/gtest.h>

#include "Application/ApplicationState.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/KitHarness.h"
#include "ApplicationStateFixture.h"

namespace tonaric::test {
namespace {

// Every transport method is empty, so the play state changes only when a test sets `playing`
// itself. Calling play() or stop() on it leaves the value as it was.
class IndicatorTestPlayer final : public ControlledPlayer {
public:
    // Starts false, so a target that has just become active counts as not playing until the test
    // says otherwise.
    platform::Observed<bool> playing{this, "isPlaying", false};
    void play() override {}
    void pause() override {}
    void stop() override {}
    bool togglePlayPause() override { return false; }
    void playNext() override {}
    void playPrevious() override {}
    void seekTo(double) override {}
    void seekRelative(double, bool) override {}
};

// isPlaying() reads the same observed value that controlledPlayer() exposes, so asking the target
// and watching its player can't disagree.
class IndicatorTestTarget final : public AudioPlayerTarget {
public:
    std::shared_ptr<IndicatorTestPlayer> player = std::make_shared<IndicatorTestPlayer>();
    std::shared_ptr<ControlledPlayer> controlledPlayer() const override { return player; }
    int category() const override { return 1; }
    bool isPlaying() const override { return player->playing(); }
    void setPlayedSecondsUpdateInterval(double) override {}
    void clearPlaylist() override {}
    void stop() override {}
    bool crossFadeSupported() const override { return false; }
    bool crossFade() const override { return false; }
    void setCrossFade(bool) override {}
    void setCrossFadeDuration(double) override {}
    void setPlaybackRate(float) override {}
};

using PlayingIndicator = ApplicationStateFixture;

// The local player is left at true for the whole test. After the switch, an indicator that still
// followed it would stay on, and the first wait would fail.
TEST_F(PlayingIndicator, FollowsTheActivePlayerThroughAnOutputSwitch) {
    platform::ui::KitHarness kit;
    auto state = start();
    auto local = std::make_shared<IndicatorTestTarget>();
    auto jukebox = std::make_shared<IndicatorTestTarget>();
    state->setAudioPlayer(local);
    local->player->playing.set(true);

    // Made while the local player is already playing and checked before the run loop turns, so the
    // view has to pick up the current value when it is created, not wait for a change.
    auto indicator = TNPlaybackIndicatorView::initWithCenterPoint({20, 20});
    EXPECT_TRUE(indicator->playing()) << "the active player plays";

    state->setAudioPlayer(jukebox);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !indicator->playing(); }));
    EXPECT_EQ(indicator->state(), TNPlaybackIndicatorView::State::Paused);
    // Turning the second player on and off again shows that the indicator keeps following it,
    // beyond the one reading at the switch.
    jukebox->player->playing.set(true);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return indicator->playing(); }));
    jukebox->player->playing.set(false);
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !indicator->playing(); }));
}

}  // namespace
}  // namespace tonaric::test
