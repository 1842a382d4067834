// The in-app browser sheet wears the theme it was presented in and follows a theme change
// while it shows: night falling with the sheet open turns its page dark, and day turns it back.
#include <gtest/gtest.h>

#include "Themes/TNThemeManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/Color.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/WebPageController.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;
using platform::graphics::Color;

TEST(WebPageSheetThemeTest, TheSheetFollowsThemeChangesWhileItShows) {
    ui::KitHarness harness;
    // In-memory defaults keep the theme choice out of stored settings, and no earlier choice can
    // influence the test.
    auto themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    TNThemeManager::setShared(themes);
    themes->activateTheme(themes->defaultDayTheme());

    auto sheet = ui::WebPageController::make("https://example.org/music/Band/+wiki");
    ASSERT_TRUE(sheet);
    // This is the one direct application to the sheet. Later looks have to arrive through
    // activateTheme alone, since the loop below never applies a theme itself.
    themes->activeTheme()->applyThemeToWebPageController(*sheet);
    harness.root()->present(sheet, false);
    harness.driver().settle();
    // The label is looked up again on each use, so the checks read what the sheet holds now even
    // if a theme change replaced its subviews. A null result means there is no address label,
    // which the assertion below rules out at the start.
    auto address = [&] {
        for (const auto& sub : sheet->view()->subviews())
            if (sub->accessibilityIdentifier() == "WebAddress") return std::static_pointer_cast<ui::Label>(sub);
        return std::shared_ptr<ui::Label>();
    };
    ASSERT_TRUE(address());

    struct Case {
        std::shared_ptr<TNTheme> theme;
        ui::UserInterfaceStyle style;
        Color page, text;
    };
    // The first case activates the day theme again and must leave its look intact; the third
    // repeats it after the dark one to prove the way back.
    const Case cases[] = {
        {themes->defaultDayTheme(), ui::UserInterfaceStyle::Light, Color::whiteColor(), Color::blackColor()},
        {themes->darkTheme(), ui::UserInterfaceStyle::Dark, Color::blackColor(), Color::whiteColor()},
        {themes->defaultDayTheme(), ui::UserInterfaceStyle::Light, Color::whiteColor(), Color::blackColor()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.theme->isDarkTheme() ? "night" : "day");
        themes->activateTheme(c.theme);
        harness.driver().settle();
        EXPECT_EQ(sheet->view()->effectiveUserInterfaceStyle(), c.style);
        EXPECT_EQ(sheet->view()->backgroundColor(), std::optional<Color>(c.page));
        EXPECT_EQ(address()->textColor(), c.text);
    }
    // The shared manager outlives this test unless it is cleared.
    TNThemeManager::setShared(nullptr);
}

}  // namespace
}  // namespace tonaric
