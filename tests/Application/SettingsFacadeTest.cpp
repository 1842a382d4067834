/*
 * Runs the settings setters of a started application state and checks where each value ends up: in
 * the getter, in a fake service's log or in an observer's callback. The fakes write down the calls
 * they get, so a test can compare arguments and order, and clears or skips earlier entries where
 * only later ones matter. They are plugged in through services() or setAudioPlayer, and the moment
 * matters: several tests first use a setter while the service is absent, then install it and
 * repeat. Tables of cases reuse one state, so each row starts from what the row before it left.
 */
#include <gtest/gtest.h>

#include <any>

#include "Application/NullControllers.h"
#include "Application/SleepTimerController.h"
#include "ApplicationStateFixture.h"

namespace tonaric {
namespace {

using test::ApplicationStateFixture;

// Serves both as the audio player given to setAudioPlayer and as services().localPlayer. Numbers
// are logged with std::to_string, which gives floating-point values six decimals (8.0 becomes
// "8.000000"), so expected strings have to be built the same way.
class SettingsFakePlayer final : public AudioPlayerTarget, public LocalPlayerSoundSettings {
public:
    bool supported = true, fade = false;
    std::vector<std::string> calls;
    int category() const override { return 1; }
    bool isPlaying() const override { return false; }
    void setPlayedSecondsUpdateInterval(double) override {}
    void clearPlaylist() override {}
    void stop() override {}
    bool crossFadeSupported() const override { return supported; }
    bool crossFade() const override { return fade; }
    // Logs before looking at supported, so a call made to a player without crossfade would still
    // show. That is what lets the Crossfade test take an empty log as proof that the state itself
    // held back.
    void setCrossFade(bool on) override {
        calls.push_back(std::string("crossFade ") + (on ? "1" : "0"));
        if (supported) fade = on;
    }
    void setCrossFadeDuration(double s) override { calls.push_back("duration " + std::to_string(s)); }
    void setPlaybackRate(float r) override { calls.push_back("rate " + std::to_string(r)); }
    void setReplayGain(bool on, std::uint64_t mode, double gain) override {
        calls.push_back("replayGain " + std::to_string(on) + " " + std::to_string(mode) + " " + std::to_string(gain));
    }
    void setCrossfade(std::uint64_t mode, std::uint64_t criteria) override {
        calls.push_back("crossfade " + std::to_string(mode) + " " + std::to_string(criteria));
    }
    void setPreferredSampleRate(std::uint64_t hz) override { calls.push_back("sampleRate " + std::to_string(hz)); }
    void setNetRadioBuffer(std::uint64_t s) override { calls.push_back("radioBuffer " + std::to_string(s)); }
};

class FakeConnectivity final : public ConnectivityManagerTarget {
public:
    void setMediaProvider(const std::shared_ptr<MediaProvider>&) override {}
    void retryServerConnection() override {}
    int status = 2;
    // An empty limit and a limit of -1 are different inputs, but BitRatePolicy expects 0 for both.
    std::optional<std::int64_t> wifiLimit;
    int connectionStatus() const override { return status; }
    std::optional<std::int64_t> connectedWifiBitRateLimit() const override { return wifiLimit; }
};

// One object plays the server client and the cache upgrade strategy. The two lists stay apart, so
// a test sees whether both were given the same limit.
class FakeLimits final : public BitRateLimitTarget, public CacheUpgradeStrategyTarget {
public:
    std::vector<std::uint64_t> client, strategy;
    void setBitrateLimitKbps(std::uint64_t k) override { client.push_back(k); }
    void setCurrentBitRateLimit(std::uint64_t k) override { strategy.push_back(k); }
    void setCacheUpgradeStrategy(std::uint64_t) override {}
};

// Both interfaces write to one log, so the same class can stand in for the day/night controller,
// the cast controller, the jukebox detector and the route manager.
class Switch final : public EnabledTarget, public AudioRouteSettingsTarget {
public:
    std::vector<std::string> calls;
    void setEnabled(bool on) override { calls.push_back(std::string("enabled ") + (on ? "1" : "0")); }
    void setConnectToLastUsedAudioRoute(bool on) override { calls.push_back(std::string("route ") + (on ? "1" : "0")); }
};

class SettingsFacade : public ApplicationStateFixture {};

TEST_F(SettingsFacade, BitRatePolicy) {
    auto s = start();
    auto limits = std::make_shared<FakeLimits>();
    auto net = std::make_shared<FakeConnectivity>();
    // The stored Wi-Fi limit stays 0 for the whole test, which leaves the limit to the network:
    // with status 2 and a network limit of 320, the expected result is 320.
    s->setWifiBitRateLimit(0);
    EXPECT_TRUE(limits->client.empty()) << "nothing before the client and the connectivity manager exist";
    s->services().serverClient = limits;
    // With a client but no connectivity manager there is no status to choose a limit by, so
    // nothing may be sent yet.
    s->updateHarvesterBitRate();
    EXPECT_TRUE(limits->client.empty());
    s->services().connectivityManager = net;
    s->services().cacheUpgradeStrategy = limits;

    // Statuses 2 and 0 take the network's limit, with -1 or no value giving 0. Status 4 ignores
    // it: 320 is on offer, yet 1 is expected, as no cellular limit has been set at that point.
    struct Case {
        int status;
        std::optional<std::int64_t> networkLimit;
        std::uint64_t expected;
    } cases[] = {{2, 320, 320}, {2, -1, 0}, {2, std::nullopt, 0}, {4, 320, 1}, {0, 128, 128}};
    for (const auto& c : cases) {
        net->status = c.status;
        net->wifiLimit = c.networkLimit;
        s->updateHarvesterBitRate();
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // sent.
        ASSERT_FALSE(limits->client.empty());
        EXPECT_EQ(limits->client.back(), c.expected) << c.status;
        EXPECT_EQ(limits->strategy.back(), c.expected) << c.status;
    }
    net->status = 4;
    // No updateHarvesterBitRate call follows: the setter has to push the new limit by itself while
    // the status is 4.
    s->setCellularBitRateLimit(192);
    EXPECT_EQ(limits->client.back(), 192u);
    EXPECT_EQ(s->cellularBitRateLimit(), 192u);
}

TEST_F(SettingsFacade, PlaybackRateRemembersTheLastRateOtherThanNormal) {
    auto s = start();
    auto player = std::make_shared<SettingsFakePlayer>();
    s->setAudioPlayer(player);
    // Rates very close to 1 count as normal and are not remembered: after 1.5, the steps 1.0,
    // 0.995 and 1.009 all leave 1.5 as the last used rate, while 0.75 and 1.02 replace it. The
    // current rate is still kept exactly as set, even when it is 0.995.
    struct Step {
        float rate;
        float lastUsed;
    } steps[] = {{1.0f, 1.0f}, {1.5f, 1.5f}, {1.0f, 1.5f}, {0.995f, 1.5f}, {1.009f, 1.5f}, {0.75f, 0.75f}, {1.02f, 1.02f}};
    for (const auto& st : steps) {
        s->setPlayerPlaybackRate(st.rate);
        EXPECT_FLOAT_EQ(s->playerPlaybackRate(), st.rate);
        EXPECT_FLOAT_EQ(s->playerPlaybackRateLastUsed(), st.lastUsed) << st.rate;
    }
    EXPECT_EQ(player->calls.back(), "rate " + std::to_string(1.02f));
}

TEST_F(SettingsFacade, Crossfade) {
    auto s = start();
    auto player = std::make_shared<SettingsFakePlayer>();
    s->setAudioPlayer(player);
    s->togglePlayerCrossfade();
    EXPECT_TRUE(player->fade);
    EXPECT_TRUE(s->playerCrossFadeEnabled());
    s->setPlayerCrossFadeDuration(8);
    EXPECT_EQ(player->calls.back(), "duration " + std::to_string(8.0));

    // a player without crossfade (jukebox, Cast): nothing changes
    player->supported = false;
    // Drops the entries of the supported phase, so the empty log below speaks only for the set and
    // the toggle that follow.
    player->calls.clear();
    s->setPlayerCrossfade(false);
    s->togglePlayerCrossfade();
    EXPECT_TRUE(player->calls.empty());
    // Neither the set to false nor the toggle may alter the setting: it still reads true from the
    // first toggle.
    EXPECT_TRUE(s->playerCrossFadeEnabled());
}

TEST_F(SettingsFacade, ReplayGainTogglePushesTheTweaks) {
    auto s = start();
    // Set before a player exists. The gain is read from the tweaks when replay gain is pushed, so
    // -6.5 turns up in the player's log later.
    s->tweaks()->setDefaultTrackGain(-6.5);
    s->togglePlayerReplayGain();  // no local player: only the tweak changes
    EXPECT_TRUE(s->tweaks()->replayGainEnabled());
    auto player = std::make_shared<SettingsFakePlayer>();
    s->services().localPlayer = player;
    s->setPlayerReplayGain(true);
    EXPECT_TRUE(player->calls.empty()) << "already on";
    s->setPlayerReplayGain(false);
    // One change sends the flag, the mode and the gain together, here "replayGain 0 2 -6.500000".
    // The mode 2 is not set in this test; it comes from the tweaks as they stand.
    EXPECT_EQ(player->calls, std::vector<std::string>{"replayGain 0 2 " + std::to_string(-6.5)});
    s->onCrossfadeSettingsChanged();
    s->onIosAudioPlayerSettingsChanged();
    s->onNetRadioBufferChanged();
    // Skips the replay gain entry at the front. The rest must be one push per handler, in the
    // order called, with values this test never set.
    EXPECT_EQ(std::vector<std::string>(player->calls.begin() + 1, player->calls.end()),
              (std::vector<std::string>{"crossfade 1 2", "sampleRate 48000", "radioBuffer 6"}));
}

TEST_F(SettingsFacade, ControllersAreCreatedOnlyWhenTurnedOn) {
    auto s = start();
    int created = 0;
    auto dayNight = std::make_shared<Switch>();
    // Counts its calls, which tells a controller made anew from one that is reused.
    s->services().makeDayNightController = [&] {
        ++created;
        return dayNight;
    };
    int notified = 0;
    auto token = s->observe("automaticDayNightThemeSwitch", [&](const platform::ObservedChange&) { ++notified; });
    s->setAutomaticDayNightThemeSwitch(false);
    // Turning the setting off must not build a controller just to tell it so.
    EXPECT_EQ(created, 0);
    EXPECT_FALSE(s->automaticDayNightThemeSwitch());
    s->setAutomaticDayNightThemeSwitch(true);
    EXPECT_EQ(created, 1);
    s->setAutomaticDayNightThemeSwitch(false);
    // One creation and two calls: the controller made when turning on is kept and told when
    // turning off.
    EXPECT_EQ(dayNight->calls, (std::vector<std::string>{"enabled 1", "enabled 0"}));
    // Observers hear each of the three setter calls, including the first, for which no controller
    // was made.
    EXPECT_EQ(notified, 3);

    auto scrobbler = std::make_shared<NullScrobbler>();
    int scrobblersMade = 0;
    s->services().makeScrobbleController = [&](const ServerContext&) {
        ++scrobblersMade;
        return scrobbler;
    };
    s->setScrobbleEnabled(false);
    EXPECT_EQ(scrobblersMade, 0);
    EXPECT_FALSE(s->scrobbleEnabled());
    // Even turning something on makes no scrobbler here, because the factory needs a server client
    // and none is installed.
    s->setScrobbleNowPlaying(true);
    EXPECT_EQ(scrobblersMade, 0) << "no server client to scrobble to";
    // Put in place directly, past the factory. From now on both setters reach it, also the one
    // that turns scrobbling off.
    s->services().scrobbleController = scrobbler;
    s->setScrobbleNowPlaying(true);
    s->setScrobbleEnabled(false);
    EXPECT_EQ(scrobbler->calls, (std::vector<std::string>{"nowPlaying 1", "scrobble 0"}));

    auto routes = std::make_shared<Switch>();
    s->services().makeAudioRouteManager = [&] { return routes; };
    // Unlike the day/night switch, turning this off does make the manager. The setting is stored
    // first, so the new manager already starts with 0 and then hears 0 again.
    s->setConnectToLastUsedPlayer(false);
    // made with the stored setting, then told of the change
    EXPECT_EQ(routes->calls, (std::vector<std::string>{"route 0", "route 0"}));
}

TEST_F(SettingsFacade, DetectorsFollowSettingRoleAndOfflineMode) {
    auto s = start();
    s->setChromeCastEnabled(false);  // no controller: only the key
    EXPECT_FALSE(s->chromeCastEnabled());
    auto cast = std::make_shared<Switch>();
    auto jukebox = std::make_shared<Switch>();
    s->services().chromecastController = cast;
    s->services().jukeboxDetector = jukebox;
    // The cast controller needs its setting on and offline mode off. The jukebox detector needs
    // the same of its own setting, and the role too: in the second row only the role is missing,
    // so cast stays enabled while the jukebox does not.
    struct Case {
        bool castOn, jukeboxOn, role, offline;
        const char* cast;
        const char* jukebox;
    } cases[] = {
        {true, true, true, false, "enabled 1", "enabled 1"},
        {true, true, false, false, "enabled 1", "enabled 0"},
        {true, true, true, true, "enabled 0", "enabled 0"},
        {false, false, true, false, "enabled 0", "enabled 0"},
    };
    for (const auto& c : cases) {
        // Each setter may log an intermediate result that depends on the row before. Only the last
        // entry, after all four setters have run, is compared.
        s->setUserHasJukeboxRole(c.role);
        s->setForcedOfflineMode(c.offline);
        s->setChromeCastEnabled(c.castOn);
        s->setSubsonicJukeboxEnabled(c.jukeboxOn);
        EXPECT_EQ(cast->calls.back(), c.cast);
        EXPECT_EQ(jukebox->calls.back(), c.jukebox);
    }
}

TEST_F(SettingsFacade, PlainSettings) {
    auto s = start();
    // A stored 0 reads back as 30; other values, negative ones included, come back unchanged.
    struct Case {
        std::int64_t stored, reads;
    } skips[] = {{0, 30}, {15, 15}, {-10, -10}};
    for (const auto& c : skips) {
        s->setPlayerBackwardSkipSeconds(c.stored);
        s->setPlayerForwardSkipSeconds(c.stored);
        EXPECT_EQ(s->playerBackwardSkipSeconds(), c.reads);
        EXPECT_EQ(s->playerForwardSkipSeconds(), c.reads);
    }
    s->setDoubleTapToPlayPause(false);
    EXPECT_FALSE(s->doubleTapToPlayPause());
    s->setBrightnessRequiredForDayTheme(0.7f);
    // The setting went in as a float, and 0.7f widened to double is not the double 0.7, so the
    // expected value has to take the same route.
    EXPECT_DOUBLE_EQ(s->brightnessRequiredForDayTheme(), static_cast<double>(0.7f));
    s->setIsShowingFullscreenPlayer(true);
    EXPECT_TRUE(start()->isShowingFullscreenPlayer());
}

// The settings a player screen follows are told when their setters run, and read back
// through their keys.
TEST_F(SettingsFacade, TheScreensSettingsAndTheSleepTimerAreObservable) {
    auto s = start();
    std::vector<std::string> told;
    std::vector<platform::ObserverToken> tokens;
    // The callback copies the key pointer, which stays valid after the loop because it points to a
    // string literal. The log is captured by reference.
    for (const char* key : {"playerForwardSkipSeconds", "playerBackwardSkipSeconds", "doubleTapToPlayPause",
                            "sleepTimerController.enabled"})
        tokens.push_back(s->observe(key, [&told, key](const platform::ObservedChange&) { told.push_back(key); }));
    s->setPlayerForwardSkipSeconds(10);
    // Stores 0, which reads back as 30 below; observers are told of it all the same.
    s->setPlayerBackwardSkipSeconds(0);
    s->setDoubleTapToPlayPause(false);
    EXPECT_EQ(told, (std::vector<std::string>{"playerForwardSkipSeconds", "playerBackwardSkipSeconds", "doubleTapToPlayPause"}));
    auto read = [&](const char* path) { return s->valueForKeyPath(path); };
    // any_cast throws unless the held type matches exactly, so this also fixes the type the key
    // path hands out.
    EXPECT_EQ(std::any_cast<std::int64_t>(read("playerForwardSkipSeconds")), 10);
    EXPECT_EQ(std::any_cast<std::int64_t>(read("playerBackwardSkipSeconds")), 30) << "0 reads as the default";
    EXPECT_FALSE(std::any_cast<bool>(read("doubleTapToPlayPause")));

    // The sleep timer is made on first use: an observer that came first moves to it.
    told.clear();
    // Making the timer can itself notify the observer that moves to it. The log is cleared again
    // afterwards, so the next check sees only the start.
    auto timer = s->sleepTimerController();
    told.clear();
    timer->startWithDuration(60);
    EXPECT_EQ(told, (std::vector<std::string>{"sleepTimerController.enabled"}));
    EXPECT_TRUE(std::any_cast<bool>(read("sleepTimerController.enabled")));
    timer->extendWithDuration(30);
    timer->cancel();
    EXPECT_EQ(told.size(), 2u) << "an extension changes nothing observed; the cancel does";
    EXPECT_FALSE(std::any_cast<bool>(read("sleepTimerController.enabled")));
}

}  // namespace
}  // namespace tonaric
