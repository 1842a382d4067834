/*
 * Checks the application state's settings: registered defaults, the move of old byte limits to
 * kilobyte keys, the cache budgets, the onboarding flag and the low disc space toast. Each start()
 * builds a new state over the same defaults file, so a second call within a test plays a restart.
 * Limits pass through two places, the stored key in whole kilobytes and the live cache in bytes,
 * and many expectations turn on which of them answers. The image cache exists from the start, the
 * audio cache only after fileCache() is first called.
 */
#include <gtest/gtest.h>

#include "ApplicationStateFixture.h"

namespace tonaric {
namespace {

using test::ApplicationStateFixture;
class AppState : public ApplicationStateFixture {};

TEST_F(AppState, RegisteredDefaults) {
    auto s = start();
    struct Case {
        const char* key;
        platform::Value expected;
    } cases[] = {
        {"automaticDayNightThemeSwitch", true}, {"kBrightnessRequiredForDayTheme", 0.5}, {"kCellularBitRateLimit", 1},
        {"kChromeCastEnabled", true},           {"kConnectToLastUsedPlayer", true},       {"kJukeboxEnabled", true},
        {"kPlayerCrossFadeDuration", 5},        {"kPlayerCrossFadeEnabled", false},       {"kPlayerPlaybackRate", 1},
        {"kPlayerPlaybackRateLastUsed", 1},     {"kWifiBitRateLimit", 0},                 {"scrobbleEnabled", true},
        {"scrobbleNowPlaying", true},
    };
    // Ties the table to the code: a default registered without a row here fails the test.
    EXPECT_EQ(ApplicationState::registeredDefaults().size(), std::size(cases));
    for (const auto& c : cases) {
        // A registered value answers a read as long as nothing is stored under the key, whereas
        // storedObject shows only what was really written.
        EXPECT_EQ(defaults->object(c.key), c.expected) << c.key;
        EXPECT_TRUE(defaults->storedObject(c.key).isNone()) << c.key << " is registered, not stored";
    }
    // and through the facade's getters
    EXPECT_TRUE(s->automaticDayNightThemeSwitch());
    EXPECT_DOUBLE_EQ(s->brightnessRequiredForDayTheme(), 0.5);
    EXPECT_EQ(s->cellularBitRateLimit(), 1u);
    EXPECT_EQ(s->wifiBitRateLimit(), 0u);
    EXPECT_EQ(s->playerCrossFadeDuration(), 5);
    EXPECT_FALSE(s->playerCrossFadeEnabled());
    EXPECT_FLOAT_EQ(s->playerPlaybackRate(), 1.0f);
    EXPECT_TRUE(s->scrobbleEnabled());
    EXPECT_TRUE(s->connectToLastUsedPlayer());
    // settings without a registered value
    EXPECT_EQ(s->playerBackwardSkipSeconds(), 30);
    EXPECT_TRUE(s->doubleTapToPlayPause());
    EXPECT_FALSE(s->isShowingFullscreenPlayer());
}

TEST_F(AppState, CacheSizeMigration) {
    // Old limits in bytes are divided by 1000 and cut towards zero: 1999 becomes 1, which reads
    // back as 1000 bytes, and -1999 becomes -1. A stored value of zero or below counts as no limit
    // chosen, so the built-in 250,000,000 is read instead.
    struct Case {
        const char* name;
        std::optional<std::int64_t> oldFileMax;
        std::int64_t storedKB;
        std::uint64_t reads;
    } cases[] = {
        {"absent", std::nullopt, 0, 250'000'000},
        {"1999 bytes", 1999, 1, 1000},
        {"negative", -1999, -1, 250'000'000},
        {"large", 3'000'000'000, 3'000'000, 3'000'000'000},
    };
    for (const auto& c : cases) {
        auto d = openDefaults();
        // All cases share one file. Old and new keys are both removed, since a kilobyte key left
        // by the case before would stop the migration.
        for (auto key : {"fileCacheMaxSize", "fileCacheMaxSizeKB", "fileCacheMinFreeSpace", "fileCacheMinFreeSpaceKB",
                         "imageCacheMaxSize", "imageCacheMaxSizeKB", "imageCacheMinFreeSpace", "imageCacheMinFreeSpaceKB"})
            d->remove(key);
        if (c.oldFileMax) d->set("fileCacheMaxSize", *c.oldFileMax);
        d->set("imageCacheMinFreeSpace", std::int64_t{123'456'789});
        auto s = start(d);
        EXPECT_EQ(defaults->storedObject("fileCacheMaxSizeKB").getInteger(), c.storedKB) << c.name;
        EXPECT_EQ(s->fileCacheMaxSize(), c.reads) << c.name;
        // No old value was set, so 0 is stored, and 0 reads as the built-in 500,000,000.
        EXPECT_EQ(defaults->storedObject("fileCacheMinFreeSpaceKB").getInteger(), 0) << c.name;
        EXPECT_EQ(s->fileCacheMinFreeSpace(), 500'000'000u) << c.name;
        EXPECT_EQ(defaults->storedObject("imageCacheMinFreeSpaceKB").getInteger(), 123'456) << c.name;
    }
    // once migrated, the old keys are not read again
    defaults->set("fileCacheMaxSize", std::int64_t{9'000'000});
    // The new key already holds 3,000,000 from the last case. Reading the old key again would have
    // put 9,000 there.
    auto again = start();
    EXPECT_EQ(defaults->storedObject("fileCacheMaxSizeKB").getInteger(), 3'000'000);
}

TEST_F(AppState, TheImageCacheExistsFromCreationWithTheBuiltInBudget) {
    auto s = start();
    ASSERT_TRUE(s->hasImageCache());
    EXPECT_FALSE(s->hasFileCache());
    EXPECT_EQ(s->imageCache()->maxSize(), 100'000'000u);
    EXPECT_EQ(s->imageCache()->cacheFolder(), (home() / "data" / "app.tonaric" / "imagecache").string());
    EXPECT_EQ(s->imageCache()->minFreeDiskSpace(), 0u);
}

TEST_F(AppState, BudgetLadder) {
    // The lower bound of each step belongs to it: exactly 150 GB free gives 48 and 12 GB, one byte
    // less falls to the step that starts at 100 GB. Audio gets four times the share of images on
    // every step. Below 5 GB, or when the free space is unknown, the built-in sizes stay, and
    // above 150 GB the budget grows no further.
    struct Case {
        std::optional<std::uint64_t> free;
        std::uint64_t audio, image;
    } cases[] = {
        {150'000'000'000, 48'000'000'000, 12'000'000'000}, {149'999'999'999, 32'000'000'000, 8'000'000'000},
        {100'000'000'000, 32'000'000'000, 8'000'000'000},  {99'999'999'999, 16'000'000'000, 4'000'000'000},
        {50'000'000'000, 16'000'000'000, 4'000'000'000},   {25'000'000'000, 8'000'000'000, 2'000'000'000},
        {10'000'000'000, 4'000'000'000, 1'000'000'000},    {5'000'000'000, 1'600'000'000, 400'000'000},
        {4'999'999'999, 250'000'000, 100'000'000},         {std::nullopt, 250'000'000, 100'000'000},
        {900'000'000'000, 48'000'000'000, 12'000'000'000},
    };
    for (const auto& c : cases) {
        auto d = openDefaults();
        // Zero takes away the sizes which the case before stored in the same file.
        d->set("fileCacheMaxSizeKB", std::int64_t{0});
        d->set("imageCacheMaxSizeKB", std::int64_t{0});
        freeSpace = c.free;
        auto s = start(d);
        // The change of the flag from false to true is what sizes the caches, so every case needs
        // a new state.
        s->setOnboardingCompleted(true);
        EXPECT_EQ(s->fileCacheMaxSize(), c.audio) << c.free.value_or(0);
        EXPECT_EQ(s->imageCacheMaxSize(), c.image) << c.free.value_or(0);
        EXPECT_EQ(s->imageCache()->maxSize(), c.image) << "the existing image cache follows";
    }
}

TEST_F(AppState, OnboardingFlag) {
    servers = 0;
    auto s = start();
    // While the flag is false each call asks for the server count again; the first count above
    // zero settles it for this state.
    EXPECT_FALSE(s->onboardingCompleted());
    servers = 1;
    EXPECT_TRUE(s->onboardingCompleted());
    servers = 0;
    EXPECT_TRUE(s->onboardingCompleted()) << "once YES it is not asked again";

    // completing with the value already held does not resize the caches
    freeSpace = 200'000'000'000;
    s->setOnboardingCompleted(true);
    EXPECT_EQ(s->fileCacheMaxSize(), 250'000'000u);

    class Coordinator final : public CachingCoordinatorTarget {
    public:
        std::vector<bool> modes;
        void setBackgroundMode(bool b) override { modes.push_back(b); }
    };
    auto coordinator = std::make_shared<Coordinator>();
    // The first state already holds true and would not resize again. A new state with no servers
    // starts from false, so setting the flag takes effect.
    auto fresh = start();
    fresh->services().cachingCoordinator = coordinator;
    active = false;
    fresh->setOnboardingCompleted(true);
    EXPECT_EQ(fresh->fileCacheMaxSize(), 48'000'000'000u);
    EXPECT_EQ(coordinator->modes, std::vector<bool>{true});
}

TEST_F(AppState, LimitsAreStoredInWholeKilobytes) {
    auto s = start();
    // 1,234,567 bytes are stored as 1234 kilobytes, so 567 bytes are lost on the way back.
    s->setFileCacheMaxSize(1'234'567);
    EXPECT_EQ(defaults->storedObject("fileCacheMaxSizeKB").getInteger(), 1234);
    EXPECT_EQ(s->fileCacheMaxSize(), 1'234'000u) << "no cache yet: read from the key";
    s->setImageCacheMinFreeSpace(999);
    EXPECT_EQ(defaults->storedObject("imageCacheMinFreeSpaceKB").getInteger(), 0);
    EXPECT_EQ(s->imageCacheMinFreeSpace(), 999u) << "the image cache holds the exact value";

    auto restarted = start();
    EXPECT_EQ(restarted->fileCacheMaxSize(), 1'234'000u);
    EXPECT_EQ(restarted->imageCacheMinFreeSpace(), 0u) << "the image cache's own value, not the stored one";
    // This first call creates the audio cache, which takes its limits from the stored keys or,
    // where none is chosen, from the built-in values.
    auto cache = restarted->fileCache();
    EXPECT_EQ(cache->maxSize(), 1'234'000u);
    EXPECT_EQ(cache->minFreeDiskSpace(), 500'000'000u);
    EXPECT_EQ(cache->minSize(), 100'000'000u);
    EXPECT_EQ(cache->cacheFolder(), (home() / "data" / "app.tonaric" / "media").string());
    // Once the cache exists, the setter reaches it at once and no restart is needed.
    restarted->setFileCacheMinFreeSpace(7'000);
    EXPECT_EQ(cache->minFreeDiskSpace(), 7'000u);
    EXPECT_EQ(restarted->fileCacheUsedSpace(), 0u);
}

TEST_F(AppState, LowDiscSpaceToast) {
    auto s = start();
    s->checkFreeDiscSpaceLimit();
    EXPECT_TRUE(toasts->shown.empty()) << "before onboarding";
    // One server makes the onboarding count as completed, which leaves the absent audio cache as
    // the only reason for silence.
    servers = 1;
    s->checkFreeDiscSpaceLimit();
    EXPECT_TRUE(toasts->shown.empty()) << "before the audio cache exists";

    auto cache = s->fileCache();
    // 1,000 bytes free lie below the cache's minimum of 500,000,000, so the toast is due; the
    // 600,000,000 further down lie above it and add none.
    cache->setFreeDiskSpaceProvider([] { return std::optional<std::uint64_t>(1'000); });
    s->checkFreeDiscSpaceLimit();
    ASSERT_EQ(toasts->shown.size(), 1u);
    EXPECT_EQ(toasts->shown[0].title, "Low Disc Space");
    EXPECT_EQ(toasts->shown[0].subtitle, "Free up space for better performance");
    EXPECT_EQ(toasts->shown[0].seconds, 5.0);

    cache->setFreeDiskSpaceProvider([] { return std::optional<std::uint64_t>(600'000'000); });
    s->checkFreeDiscSpaceLimit();
    EXPECT_EQ(toasts->shown.size(), 1u);
}

}  // namespace
}  // namespace tonaric
