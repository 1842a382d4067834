/*
 * Follows a theme from the store to those who listen for it. The theme manager turns uuids into
 * built-in themes, keeps the chosen theme and its edits in the user defaults and tells observers
 * of changes; the text size manager picks the shared fonts, and the day and night controller
 * activates themes by screen brightness. Each test has its own in-memory defaults, so stored keys
 * do not pass between tests. Brightness, the content size category and the shared fonts belong to
 * the process, so a test that depends on brightness or category sets it before building its
 * objects.
 */
#include <gtest/gtest.h>

#include "Themes/BuiltInThemes.h"
#include "Themes/TNDayNightThemeController.h"
#include "Themes/TNThemeManager.h"
#include "Themes/ThemeChange.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"

using namespace tonaric;

namespace {

// Every write of a key the theme manager owns, in order.
struct DefaultsWrites {
    // The callbacks capture this, so the recorder must stay where it was built. The keys are
    // declared before the tokens, so on destruction the tokens go first and the list they report
    // to goes last.
    explicit DefaultsWrites(const std::shared_ptr<platform::UserDefaults>& defaults) {
        for (std::string key : {std::string(TNThemeManager::kActiveThemeKey),
                                std::string(TNThemeManager::kDefaultNightThemeKey),
                                std::string("theme:") + kDefaultThemeUuid, std::string("theme:") + kDarkThemeUuid,
                                std::string("theme:") + kPureBlackThemeUuid})
            tokens.push_back(defaults->observe(
                key, [this](std::string_view k, const platform::Value&) { keys.emplace_back(k); }));
    }
    std::vector<std::string> keys;
    std::vector<platform::UserDefaults::ObservationToken> tokens;
};

}  // namespace

TEST(ThemeManagerTest, ActivationStoresTheThemeAndEditsSurviveARestart) {
    auto defaults = platform::UserDefaults::inMemory();
    {
        // The first manager lives only in this block, so what the second one knows must come from
        // the defaults, as after a restart of the app.
        auto manager = std::make_shared<TNThemeManager>(defaults);
        DefaultsWrites writes(defaults);
        manager->loadActiveTheme();
        EXPECT_EQ(manager->activeTheme(), manager->pureBlackTheme()) << "nothing stored gives the pure black theme";
        EXPECT_EQ(TNTheme::activeTheme(), manager->activeTheme());
        // The fallback is not written, so an empty store stays empty until a theme is chosen.
        EXPECT_FALSE(defaults->storedObject(TNThemeManager::kActiveThemeKey).exists());

        manager->activateTheme(manager->darkTheme());
        EXPECT_EQ(defaults->stringForKey(TNThemeManager::kActiveThemeKey), kDarkThemeUuid);
        auto before = writes.keys.size();
        manager->activateTheme(manager->darkTheme());
        EXPECT_EQ(writes.keys.size(), before) << "activating the active theme writes nothing";

        // An edit of the active theme is stored at once under its own key; no separate save call
        // is needed.
        manager->darkTheme()->setTintColor(Color::greenColor());
        EXPECT_TRUE(defaults->dataForKey(std::string("theme:") + kDarkThemeUuid));
        manager->defaultDayTheme()->setTintColor(Color::redColor());
        EXPECT_FALSE(defaults->dataForKey(std::string("theme:") + kDefaultThemeUuid))
            << "edits of a theme that is not active are not stored";

        // A record stored under another language's name.
        manager->darkTheme()->setName("Thème de nuit");
    }
    auto restarted = std::make_shared<TNThemeManager>(defaults);
    DefaultsWrites writes(defaults);
    // Loading puts the stored tint back into the dark theme. That must not count as an edit, or
    // each start would write the record again.
    restarted->loadActiveTheme();
    EXPECT_TRUE(writes.keys.empty()) << "loading the active theme writes nothing";
    auto dark = restarted->activeTheme();
    ASSERT_EQ(dark, restarted->darkTheme());
    EXPECT_EQ(dark->tintColor(), Color::greenColor());
    EXPECT_EQ(dark->name(), "Default night theme") << "a stored name never replaces the built-in name";
    EXPECT_EQ(dark->titleColor(), TNDarkTheme().titleColor());
}

