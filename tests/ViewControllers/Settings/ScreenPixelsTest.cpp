// The server screens as the snapshot renderer draws them, two pixels a point (what the browser
// page shows): the rows' hairlines, the disclosure chevrons in the system's grey, the active
// server's checkmark in the theme's tint, the toasts' two looks, by day, by night and in the
// pure black theme. A hairline is one pixel row at this scale, so its colour is exact: a
// dropped line, a line of the wrong colour or thickness, or a mark in the wrong colour fails.
// The colours expected are written out per theme, not read from the theme drawn: a theme
// whose colours went wrong would otherwise be checked against its own mistake.

#include "ServerScreensFixture.h"

#include "Themes/BuiltInThemes.h"
#include "Themes/ToastMessages.h"
#include "ViewControllers/Settings/ServerListForm.h"
#include "ViewControllers/Settings/ServerStatusViewController.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/ui/DeviceSettings.h"
#include "platform/ui/Label.h"
#include "platform/ui/ToastPresenter.h"
#include "support/lib/Pixels.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace px = testsupport::pixels;
using ui::Color;
using ui::Rect;

namespace {

constexpr double kScale = 2;

class ScreenPixels : public test::ThemedServerScreensFixture {
protected:
    void SetUp() override {
        ThemedServerScreensFixture::SetUp();
        addServer("Lab", "http://lab.example/", "ben", false, 1);
    }
    void TearDown() override {
        ui::ToastPresenter::shared().reset();
        ThemedServerScreensFixture::TearDown();
    }

    // The status screen of the selected server in the theme, on a phone without a notch.
    std::shared_ptr<ServerStatusViewController> showStatus(const std::shared_ptr<TNTheme>& theme) {
        themes->activateTheme(theme);
        auto status = std::make_shared<ServerStatusViewController>(services, themes);
        navigation = std::make_shared<ui::NavigationController>(status);
        kit = std::make_unique<ui::KitHarness>(navigation, *ui::parseScreen("375x667@2").value);
        kit->driver().settle();
        return status;
    }
    // The server list pushed over it.
    std::shared_ptr<SettingsFormViewController> showServerList(const std::shared_ptr<TNTheme>& theme) {
        showStatus(theme);
        auto form = std::make_shared<ServerListForm>(services);
        auto screen = std::make_shared<SettingsFormViewController>();
        screen->setForm(form);
        form->kwx_configureFormViewController(*screen);
        navigation->pushViewController(screen, false);
        kit->driver().settle();
        return screen;
    }

    // The frame, in the window, of the visible row whose title reads `title`.
    static Rect row(ui::forms::FormViewController& screen, const std::string& title) {
        for (const auto& cell : screen.tableView()->visibleCells())
            if (cell->textLabel()->text() == title) return cell->frameInWindow();
        ADD_FAILURE() << "no row " << title;
        return {};
    }
    static double titleX(ui::forms::FormViewController& screen, const std::string& title) {
        for (const auto& cell : screen.tableView()->visibleCells())
            if (cell->textLabel()->text() == title) return cell->textLabel()->frameInWindow().x();
        return 0;
    }

};

}  // namespace

// What each built-in theme draws its server screens with.
struct Look {
    const char* name;
    std::function<std::shared_ptr<TNTheme>(TNThemeManager&)> theme;
    Color cell, hairline, title, tint;
    Color chevron;  // the system's grey for the style
};
const Look kLooks[] = {
    {"day", [](TNThemeManager& m) { return m.defaultDayTheme(); }, Color::rgb255(255, 255, 255), Color::rgb255(200, 200, 204),
     Color::rgb255(19, 22, 32), Color::rgb255(74, 78, 226), Color::rgb255(196, 196, 199)},
    {"night", [](TNThemeManager&) { return std::make_shared<TNDarkTheme>(); }, Color::rgb255(38, 38, 38),
     Color::rgb255(184, 184, 188), Color::rgb255(211, 211, 211), Color::rgb255(255, 128, 0), Color::rgb255(98, 98, 102)},
    {"pure black", [](TNThemeManager& m) { return m.pureBlackTheme(); }, Color::rgb255(0, 0, 0), Color::rgb255(51, 51, 51),
     Color::rgb255(240, 240, 240), Color::rgb255(88, 194, 255), Color::rgb255(98, 98, 102)},
};

