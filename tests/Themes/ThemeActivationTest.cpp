/*
 * Applies the built-in themes to real views in a test window and checks which colours and styles
 * reach them. Activating a theme changes the shared appearance defaults and the window's tint, and
 * views already on screen enter their window again and take the new look. The applyTheme calls
 * instead style the object they are given. The appearance defaults are shared by the whole
 * process, so a theme activated in one test can still be in force in the next unless that test
 * resets them.
 */
#include <gtest/gtest.h>

#include "Themes/BuiltInThemes.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ValueControls.h"

using namespace tonaric;
namespace ui = platform::ui;

namespace {

// A view that notes each time it enters a window.
class WindowEntryView : public ui::View {
public:
    // The log is held by reference, so it must outlive the view. The test declares it ahead of the
    // controllers, so it is destroyed after them.
    WindowEntryView(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void didMoveToWindow() override {
        // The check leaves out calls that come when the view has no window, so leaving a window
        // adds nothing.
        if (window()) log_.push_back(name_);
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class WindowEntryController : public ui::ViewController {
public:
    WindowEntryController(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    // The view takes the controller's name, so an entry in the log tells whose view moved.
    void loadView() override { setView(std::make_shared<WindowEntryView>(name_, log_)); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class TwoSectionSource : public ui::TableViewDataSource {
public:
    int numberOfSections(ui::TableView&) override { return 2; }
    int numberOfRows(ui::TableView&, int) override { return 2; }
    ui::TableViewCellPtr cellForRow(ui::TableView& table, const ui::IndexPath&) override {
        auto cell = table.dequeueReusableCell("c");
        return cell ? cell : std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "c");
    }
    // The titles give each section a header, which the styling test needs to look at.
    std::optional<std::string> titleForHeader(ui::TableView&, int section) override {
        return "Section " + std::to_string(section);
    }
};

}  // namespace

TEST(ThemeActivationTest, ADarkThemeRestylesBarsKeyboardsAndWindows) {
    ui::Appearance::reset();
    auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    ui::KitHarness kit(nav);
    auto bar = nav->navigationBar();
    auto search = std::make_shared<ui::SearchBar>();
    auto switchView = std::make_shared<ui::Switch>();
    // The search bar and the switch join the window before a theme is activated, so they pass only
    // if activation reaches views that already exist.
    nav->topViewController()->view()->addSubview(search);
    nav->topViewController()->view()->addSubview(switchView);

    TNDarkTheme dark;
    dark.activate();
    EXPECT_EQ(kit.window().tintColor(), Color::orangeColor());
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Black) << "bars already in a window take the new defaults";
    EXPECT_EQ(bar->tintColor(), Color::orangeColor());
    EXPECT_EQ(search->keyboardAppearance(), ui::KeyboardAppearance::Dark);
    EXPECT_EQ(switchView->onTintColor(), Color::orangeColor());
    auto& defaults = ui::Appearance::shared();
    EXPECT_EQ(defaults.segmentedSelectedTitle->foregroundColor, dark.tableViewDecorationViewBackgroundColor());
    EXPECT_EQ(defaults.searchBar.backgroundColor, dark.tableViewDecorationViewBackgroundColor());

    // Activating a second theme over the first shows that the dark bar style, keyboard and tints
    // are replaced and do not linger.
    TNDefaultTheme day;
    day.activate();
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::Default);
    EXPECT_EQ(search->keyboardAppearance(), ui::KeyboardAppearance::Light);
    EXPECT_EQ(kit.window().tintColor(), tonaric_blue());
    EXPECT_EQ(switchView->onTintColor(), tonaric_blue());
}

TEST(ThemeActivationTest, APresentedControllersViewReentersTheWindowAfterTheRoots) {
    std::vector<std::string> log;
    auto root = std::make_shared<WindowEntryController>("root", log);
    ui::KitHarness kit(root);
    auto sheet = std::make_shared<WindowEntryController>("sheet", log);
    // This style leaves the presenting view in the window under the sheet, so both views are there
    // to enter it again.
    sheet->setModalPresentationStyle(ui::ModalPresentationStyle::OverFullScreen);
    ASSERT_FALSE(root->present(sheet, false));
    kit.driver().settle();
    // Entries from the first display are dropped, so the log holds only what activation causes:
    // the root first, then the controller presented over it.
    log.clear();

    TNPureBlackTheme().activate();
    EXPECT_EQ(log, (std::vector<std::string>{"root", "sheet"}));
}

TEST(ThemeActivationTest, TableStylingRestylesVisibleHeadersOnlyForLaterChanges) {
    auto controller = std::make_shared<ui::ViewController>();
    ui::KitHarness kit(controller);
    auto table = std::make_shared<ui::TableView>();
    auto source = std::make_shared<TwoSectionSource>();
    table->setDataSource(source);
    table->setFrame(controller->view()->bounds());
    controller->view()->addSubview(table);
    // Settling lays the table out, so that its headers exist before they are counted and the first
    // one is read.
    kit.driver().settle();
    auto headers = table->visibleSectionHeaders();
    ASSERT_EQ(headers.size(), 2u);

    TNDarkTheme dark;
    // At registration the table itself takes its colours, but headers already visible are left as
    // they are. A later theme or text size change restyles those too.
    dark.applyThemeToTableView(*table, kThemeChangeRegistration);
    EXPECT_EQ(table->backgroundColor(), dark.tableviewBackgroundColor());
    EXPECT_EQ(table->overrideUserInterfaceStyle(), ui::UserInterfaceStyle::Dark);
    EXPECT_EQ(table->sectionIndexColor(), dark.tableViewIndexTextColor());
    EXPECT_EQ(table->scrollIndicatorColor(), dark.tintColor());
    auto header = std::static_pointer_cast<ui::TableViewHeaderFooterView>(headers[0]);
    EXPECT_NE(header->contentView()->backgroundColor(), dark.tableViewDecorationViewBackgroundColor());

    for (TNThemeChangeType type : {kThemeChangeTheme, kThemeChangeTextSize}) {
        TNDefaultTheme day;
        day.applyThemeToTableView(*table, kThemeChangeRegistration);
        dark.applyThemeToTableView(*table, type);
        for (const auto& h : table->visibleSectionHeaders()) {
            auto& hf = static_cast<ui::TableViewHeaderFooterView&>(*h);
            EXPECT_EQ(hf.contentView()->backgroundColor(), dark.tableViewDecorationViewBackgroundColor());
            EXPECT_EQ(hf.textLabel()->textColor(), dark.tableViewSectionHeaderFooterTextColor());
        }
    }

    // A header view of another kind only takes the background.
    ui::View plain;
    dark.applyThemeToTableViewHeaderFooterView(plain);
    EXPECT_EQ(plain.backgroundColor(), dark.tableViewDecorationViewBackgroundColor());
}

TEST(ThemeActivationTest, SmallStylingOperations) {
    TNDefaultTheme day;
    TNPureBlackTheme black;
    ui::ProgressView progress;
    black.applyThemeToProgressView(progress);
    EXPECT_EQ(progress.progressTintColor(), black.nowPlayingProgressUpcomingColor());
    EXPECT_EQ(progress.trackTintColor(), Color::redColor());

    ui::ActivityIndicatorView indicator;
    day.applyThemeToActivityIndicator(indicator);
    EXPECT_EQ(indicator.style(), ui::ActivityIndicatorStyle::Gray);
    black.applyThemeToActivityIndicator(indicator);
    EXPECT_EQ(indicator.style(), ui::ActivityIndicatorStyle::White);

    ui::Slider slider;
    auto thumb = platform::graphics::Image::filled(Color::redColor());
    // The first call gives the slider a thumb, so that the null image in the second has something
    // to leave in place.
    black.applyThemeToVolumeSlider(slider, thumb);
    black.applyThemeToVolumeSlider(slider, nullptr);
    EXPECT_EQ(slider.thumbImage(ui::kControlStateNormal), thumb) << "no image leaves the thumb";

    auto controller = std::make_shared<ui::ViewController>();
    day.applyThemeToViewControllerView(*controller);
    EXPECT_EQ(controller->view()->backgroundColor(), Color::whiteColor());
    black.applyThemeToViewControllerView(*controller);
    EXPECT_EQ(controller->view()->backgroundColor(), black.tableviewBackgroundColor());
}