TEST(ThemeManagerTest, UuidsAndTheNightThemeResolveToBuiltInThemes) {
    auto defaults = platform::UserDefaults::inMemory();
    defaults->set(TNThemeManager::kActiveThemeKey, "not a uuid");
    // The broken record is in place before the manager is built. It must not stop the manager from
    // working: the day theme keeps its built-in values.
    defaults->set(std::string("theme:") + kDefaultThemeUuid, platform::Data{'x', 'y'});
    TNThemeManager manager(defaults);
    EXPECT_EQ(manager.themeFromUUID(std::string(kDarkThemeUuid)), manager.darkTheme());
    // canonicalUuid brings this lower-case spelling to the form that themeFromUUID looks up.
    EXPECT_EQ(manager.themeFromUUID(TNThemeManager::canonicalUuid("f3194457-5387-4759-a7d0-c2fa2a608bbf")),
              manager.darkTheme());
    // A missing uuid and an unknown one both give the pure black theme, so the caller gets a theme
    // in either case.
    EXPECT_EQ(manager.themeFromUUID(std::nullopt), manager.pureBlackTheme());
    EXPECT_EQ(manager.themeFromUUID(std::string("00000000-0000-0000-0000-000000000000")), manager.pureBlackTheme());
    EXPECT_TRUE(manager.defaultDayTheme()->hasSameValues(TNDefaultTheme())) << "an unreadable record is ignored";
    manager.loadActiveTheme();
    EXPECT_EQ(manager.activeTheme(), manager.pureBlackTheme());

    EXPECT_EQ(manager.defaultNightTheme(), manager.pureBlackTheme());
    manager.setDefaultNightTheme(manager.defaultDayTheme());
    EXPECT_EQ(manager.defaultNightTheme(), manager.pureBlackTheme()) << "a light theme is refused";
    EXPECT_FALSE(defaults->storedObject(TNThemeManager::kDefaultNightThemeKey).exists());
    manager.setDefaultNightTheme(manager.darkTheme());
    EXPECT_EQ(defaults->stringForKey(TNThemeManager::kDefaultNightThemeKey), kDarkThemeUuid);
}

TEST(TextSizeTest, TheEffectiveSizePicksTheFonts) {
    platform::ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryL");
    auto defaults = platform::UserDefaults::inMemory();
    TNThemeDynamicTypeManager sizes(defaults);
    EXPECT_EQ(sizes.effectiveFontSize(), 4u);
    EXPECT_EQ(TNThemeAppFonts::sharedInstance()->titleFont, Font::systemFont(17));

    // The app's own size is remembered but has no effect yet. It takes over when the system size
    // is switched off, which moves the size from 4 to 2 and the title from 17 to 15 points.
    sizes.setAppFontSize(2);
    EXPECT_EQ(sizes.effectiveFontSize(), 4u) << "the system size is in force";
    sizes.setUseSystemFontSize(false);
    EXPECT_EQ(sizes.effectiveFontSize(), 2u);
    EXPECT_EQ(TNThemeAppFonts::sharedInstance()->titleFont, Font::systemFont(15));
    EXPECT_EQ(defaults->integerForKey(TNThemeDynamicTypeManager::kAppFontSizeKey), 2);
    EXPECT_FALSE(defaults->boolForKey(TNThemeDynamicTypeManager::kUseSystemFontSizeKey));
    // Back to the system size, or the category changes below would leave the effective size at 2.
    sizes.setUseSystemFontSize(true);

    platform::ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryAccessibilityXL");
    EXPECT_EQ(sizes.effectiveFontSize(), 10u) << "the accessibility steps still report 8 to 12";
    auto fonts = TNThemeAppFonts::sharedInstance();
    EXPECT_EQ(fonts->titleFont, Font::systemFont(22)) << "accessibility sizes use the largest standard fonts";
    EXPECT_EQ(fonts->trackNumberFont, Font::boldSystemFont(26));
    EXPECT_EQ(fonts->emphasizedTrackNumberFont, fonts->trackNumberFont);
    EXPECT_EQ(fonts->nowPlayingTrackFont, Font::boldSystemFont(32)) << "the full player's title grows on";
    EXPECT_EQ(fonts->nowPlayingArtistAlbumFont, Font::systemFont(21));
    platform::ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryAccessibilityXXXL");
    // From XL to XXXL the player's title goes from 32 to 36 while the list title stays at 22, so
    // the cap on the standard fonts does not hold for the player's.
    EXPECT_EQ(TNThemeAppFonts::sharedInstance()->nowPlayingTrackFont, Font::boldSystemFont(36));
    EXPECT_EQ(TNThemeAppFonts::sharedInstance()->titleFont, Font::systemFont(22));

    platform::ui::Application::shared().setPreferredContentSizeCategory("something new");
    // An unknown category reports 0, yet the title font is the same 17 points as at size 4.
    EXPECT_EQ(sizes.effectiveFontSize(), 0u);
    EXPECT_EQ(TNThemeAppFonts::sharedInstance()->titleFont, Font::systemFont(17));
}

TEST(TextSizeTest, AnUnknownCategoryAtStartStillHasFonts) {
    platform::ui::Application::shared().setPreferredContentSizeCategory("something new");
    // The unknown category is in place before the manager is built, so the fonts have to be there
    // without a later size change to bring them.
    TNThemeDynamicTypeManager sizes(platform::UserDefaults::inMemory());
    EXPECT_EQ(sizes.effectiveFontSize(), 0u);
    ASSERT_TRUE(TNThemeAppFonts::sharedInstance());
    EXPECT_EQ(TNThemeAppFonts::sharedInstance()->detailFont, Font::systemFont(13));
}

