/*
 * Checks when a cached file should be fetched again at a better bit rate. The first test runs a
 * table of strategy, current limit, cached rate and offline mode through the plain rule. The
 * second writes the rate into a real file's attributes and lets the strategy read it from there,
 * so it needs a file system with extended attributes.
 */
#include "Cache/CachedAudioUpgradeStrategy.h"

#include "Cache/CachedAudioExtendedFileAttributes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace tonaric;

namespace {

// Rates and limits are in the same unit. A limit of 0 means no limit, and a cached rate of 0 means
// that none was recorded, so there is nothing to improve on.
struct UpgradeCase {
    std::uint64_t strategy;
    std::uint64_t limit;
    std::uint64_t cached;
    bool offline;
    bool upgrade;
};

// The rows with cached rates 0, 1 and 2 mark the lower edge: 0 and 1 never upgrade, 2 does. The
// "higher" strategy needs a limit strictly above the cached rate, so 128 against 128 stays as it
// is, and 96 would be a step down. Offline overrules both strategies even where the same numbers
// upgrade online.
const UpgradeCase kCases[] = {
    // "max": only once there is no limit at all, and only for rate-limited files.
    {CacheUpgradeStrategyMax, 0, 128, false, true},
    {CacheUpgradeStrategyMax, 320, 128, false, false},
    {CacheUpgradeStrategyMax, 0, 0, false, false},
    {CacheUpgradeStrategyMax, 0, 1, false, false},
    {CacheUpgradeStrategyMax, 0, 2, false, true},
    // "higher": also whenever the limit now is above the cached rate.
    {CacheUpgradeStrategyHigher, 0, 128, false, true},
    {CacheUpgradeStrategyHigher, 320, 128, false, true},
    {CacheUpgradeStrategyHigher, 128, 128, false, false},
    {CacheUpgradeStrategyHigher, 96, 128, false, false},
    {CacheUpgradeStrategyHigher, 320, 1, false, false},
    // never, unknown strategies and offline.
    {CacheUpgradeStrategyNever, 0, 128, false, false},
    {7, 0, 128, false, false},
    {CacheUpgradeStrategyHigher, 320, 128, true, false},
    {CacheUpgradeStrategyMax, 0, 128, true, false},
};

}  // namespace

TEST(CachedAudioUpgradeStrategyTest, TheRuleForEveryStrategyLimitAndCachedRate) {
    for (const auto& c : kCases) {
        SCOPED_TRACE("strategy " + std::to_string(c.strategy) + " limit " + std::to_string(c.limit) + " cached " +
                     std::to_string(c.cached) + (c.offline ? " offline" : ""));
        CachedAudioUpgradeStrategy s;
        s.setCacheUpgradeStrategy(c.strategy);
        s.setCurrentBitRateLimit(c.limit);
        s.setOfflineMode(c.offline);
        EXPECT_EQ(s.shouldUpgrade(c.cached, "Track"), c.upgrade);
    }
}

TEST(CachedAudioUpgradeStrategyTest, TheCachedRateComesFromTheFilesAttributes) {
    auto dir = std::filesystem::path(std::getenv("TONARIC_HOME"));
    auto limited = (dir / "limited.mp3").string();
    auto original = (dir / "original.flac").string();
    std::ofstream(limited) << "x";
    std::ofstream(original) << "x";
    CachedAudioExtendedFileAttributes attributes(limited);
    // The rate is not set directly; it comes from the maxBitRate item of the address.
    ASSERT_TRUE(attributes.setCacheRequestUrl("http://nas:4040/rest/stream.view?id=1&maxBitRate=128"));
    ASSERT_EQ(attributes.bitrate(), 128u) << "this system keeps extended attributes where the test runs";

    CachedAudioUpgradeStrategy s;
    s.setCacheUpgradeStrategy(CacheUpgradeStrategyHigher);
    // 192 is above the recorded 128, so the limited file qualifies. The original has no attribute
    // and reads as 0, and the missing file is declined in the same way.
    s.setCurrentBitRateLimit(192);
    EXPECT_TRUE(s.shouldUpgradeCachedFileToCurrentBitRate(limited, "Limited"));
    EXPECT_FALSE(s.shouldUpgradeCachedFileToCurrentBitRate(original, "Original")) << "no attribute: as stored";
    EXPECT_FALSE(s.shouldUpgradeCachedFileToCurrentBitRate((dir / "missing").string(), "Missing"));
    // The same file no longer qualifies once the limit equals its rate, so the answer follows the
    // limit set at the time of the call.
    s.setCurrentBitRateLimit(128);
    EXPECT_FALSE(s.shouldUpgradeCachedFileToCurrentBitRate(limited, "Limited"));
}
