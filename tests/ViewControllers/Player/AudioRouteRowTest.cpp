// The output picker's route row: the second line and the picture by kind of route, and the
// greyed look of a route that is unavailable or cannot take the queue.
#include <gtest/gtest.h>

#include "Themes/TNThemeManager.h"
#include "ViewControllers/Player/Sheets/AudioRouteSelectorCell.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"

namespace tonaric {
namespace {

namespace ui = platform::ui;

// Configures single route cells outside any table and reads back their text, picture, accessory
// and colours. The first test runs through the route categories; the second keeps one cell and
// changes its route, then configures it again as unable to take the queue. A day theme is
// activated before the cells are created, and the colour checks compare against it.
class AudioRouteRow : public ::testing::Test {
protected:
    void SetUp() override {
        TNThemeManager::setShared(themes);
        themes->activateTheme(themes->defaultDayTheme());
    }
    // The shared manager is global, so it is cleared to keep this fixture's instance from reaching
    // later tests.
    void TearDown() override { TNThemeManager::setShared(nullptr); }
    // In-memory defaults keep the theme choice away from stored settings.
    std::shared_ptr<TNThemeManager> themes = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    ui::KitHarness kit;
};

TEST_F(AudioRouteRow, TheSecondLineAndPictureFollowTheKindOfRoute) {
    struct Case {
        std::uint64_t category;
        bool connected;
        const char* detail;
        const char* image;
    };
    const Case cases[] = {
        {kAudioPlayerCategorySonos, false, "Sonos", ""},
        {kAudioPlayerCategoryJukebox, false, "Subsonic Server", "jukebox"},
        {kAudioPlayerCategoryGoogleCast, false, "Google Cast", "google_cast"},
        {kAudioPlayerCategoryGoogleCast, true, "Google Cast", "google_cast_connected"},
        {kAudioPlayerCategoryAlexa, false, "Alexa", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.category);
        auto route = AudioOutputDeviceDescription::newWithName("Kitchen", c.category);
        // Each route gets this detail, yet only the jukebox row is expected to show it. The others
        // must show the name of their category, which proves the detail is ignored there.
        route->setDetail("Subsonic Server");
        route->setIsConnected(c.connected);
        auto cell = ThemeAwareCell::create<AudioRouteSelectorCell>();
        cell->configureWithAudioRoute(route, true, {});
        EXPECT_EQ(cell->detail(), c.detail);
        EXPECT_EQ(cell->imageName(), c.image);
        // Both lines share one label, joined by a line break, as in "Kitchen" above "Sonos".
        EXPECT_EQ(cell->audioRouteDescription()->text(), std::string("Kitchen\n") + c.detail);
        // An empty expected name means that no image may be set at all.
        if (!*c.image) { EXPECT_FALSE(cell->audioRouteImage()->image()) << "no picture"; }
    }
}

TEST_F(AudioRouteRow, AnActiveRouteIsMarkedAndAGreyedRouteIsDrawnInTheDisabledColour) {
    auto theme = themes->activeTheme();
    auto route = AudioOutputDeviceDescription::newWithName("Living Room", kAudioPlayerCategoryGoogleCast);
    auto cell = ThemeAwareCell::create<AudioRouteSelectorCell>();
    cell->configureWithAudioRoute(route, true, {});
    EXPECT_FALSE(cell->accessoryView());
    // The cell is not configured again after this or the next changes, so the row has to pick them
    // up from the route itself. Active but not connected gives the spinner, active and connected
    // the playing indicator, inactive no accessory.
    route->setIsActive(true);
    ASSERT_TRUE(cell->accessoryView()) << "the row follows the route: a spinner while it connects";
    EXPECT_TRUE(cell->accessoryView()->isKindOfClass("ActivityIndicatorView"));
    route->setIsConnected(true);
    EXPECT_FALSE(cell->accessoryView()->isKindOfClass("ActivityIndicatorView")) << "then the playing indicator";
    EXPECT_EQ(cell->imageName(), "google_cast_connected");
    EXPECT_EQ(cell->audioRouteImage()->tintColor(), theme->titleColor());
    route->setIsActive(false);
    EXPECT_FALSE(cell->accessoryView());

    // A queue with a station cannot go to a route that cannot play radio.
    cell->configureWithAudioRoute(route, false, {});
    // The route is still connected, and only the false argument has changed, so the grey comes
    // from that flag. Picture and text are both checked, the text at its first character.
    EXPECT_EQ(cell->audioRouteImage()->tintColor(), theme->disabledTitleColor());
    EXPECT_EQ(cell->audioRouteDescription()->attributedText().attributesAt(0).foregroundColor, theme->disabledTitleColor());
}

}  // namespace
}  // namespace tonaric