TEST_F(ScreenPixels, TheStatusScreensRowsHaveHairlinesAndGreyChevronsInEachTheme) {
    for (const auto& look : kLooks) {
        SCOPED_TRACE(look.name);
        auto screen = showStatus(look.theme(*themes));
        const auto shot = kit->render(kScale);

        // Between the rows of a section: a half-point line from the titles' inset to the edge.
        const std::pair<const char*, const char*> neighbours[] = {
            {"Connection Status", "Artist Count"}, {"Artist Count", "Album Count"}, {"Album Count", "Reload Media"},
            {"Server Setup", "Google Cast Credentials"}, {"Google Cast Credentials", "Wake On Lan"}};
        for (const auto& [upper, lower] : neighbours) {
            const Rect r = row(*screen, upper);
            EXPECT_EQ(r.maxY(), row(*screen, lower).y()) << upper;
            EXPECT_TRUE(px::hairline(shot, kScale, r.maxY() - 0.5, titleX(*screen, upper), r.maxX(), look.hairline, look.cell, 4))
                << "under " << upper;
        }

        // The rows that open a screen show a chevron in the system's grey, not in the tint; the
        // row that does something where it is shows none. The boxes end above the row's own
        // hairline, whose grey by day is within a few levels of the chevron's.
        for (const char* title : {"Home", "Server Setup", "Google Cast Credentials"}) {
            const Rect r = row(*screen, title), trailing{r.maxX() - 30, r.y(), 30, r.height() - 1};
            EXPECT_GE(px::count(shot, trailing, kScale, look.chevron, 6), 60) << title;
            EXPECT_EQ(px::count(shot, trailing, kScale, look.tint, 40), 0) << title;
        }
        const Rect reload = row(*screen, "Reload Media");
        EXPECT_EQ(px::count(shot, {reload.maxX() - 30, reload.y(), 30, reload.height() - 1}, kScale, look.chevron, 30), 0);

        // The rows wear the theme's cell colour and their titles its title colour.
        EXPECT_LE(px::distance(px::at(shot, reload.x() + 8, reload.midY(), kScale), look.cell), 3)
            << px::describe(px::at(shot, reload.x() + 8, reload.midY(), kScale));
        const Rect title = [&] {
            for (const auto& c : screen->tableView()->visibleCells())
                if (c->textLabel()->text() == "Server Setup") return c->textLabel()->frameInWindow();
            return Rect{};
        }();
        EXPECT_GE(px::count(shot, title, kScale, look.title, 30), 200) << "the title's glyphs";
    }
}

TEST_F(ScreenPixels, TheActiveServerIsCheckedInTheThemesTintInEachTheme) {
    for (const auto& look : kLooks) {
        SCOPED_TRACE(look.name);
        auto list = showServerList(look.theme(*themes));
        const auto shot = kit->render(kScale);
        const Rect active = row(*list, "Home"), inactive = row(*list, "Lab");
        EXPECT_GE(px::count(shot, {active.maxX() - 40, active.y(), 40, active.height()}, kScale, look.tint, 10), 60)
            << "the checkmark in " << px::describe(look.tint);
        EXPECT_EQ(px::count(shot, {inactive.maxX() - 40, inactive.y(), 40, inactive.height()}, kScale, look.tint, 40), 0)
            << "no mark on the inactive server";
        EXPECT_LE(px::distance(px::at(shot, inactive.x() + 8, inactive.midY(), kScale), look.cell), 3) << "the row's colour";
    }
}

TEST_F(ScreenPixels, ASuccessToastIsABarHighBannerOnTheTintAndAnErrorOneOnRedWithWhiteText) {
    showServerList(themes->defaultDayTheme());
    struct Case {
        const char* what;
        std::function<void()> show;
        Color background;
    };
    const Case cases[] = {{"success", [] { showSuccessMessageWithTitle("Wake-on-LAN", "Message sent"); }, kLooks[0].tint},
                          {"error", [] { showErrorMessageWithTitle("Server is offline.", ""); }, Color::redColor()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        kit->driver().settle();
        auto banner = kit->driver().find(ui::ViewQuery::ofClass("ToastView"));
        ASSERT_TRUE(banner);
        const Rect b = banner->frameInWindow();
        EXPECT_EQ(b.y(), 0);
        EXPECT_EQ(b.width(), 375);
        EXPECT_EQ(b.height(), 64) << "over the status bar and the navigation bar";
        const auto shot = kit->render(kScale);
        // The banner's colour to its lower edge and beside the text, the screen's own below it.
        const Rect bottom{0, b.maxY() - 2, b.width(), 2}, side{0, 22, 20, 40};
        EXPECT_EQ(px::count(shot, bottom, kScale, c.background, 3), static_cast<int>(b.width() * 2 * kScale * kScale));
        EXPECT_EQ(px::count(shot, side, kScale, c.background, 3), static_cast<int>(20 * 40 * kScale * kScale));
        EXPECT_EQ(px::count(shot, {0, b.maxY(), b.width(), 2}, kScale, c.background, 20), 0) << "no taller than the bars";
        EXPECT_GE(px::count(shot, {20, 22, b.width() - 40, 40}, kScale, Color::whiteColor(), 30), 300) << "white text";
        ui::ToastPresenter::shared().reset();
        kit->driver().settle();
    }
}