TEST(ThemeChangeTest, CallbacksRunOncePerRegistrationSwitchEditAndSizeChange) {
    platform::ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryL");
    auto manager = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    std::vector<std::pair<TNThemeChangeType, TNThemePtr>> calls;
    auto owner = std::make_shared<TNTheme>();  // any kit object
    // Registering calls back at once, before any change. The callback must cope with a null theme,
    // which it gets here because nothing has been activated.
    onThemeChange<TNTheme>(
        *owner, [&calls](TNTheme&, const TNThemePtr& theme, TNThemeChangeType type) { calls.emplace_back(type, theme); },
        manager);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, kThemeChangeRegistration);
    EXPECT_EQ(calls[0].second, nullptr) << "no theme was active yet";

    manager->activateTheme(manager->darkTheme());
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::make_pair(kThemeChangeTheme, manager->darkTheme()));

    manager->darkTheme()->setTintColor(Color::blueColor());
    manager->defaultDayTheme()->setTintColor(Color::blueColor());
    ASSERT_EQ(calls.size(), 3u) << "only edits of the active theme are heard";
    EXPECT_EQ(calls[2].first, kThemeChangeTheme);

    auto sizes = manager->dynamicTypeManager();
    // Only a change of the effective size is announced. Storing 6 changes nothing while the
    // system's 4 applies; switching the system size off moves it from 4 to 6 and calls once;
    // storing 6 again is no change.
    sizes->setAppFontSize(6);
    EXPECT_EQ(calls.size(), 3u) << "the system size is in force";
    sizes->setUseSystemFontSize(false);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].first, kThemeChangeTextSize);
    sizes->setAppFontSize(6);
    EXPECT_EQ(calls.size(), 4u);

    // Another registrant that keeps a token; released, neither hears anything more.
    int tokenCalls = 0;
    // This registration lasts as long as its token, while the one above ends with its owner. The
    // token's count stays at 1, from the call made on registering.
    auto token = observeThemeChanges([&tokenCalls](const TNThemePtr&, TNThemeChangeType) { ++tokenCalls; }, manager);
    owner.reset();
    token.reset();
    manager->activateTheme(manager->pureBlackTheme());
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(tokenCalls, 1);
}

TEST(ThemeChangeTest, AnEmptyCallbackEndsTheRegistration) {
    auto manager = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    auto owner = std::make_shared<TNTheme>();
    int count = 0;
    onThemeChange<TNTheme>(*owner, [&count](TNTheme&, const TNThemePtr&, TNThemeChangeType) { ++count; }, manager);
    // The null callback ends the first registration, so the activation below adds nothing and the
    // count stays at the 1 from registering.
    onThemeChange<TNTheme>(*owner, nullptr, manager);
    manager->activateTheme(manager->darkTheme());
    EXPECT_EQ(count, 1);
}

TEST(DayNightTest, BrightnessPicksTheDayOrNightTheme) {
    struct Case {
        double brightness;
        const char* expected;
    };
    // The threshold itself counts as day: 0.5 against 0.5 gives the day theme, and 0.3 the pure
    // black one.
    for (auto c : {Case{0.3, kPureBlackThemeUuid}, Case{0.5, kDefaultThemeUuid}}) {
        SCOPED_TRACE(c.brightness);
        platform::ui::Screen::main().setBrightness(c.brightness);
        auto manager = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
        TNDayNightThemeController controller(manager, 0.5);
        // Building the controller activates nothing; setEnabled applies the theme for the present
        // brightness without waiting for a change.
        EXPECT_FALSE(manager->activeTheme());
        controller.setEnabled(true);
        ASSERT_TRUE(manager->activeTheme());
        EXPECT_EQ(manager->activeTheme()->themeUuid(), c.expected);
        EXPECT_EQ(controller.brightnessNow(), c.brightness);
    }
}

TEST(DayNightTest, OnlyCrossingTheThresholdSwitchesAndANewNightThemeAppliesAtNight) {
    platform::ui::Screen::main().setBrightness(0.6);
    auto defaults = platform::UserDefaults::inMemory();
    auto manager = std::make_shared<TNThemeManager>(defaults);
    TNDayNightThemeController controller(manager, 0.5);
    controller.setEnabled(true);
    EXPECT_EQ(manager->activeTheme(), manager->defaultDayTheme());

    DefaultsWrites writes(defaults);
    // Going from 0.6 to 0.7 stays on the day side, so just the brightness reading moves. The later
    // 0.2 crosses 0.5 and brings the night theme.
    platform::ui::Screen::main().setBrightness(0.7);
    EXPECT_TRUE(writes.keys.empty());
    EXPECT_EQ(controller.brightnessNow(), 0.7);

    platform::ui::Screen::main().setBrightness(0.2);
    EXPECT_EQ(manager->activeTheme(), manager->pureBlackTheme());
    manager->setDefaultNightTheme(manager->darkTheme());
    EXPECT_EQ(manager->activeTheme(), manager->darkTheme()) << "a new night theme applies at once at night";

    // Switching off keeps the theme; monitoring alone only follows the brightness.
    controller.setEnabled(false);
    controller.setBrightnessMonitorEnabled(true);
    // 0.9 lies on the day side, so a controller that still switched would bring the day theme
    // back.
    platform::ui::Screen::main().setBrightness(0.9);
    EXPECT_EQ(controller.brightnessNow(), 0.9);
    EXPECT_EQ(manager->activeTheme(), manager->darkTheme());
}
