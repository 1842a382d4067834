/*
 * Checks the built-in version history, the app's bundle values and the numeric version comparison
 * against fixed answers. Versions go in as strings, and the running app's own version reaches the
 * history through setAppBundleInfo. That dictionary stays in place after the call, so a test that
 * depends on bundle values sets them itself first.
 */
#include <gtest/gtest.h>

#include "Application/AppInformation.h"

namespace tonaric {
namespace {

using Strings = std::vector<std::string>;

TEST(VersionHistory, Queries) {
    EXPECT_EQ(TonaricVersionHistory::versions().size(), 13u);
    EXPECT_EQ(TonaricVersionHistory::latestVersion(), "2019.2");
    EXPECT_EQ(TonaricVersionHistory::featuresForVersion("1.5.3"),
              (Strings{"Lossless", "Gapless", "Equalizer", "Crossfade"}));
    EXPECT_EQ(TonaricVersionHistory::featuresForVersion("1.1"), (Strings{"iPad support", "Search"}));
    // A patch release without an entry answers for its minor release: 1.10.2 must find 1.10 and
    // not 1.1, and 2019.2.1 gives the four features of 2019.2.
    EXPECT_EQ(TonaricVersionHistory::featuresForVersion("1.10.2"), (Strings{"Mediafolders", "Decades"}));
    EXPECT_EQ(TonaricVersionHistory::featuresForVersion("2019.2.1")->size(), 4u);
    EXPECT_FALSE(TonaricVersionHistory::featuresForVersion("1.12").has_value());
    EXPECT_FALSE(TonaricVersionHistory::featuresForVersion("1").has_value());

    // The list runs oldest first, and include says whether the starting version is part of it;
    // 1.9.4 starts at 1.9. An unlisted 1.12 gives nothing, although 2019.2 is newer.
    struct Case {
        const char* version;
        bool include;
        Strings expected;
    } cases[] = {
        {"1.9", false, {"1.10", "1.11", "2019.2"}},
        {"1.9.4", true, {"1.9", "1.10", "1.11", "2019.2"}},
        {"1.11", false, {"2019.2"}},
        {"2019.2", false, {}},
        {"2019.2", true, {"2019.2"}},
        {"3.0", false, {}},
        {"1.12", true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TonaricVersionHistory::versionsSince(c.version, c.include), c.expected) << c.version << c.include;
    EXPECT_EQ(TonaricVersionHistory::versionsSince("1.0", true).size(), 13u);
    EXPECT_EQ(TonaricVersionHistory::versionsSince("1.0", false).front(), "1.1");

    // Features run the other way, newest version first: the four of 2019.2 lead and the pair of
    // 1.10 comes later. The version asked about is left out.
    EXPECT_EQ(TonaricVersionHistory::featuresSinceVersion("1.8"),
              (Strings{"Multiple servers", "Variable playback speed", "Deep linking", "App shortcuts", "Internet Radio",
                       "Funkwhale", "Mediafolders", "Decades", "Hi-rez audio", "Replay gain"}));
    EXPECT_TRUE(TonaricVersionHistory::featuresSinceVersion("3.0").empty());
    EXPECT_TRUE(TonaricVersionHistory::featuresSinceVersion("2019.2").empty());
}

TEST(VersionHistory, AppIsLatestVersionMeansANewerOneIsKnown) {
    struct Case {
        const char* appVersion;
        bool expected;
    } cases[] = {{"2019.2", false}, {"1.11", true}, {"2020.1", false}, {"2019.10", false}, {"1.9.9", true}};
    // 2019.10 is the telling row: as text it sorts before 2019.2, as numbers 10 is above 2, so no
    // newer version is known.
    for (const auto& c : cases) {
        setAppBundleInfo(platform::Dictionary{{"CFBundleShortVersionString", c.appVersion}});
        EXPECT_EQ(TonaricVersionHistory::appIsLatestVersion(), c.expected) << c.appVersion;
    }
}

TEST(AppInformation, BundleValues) {
    setAppBundleInfo(platform::Dictionary{{"CFBundleDisplayName", "Tonaric"}, {"CFBundleShortVersionString", "0.1"}});
    EXPECT_EQ(AppDisplayName(), "Tonaric");
    EXPECT_TRUE(AppShortVersionString().has_value());
    // The new dictionary replaces the old one instead of merging with it, so the display name is
    // gone.
    setAppBundleInfo(platform::Dictionary{{"CFBundleVersion", "42"}});
    EXPECT_FALSE(AppDisplayName().has_value());
    EXPECT_EQ(AppBuildVersion(), "42");
    EXPECT_NE(AppSupportEmailAddress().find('@'), std::string::npos);
}

TEST(AppInformation, NumericVersionComparison) {
    struct Case {
        const char *a, *b;
        // Parts compare as numbers, so 02 equals 2, and an extra part makes 1.2.1 the greater.
        int expected;
    } cases[] = {{"1.10", "1.9", 1}, {"1.1", "1.10", -1}, {"2019.2", "2019.2", 0}, {"1.02", "1.2", 0},
                 {"1.2.1", "1.2", 1}, {"10", "9", 1}};
    for (const auto& c : cases) EXPECT_EQ(compareVersionsNumerically(c.a, c.b), c.expected) << c.a << " " << c.b;
}

}  // namespace
}  // namespace tonaric
