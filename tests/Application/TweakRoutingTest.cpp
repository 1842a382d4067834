#include <gtest/gtest.h>

#include "Application/ScreenSleepController.h"
#include "ServerFixture.h"

namespace tonaric {
namespace {

using test::ServerFixture;

// Writes each call as one line of text. std::to_string prints a double with six decimals, which is
// why the expected gain below is built with the same function.
struct RecordingPlayerSettings final : LocalPlayerSoundSettings {
    std::vector<std::string> calls;
    void setReplayGain(bool on, std::uint64_t mode, double gain) override {
        calls.push_back("replayGain " + std::to_string(on) + " " + std::to_string(mode) + " " + std::to_string(gain));
    }
    void setCrossfade(std::uint64_t mode, std::uint64_t criteria) override {
        calls.push_back("crossfade " + std::to_string(mode) + " " + std::to_string(criteria));
    }
    void setPreferredSampleRate(std::uint64_t hz) override { calls.push_back("rate " + std::to_string(hz)); }
    void setNetRadioBuffer(std::uint64_t s) override { calls.push_back("buffer " + std::to_string(s)); }
};

// Keeps each value in order of arrival, so a repeated or missing push shows up.
struct CellularSwitch final : BackgroundDownloadManagerTarget {
    std::vector<bool> values;
    void stop() override {}
    void setAllowDownloadsOverCellular(bool a) override { values.push_back(a); }
};

class TweakRouting : public ServerFixture {};

TEST_F(TweakRouting, ChangedTweaksReachTheServicesThatExist) {
    addServer("A", "http://a.example/", "u", true);
    auto s = startWithServices();
    s->loadSelectedMediaProvider();
    UITweaks::setHooks(s);
    auto t = s->tweaks();

    auto player = std::make_shared<RecordingPlayerSettings>();
    auto cellular = std::make_shared<CellularSwitch>();
    std::vector<std::string> sinks;
    // The sinks below append to one list by reference, so the final comparison also checks the
    // order across different sinks.
    auto& sv = s->services();
    sv.playlistTrackLimitSink = [&](std::int64_t v) { sinks.push_back("limit " + std::to_string(v)); };
    sv.oggPrescanSink = [&](bool v) { sinks.push_back(std::string("ogg ") + (v ? "1" : "0")); };
    sv.autoBookmarkingSink = [&](bool on, std::int64_t min) {
        sinks.push_back("bookmarks " + std::to_string(on) + " " + std::to_string(min));
    };
    sv.screenSleepModeSink = [&](std::uint64_t m) { sinks.push_back("sleep " + std::to_string(m)); };
    sv.quickActionChangeSink = [&] { sinks.push_back("quick"); };
    sv.nowPlayingCommandsSink = [&] { sinks.push_back("commands"); };

    t->setReplayGainEnabled(true);  // no local player yet: nothing to push
    t->setBackgroundDownloadMode(1);
    sv.localPlayer = player;
    sv.backgroundDownloadManager = cellular;
    // Changing one part sends the whole replay gain setting: on, from the call made before the
    // player existed, then mode 2, then the new gain.
    t->setDefaultTrackGain(-4.5);
    t->setCrossfadeCriteria(0);
    t->setPreferredSampleRate(96000);
    t->setNetRadioBuffer(12);
    t->setBackgroundDownloadMode(1);
    t->setBackgroundDownloadMode(0);
    EXPECT_EQ(player->calls, (std::vector<std::string>{"replayGain 1 2 " + std::to_string(-4.5), "crossfade 1 0",
                                                       "rate 96000", "buffer 12"}));
    // Three mode changes but two values: the first came before the manager was set and is not
    // delivered later.
    EXPECT_EQ(cellular->values, (std::vector<bool>{true, false}));

    t->setPlaylistTrackLimit(250);
    t->setOggPrescanEnabled(true);
    t->setAutoBookmarkDurationMinimum(900);
    t->setScreenSleepMode(1);
    t->setQuickAction2(5);
    t->setTimeSkipForwardsConfig(3);
    // The quick action and the skip setting only signal that something changed, without their
    // values 5 and 3, while the bookmark minimum travels together with the on flag.
    EXPECT_EQ(sinks, (std::vector<std::string>{"limit 250", "ogg 1", "bookmarks 1 900", "sleep 1", "quick", "commands"}));

    auto client = s->mediaHarvester();
    ASSERT_TRUE(client);
    // Read before the switch, for comparison. The same client object must then answer with the new
    // name, without being made again.
    const std::string withDevice = client->clientName();
    t->setDisableIncludeDeviceNameInSubsonicClientName(true);
    EXPECT_NE(client->clientName(), withDevice);
    EXPECT_EQ(client->clientName(), s->getClientNameFromAppName());
    EXPECT_EQ(client->clientName().find('_'), std::string::npos);
    // The hooks are static, so they are taken away here to keep later setters from reaching this
    // state.
    UITweaks::setHooks(nullptr);
}

// The screen-sleep controller is made after the state, in the tweak's mode, and follows it.
TEST_F(TweakRouting, TheScreenSleepControllerFollowsTheTweak) {
    auto s = startWithServices();
    UITweaks::setHooks(s);
    auto& controller = s->screenSleepController();
    // The cast is unchecked and relies on the started state giving its controller a memory device.
    auto& device = static_cast<MemoryScreenSleepDevice&>(controller.device());
    EXPECT_EQ(controller.screenSleepMode(), s->tweaks()->screenSleepMode());
    // Mode 1 must reach both the controller and the device's idle timer, and mode 0 must release
    // the timer again.
    s->tweaks()->setScreenSleepMode(1);
    EXPECT_EQ(controller.screenSleepMode(), 1u);
    EXPECT_TRUE(device.idleTimerDisabled()) << "never sleeps";
    s->tweaks()->setScreenSleepMode(0);
    EXPECT_FALSE(device.idleTimerDisabled()) << "as the system decides";
}

}  // namespace
}  // namespace tonaric
