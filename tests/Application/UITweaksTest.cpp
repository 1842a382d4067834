/*
 * Exercises the tweak store over a real property list file: what a first start writes, how values
 * are encoded, which hook a setter runs and what a later start repairs. Recording hooks are
 * installed before a store is made, because making one already calls them. Tests read a tweak
 * through its getter and, where the encoding matters, also as the raw stored object. Calling start
 * again over the same file plays a restart of the app. The last test uses the process-wide shared
 * store instead of one made by the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Application/NullServices.h"
#include "Application/UITweaks.h"

namespace tonaric {
namespace {

// TONARIC_HOME has to be set in the environment, since a path cannot be built from the null
// pointer that getenv returns otherwise.
std::filesystem::path defaultsFile() { return std::filesystem::path(std::getenv("TONARIC_HOME")) / "tweaks.plist"; }

class Tweaks : public ::testing::Test {
protected:
    // Installed before any start(), or the calls made while the store sets itself up would go
    // unrecorded.
    void SetUp() override {
        hooks = std::make_shared<RecordingTweakHooks>();
        UITweaks::setHooks(hooks);
    }
    void TearDown() override { UITweaks::setHooks(nullptr); }

    // A start of the app: fresh defaults object over the same file, first use of the store.
    std::shared_ptr<UITweaks> start() {
        // Replaces the member, so a test that looks at defaults sees the object belonging to the
        // latest start.
        defaults = platform::UserDefaults::atPath(defaultsFile());
        return UITweaks::makeWithDefaults(defaults);
    }

    std::shared_ptr<RecordingTweakHooks> hooks;
    std::shared_ptr<platform::UserDefaults> defaults;
};

TEST_F(Tweaks, FreshInstallation) {
    auto t = start();
    EXPECT_EQ(t->playlistTrackLimit(), 999999);
    EXPECT_EQ(t->screenSleepMode(), 0u);
    // storedObject shows what was really written, without the registered defaults. The sleep mode
    // and the track limit are written by the start itself; k_showSongs below reads as none
    // although showSongs() is true.
    EXPECT_EQ(defaults->storedObject("k_screenSleepMode").getInteger(), 0);
    EXPECT_EQ(defaults->storedObject("k_playlistTrackLimit").getInteger(), 999999);
    EXPECT_FALSE(t->showAudioBooks());
    for (bool shown : {t->showSongs(), t->showAlbums(), t->showArtists(), t->showFolders(), t->showPlaylists(),
                       t->showFavourites(), t->showGenres(), t->showPodcasts(), t->showBookmarks(),
                       t->showNewestAlbums(), t->showDecades(), t->showRadioStations()})
        EXPECT_TRUE(shown);
    EXPECT_EQ(t->timeSkipBackwardsConfig(), 0u);
    EXPECT_EQ(t->timeSkipForwardsConfig(), 0u);
    EXPECT_FALSE(t->developerInfoMode());
    EXPECT_EQ(t->preferredSampleRate(), 48000u);
    EXPECT_EQ(t->defaultTrackGain(), -6.0);
    EXPECT_EQ(t->autoBookmarkDurationMinimum(), 600);
    EXPECT_EQ(t->albumGainMode(), 2u);
    EXPECT_TRUE(t->minimizeAfterWidgetCommands());
    // A new tweak with a registered default changes this count.
    EXPECT_EQ(UITweaks::registeredDefaults().size(), 32u);
    // nothing else was written
    EXPECT_TRUE(defaults->storedObject("k_showSongs").isNone());
    // The limit is reported twice because none was stored: once when the start repairs it and once
    // when the start passes it on. A start that finds a good limit reports it once.
    EXPECT_EQ(hooks->calls, (std::vector<std::string>{"setPlaylistTrackLimit 999999", "setPlaylistTrackLimit 999999",
                                                      "setScreenSleepMode 0"}));
}

TEST_F(Tweaks, IntegerEncodingAndTheTrackGainFraction) {
    auto t = start();
    // Booleans are stored as the integers 0 and 1, so the raw object must not be of the boolean
    // type.
    t->setStarButtonOnPlayerScreen(true);
    t->setListThumbnailMode(3);
    // The setter does not clamp: a negative minimum is stored and read back as it is.
    t->setAutoBookmarkDurationMinimum(-5);
    EXPECT_EQ(defaults->storedObject("k_starButtonOnPlayerScreen").getInteger(), 1);
    EXPECT_FALSE(defaults->storedObject("k_starButtonOnPlayerScreen").isBool());
    EXPECT_EQ(defaults->storedObject("k_listThumbnailMode").getInteger(), 3);
    EXPECT_EQ(t->autoBookmarkDurationMinimum(), -5);
    // an integer another writer stored reads as a boolean by being non-zero
    defaults->set("k_oggPrescanEnabled", std::int64_t{7});
    EXPECT_TRUE(t->oggPrescanEnabled());

    // Fractions must come back exactly; an integer encoding like that of the other tweaks would
    // turn -6.5 into a whole number.
    for (double gain : {-6.5, 2.9, -12.0, 0.5}) {
        t->setDefaultTrackGain(gain);
        EXPECT_EQ(t->defaultTrackGain(), gain);
    }
    // a whole number stored as an integer by an earlier version still reads
    defaults->set("k_defaultTrackGain", std::int64_t{-3});
    EXPECT_EQ(t->defaultTrackGain(), -3.0);

    // A second store over the same file shows that the values outlive the object that wrote them.
    auto again = start();
    EXPECT_TRUE(again->starButtonOnPlayerScreen());
    EXPECT_EQ(again->listThumbnailMode(), 3u);
}

TEST_F(Tweaks, SettersNotifyAndRunTheirHookEvenForAnEqualValue) {
    auto t = start();
    // Drops the calls made by the start, so that only the setters below are counted.
    hooks->calls.clear();
    int notified = 0;
    auto token = t->observe("backgroundDownloadMode", [&](const platform::ObservedChange&) { ++notified; });
    t->setBackgroundDownloadMode(1);
    t->setBackgroundDownloadMode(1);
    t->setBackgroundDownloadMode(0);
    // Three sets give three notices, although the second repeats the value 1. Observers and hooks
    // must therefore cope with a change that changes nothing.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(hooks->calls, (std::vector<std::string>{"setAllowDownloadsOverCellular 1", "setAllowDownloadsOverCellular 1",
                                                      "setAllowDownloadsOverCellular 0"}));

    // Pairs a setter with the one hook it should run; an empty string means that no hook runs.
    // Some hooks carry the new value, such as "setScreenSleepMode 2", while others only tell that
    // something changed.
    struct Case {
        std::function<void()> set;
        std::string hook;
    } cases[] = {
        {[&] { t->setOfflineMessageMode(1); }, "onOfflineMessageModeChanged"},
        {[&] { t->setCachedAudioUpgradeStrategy(2); }, "setCacheUpgradeStrategy 2"},
        {[&] { t->setOggPrescanEnabled(true); }, "setOggPrescanEnabled 1"},
        {[&] { t->setAutoBookmarking(false); }, "setAutoBookmarking 0"},
        {[&] { t->setAutoBookmarkDurationMinimum(900); }, "setAutoBookmarkDurationMinimum 900"},
        {[&] { t->setAlbumGainMode(1); }, "onReplayGainSettingsChanged"},
        {[&] { t->setCrossfadeMode(0); }, "onCrossfadeSettingsChanged"},
        {[&] { t->setPreferredSampleRate(44100); }, "onIosAudioPlayerSettingsChanged"},
        {[&] { t->setNetRadioBuffer(10); }, "onNetRadioBufferChanged"},
        {[&] { t->setScreenSleepMode(2); }, "setScreenSleepMode 2"},
        {[&] { t->setQuickAction3(11); }, "incQuickActionChangeCount"},
        {[&] { t->setLikeConfig(3); }, "updateNowPlayingCommands"},
        {[&] { t->setDisableIncludeDeviceNameInSubsonicClientName(true); }, "updateMediaClientName"},
        {[&] { t->setPlaylistTrackLimit(500); }, "setPlaylistTrackLimit 500"},
        {[&] { t->setListThumbnailMode(1); }, ""},
        {[&] { t->setShowDecades(false); }, ""},
    };
    for (const auto& c : cases) {
        // Cleared for each case, because the setters share one store and one recorder.
        hooks->calls.clear();
        c.set();
        // The whole list is compared, so an additional hook call fails as surely as a missing one.
        EXPECT_EQ(hooks->calls, c.hook.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.hook}) << c.hook;
    }
}

TEST_F(Tweaks, StartUpRepairs) {
    // A limit of zero or less becomes 999999 and the sleep mode 9999 becomes 0, while good values
    // such as 250 and 2 stay untouched.
    struct Case {
        std::int64_t storedLimit, expectedLimit;
        std::int64_t storedSleep, expectedSleep;
    } cases[] = {{0, 999999, 9999, 0}, {-5, 999999, 2, 2}, {250, 250, 1, 1}};
    for (const auto& c : cases) {
        // A separate defaults object writes the values before the start, as an earlier run would
        // have left them in the file.
        auto d = platform::UserDefaults::atPath(defaultsFile());
        d->set("k_playlistTrackLimit", c.storedLimit);
        d->set("k_screenSleepMode", c.storedSleep);
        // Cleared just before the start, so the count below covers this one start: 2 for a stored
        // limit of -5, 1 for 250.
        hooks->calls.clear();
        auto t = start();
        EXPECT_EQ(t->playlistTrackLimit(), c.expectedLimit);
        EXPECT_EQ(t->screenSleepMode(), static_cast<std::uint64_t>(c.expectedSleep));
        // the limit reaches the server-based lists at every start
        EXPECT_EQ(std::count(hooks->calls.begin(), hooks->calls.end(),
                             "setPlaylistTrackLimit " + std::to_string(c.expectedLimit)),
                  c.storedLimit > 0 ? 1 : 2);
    }
    auto t = start();
    // Developer mode lasts for one run only: it is switched on here, and the next start over the
    // same file finds it off.
    t->setDeveloperInfoMode(true);
    EXPECT_FALSE(start()->developerInfoMode());
}

// A hook that asks for the shared store while the store sets itself up gets the same store.
class ReentrantHooks final : public TweakHooks {
public:
    // Plain pointers, kept for comparing addresses only; they own nothing.
    std::vector<UITweaks*> seen;
    void onOfflineMessageModeChanged() override {}
    // This hook and setScreenSleepMode are the two that run while a store sets itself up, so they
    // are the ones that ask for the shared store.
    void setPlaylistTrackLimit(std::int64_t) override { seen.push_back(UITweaks::sharedTweaks().get()); }
    void setCacheUpgradeStrategy(std::uint64_t) override {}
    void setAllowDownloadsOverCellular(bool) override {}
    void setOggPrescanEnabled(bool) override {}
    void setAutoBookmarking(bool) override {}
    void setAutoBookmarkDurationMinimum(std::int64_t) override {}
    void onReplayGainSettingsChanged() override {}
    void onCrossfadeSettingsChanged() override {}
    void onIosAudioPlayerSettingsChanged() override {}
    void onNetRadioBufferChanged() override {}
    void setScreenSleepMode(std::uint64_t) override { seen.push_back(UITweaks::sharedTweaks().get()); }
    void incQuickActionChangeCount() override {}
    void updateNowPlayingCommands() override {}
    void updateMediaClientName() override {}
};

// The hooks go in first, so that the first call of sharedTweaks runs them in the middle of its own
// set-up. If that call held a lock which the inner call needs, the test would never return.
TEST(TweaksShared, FirstUseDoesNotWaitForItself) {
    auto hooks = std::make_shared<ReentrantHooks>();
    UITweaks::setHooks(hooks);
    auto shared = UITweaks::sharedTweaks();
    UITweaks::setHooks(nullptr);
    // Two reports of the limit and one of the sleep mode, as on a fresh installation. The count
    // depends on this being the first use of the shared store, with no limit stored before.
    ASSERT_EQ(hooks->seen.size(), 3u);
    for (auto* p : hooks->seen) EXPECT_EQ(p, shared.get());
    // Taking the hooks away does not discard the shared store; later calls still return the same
    // one.
    EXPECT_EQ(UITweaks::sharedTweaks(), shared);
    EXPECT_EQ(shared->screenSleepMode(), 0u);
}

}  // namespace
}  // namespace tonaric
