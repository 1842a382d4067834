/*
 * Checks that launches, versions and usage figures are counted and survive from one app start to
 * the next. Trackers built in turn on one defaults file stand for successive starts, and the
 * bundle info installed beforehand decides whether a tracker sees a first launch, the same build
 * or an upgrade. Figures are kept in two sets, one for the current version and one for the
 * lifetime, which drift apart once a second build appears. Further tests cover the rounding of
 * played time and the events counted in the shared default tracker.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Application/AppInformation.h"
#include "Application/AppUseTracker.h"

namespace tonaric {
namespace {

class UseTracker : public ::testing::Test {
protected:
    // Each call names the same path, so a tracker built later reads what an earlier one stored.
    // TONARIC_HOME must be set, because a null from getenv cannot become a path.
    std::shared_ptr<platform::UserDefaults> defaults() {
        return platform::UserDefaults::atPath(std::filesystem::path(std::getenv("TONARIC_HOME")) / "aut.plist");
    }
    void install(const char* build, const char* version) {
        setAppBundleInfo(platform::Dictionary{
            {"CFBundleDisplayName", "Tonaric"}, {"CFBundleShortVersionString", version}, {"CFBundleVersion", build}});
    }
};

TEST_F(UseTracker, FirstLaunchSameBuildAndUpgrade) {
    install("100", "1.0");
    {
        AppUseTracker t(defaults());
        EXPECT_TRUE(t.isFirstLaunch());
        EXPECT_FALSE(t.didUpgrade());
        EXPECT_TRUE(t.applicationDidFinishLaunching());
        EXPECT_EQ(t.launchBanner(), "Tonaric 100 (1.0) first launch");
        ASSERT_EQ(t.versionHistory().size(), 1u);
        // Building the tracker and finishing the launch leave the count at 0; becoming active is
        // what raises it to 1.
        EXPECT_EQ(aut_launchCount(t.currentVersionMetrics()), 0);
        EXPECT_EQ(aut_previousVersion(t.currentVersionMetrics()), "");
        EXPECT_EQ(aut_version(t.lifetimeMetrics()), "100");
        EXPECT_EQ(aut_displayVersion(t.lifetimeMetrics()), "1.0");
        EXPECT_TRUE(aut_installDate(t.lifetimeMetrics()).has_value());
        EXPECT_FALSE(t.metricsDirty());
        t.applicationDidBecomeActive();
        EXPECT_EQ(aut_launchCount(t.currentVersionMetrics()), 1);
        EXPECT_EQ(aut_launchCount(t.lifetimeMetrics()), 1);
        t.incrementMetric("didSearchCount");
        t.applicationDidEnterBackground();
        EXPECT_FALSE(t.metricsDirty());
    }
    {
        AppUseTracker t(defaults());
        EXPECT_FALSE(t.isFirstLaunch());
        EXPECT_FALSE(t.didUpgrade());
        EXPECT_FALSE(t.applicationDidFinishLaunching());
        // The banner shows the stored count plus one: one launch has been counted so far, and this
        // one is not counted until the app becomes active.
        EXPECT_EQ(t.launchBanner(), "Tonaric 100 (1.0) launch #2");
        EXPECT_EQ(t.versionHistory().size(), 1u);
        EXPECT_EQ(aut_valueForIntegerMetric(t.currentVersionMetrics(), "didSearchCount"), 1);
        t.applicationDidBecomeActive();
        t.applicationWillTerminate();
    }
    install("200", "1.1");
    {
        AppUseTracker t(defaults());
        EXPECT_TRUE(t.didUpgrade());
        EXPECT_EQ(t.launchBanner(), "Tonaric 200 (1.1) upgraded from 100");
        ASSERT_EQ(t.versionHistory().size(), 2u);
        EXPECT_EQ(aut_previousVersion(t.currentVersionMetrics()), "100");
        EXPECT_EQ(aut_launchCount(t.currentVersionMetrics()), 0);
        EXPECT_EQ(aut_version(t.lifetimeMetrics()), "100") << "the lifetime keeps the first version";
        EXPECT_EQ(aut_launchCount(t.lifetimeMetrics()), 2);
        EXPECT_EQ(aut_valueForIntegerMetric(t.currentVersionMetrics(), "didSearchCount"), 0);
        EXPECT_EQ(aut_valueForIntegerMetric(t.lifetimeMetrics(), "didSearchCount"), 1);
        // The oldest version stands first in the history. It keeps its two launches, one from each
        // earlier block, while the new build starts again at 0.
        const auto* old = t.versionHistory().front().getDictionary();
        ASSERT_TRUE(old);
        EXPECT_EQ(aut_launchCount(*old), 2);
    }
}

TEST_F(UseTracker, OlderLifetimeDataIsFilledFromTheOldestEntry) {
    install("100", "1.0");
    auto d = defaults();
    d->set("kAUTVersionHistory", platform::Value::array({platform::Value::dictionary(
                                     {{"kAUTVersion", "90"}, {"kAUTDisplayVersion", "0.9"}, {"kAUTVersionLaunchCount", 4}}),
                                 platform::Value::dictionary({{"kAUTVersion", "100"}, {"kAUTVersionLaunchCount", 7}})}));
    d->set("kAUTLifetimeMetrics", platform::Value::array({1, 2}));  // a list where a dictionary belongs
    AppUseTracker t(d);
    EXPECT_FALSE(t.didUpgrade());
    // Build 100 is stored with 7 launches, so the launch under way is the eighth.
    EXPECT_EQ(t.launchBanner(), "Tonaric 100 (1.0) launch #8");
    EXPECT_EQ(aut_version(t.lifetimeMetrics()), "90");
    EXPECT_EQ(aut_displayVersion(t.lifetimeMetrics()), "0.9");
    // No save is called here, so the rebuilt dictionary must be stored without one.
    EXPECT_EQ(defaults()->dictionaryForKey("kAUTLifetimeMetrics")["kAUTVersion"], platform::Value("90"));
}

TEST_F(UseTracker, NothingChangedNothingWritten) {
    install("100", "1.0");
    AppUseTracker t(defaults());
    // Adding zero changes nothing, so no write may become due.
    t.incrementMetric("minutesPlayed", 0);
    EXPECT_FALSE(t.metricsDirty());
    t.setIntegerValue(12, "albumCount");
    EXPECT_TRUE(t.metricsDirty());
    t.saveToUserDefaults();
    t.setIntegerValue(12, "albumCount");
    EXPECT_FALSE(t.metricsDirty());
    t.setIntegerValue(-3, "albumCount");
    EXPECT_EQ(aut_valueForIntegerMetric(t.lifetimeMetrics(), "albumCount"), -3);
    t.incrementMetric("minutesPlayed", 5);
    t.incrementMetric("minutesPlayed", -2);
    EXPECT_EQ(aut_valueForIntegerMetric(t.currentVersionMetrics(), "minutesPlayed"), 3);
    EXPECT_EQ(AppUseTracker::describeMetrics(platform::Dictionary{{"b", 1}, {"A", 2}, {"c", "x"}}).substr(0, 4), "A: 2");
}

TEST_F(UseTracker, MinutesAreRounded) {
    // Rounding goes to the nearest minute with halves going up: 29 seconds give 0 and 30 give 1,
    // 89 give 1 and 90 give 2. Minus 90, one and a half minutes below zero, goes up to -1 and not
    // down to -2.
    struct Case {
        std::int64_t seconds, minutes;
    } cases[] = {{0, 0}, {29, 0}, {30, 1}, {89, 1}, {90, 2}, {3600, 60}, {-20, 0}, {-90, -1}};
    for (const auto& c : cases) EXPECT_EQ(AppAnalytics::minutesFromSeconds(c.seconds), c.minutes) << c.seconds;
}

TEST_F(UseTracker, EventsCountInTheDefaultTracker) {
    install("7", "1.0");
    auto& t = AppUseTracker::defaultTracker();
    AppAnalytics::didBrowseSongs();
    AppAnalytics::didBrowseSongs();
    AppAnalytics::didViewTipJar();
    AppAnalytics::didPlayDuration(20, true);  // below half a minute: nothing
    // Each call is rounded by itself: 20, 95 and 30 seconds give 0 + 2 + 1 = 3 minutes, whereas
    // their sum of 145 seconds would round to 2. Only the calls passing true add to the
    // equalizer's minutes, here 0 + 2.
    AppAnalytics::didPlayDuration(95, true);
    AppAnalytics::didPlayDuration(30, false);
    AppAnalytics::didTip(4);
    AppAnalytics::setTrackCount(1234);
    const auto m = t.metricsForCurrentVersion();
    EXPECT_EQ(aut_valueForIntegerMetric(m, "didBrowseSongsCount"), 2);
    EXPECT_EQ(aut_valueForIntegerMetric(m, "didViewTipJarCount"), 1);
    EXPECT_EQ(aut_valueForIntegerMetric(m, "minutesPlayed"), 3);
    EXPECT_EQ(aut_valueForIntegerMetric(m, "minutesPlayedWithEqualizer"), 2);
    EXPECT_EQ(aut_valueForIntegerMetric(m, "tipJarContrib"), 4);
    EXPECT_EQ(aut_valueForIntegerMetric(t.metricsForAppLifetime(), "trackCount"), 1234);
}

}  // namespace
}  // namespace tonaric
