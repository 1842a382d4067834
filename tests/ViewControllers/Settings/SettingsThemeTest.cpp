/*
 * Puts a settings form screen and the sub-form pushed from it through several theme changes in one
 * window. Two small forms supply the rows: a nested form property gives the root a row that pushes
 * the second form, whose single field carries a header and a footer. Each change goes through the
 * manager that the root was built with, and the screens' application counters and colours show
 * whether they followed. Footer colours are judged by their contrast with the band behind them,
 * not against a fixed value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Themes/TNThemeManager.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/forms/FormBaseCell.h"

using namespace tonaric;
using namespace platform::ui;
using namespace platform::ui::forms;

namespace {

class ThemedDetailForm : public Form {
public:
    bool shuffle = false;
    const FormClass& formClass() const override {
        // Built once and shared by all instances. The property name is the key that the field
        // description below must use.
        static const FormClass cls = FormClass("ThemedDetailForm").property("shuffle", &ThemedDetailForm::shuffle);
        return cls;
    }
    std::optional<std::vector<FieldDescription>> fields() override {
        return std::vector<FieldDescription>{Field("shuffle").header("Play").footer("Shuffles new queues")};
    }
};

class ThemedRootForm : public Form {
public:
    // The case leaves this null, yet tapping its row pushes a screen with the sub-form's footer,
    // so the form code supplies the instance.
    std::shared_ptr<ThemedDetailForm> detail;
    const FormClass& formClass() const override {
        static const FormClass cls = FormClass("ThemedRootForm").property("detail", &ThemedRootForm::detail);
        return cls;
    }
};

// The contrast ratio of two colours (1 to 21).
double contrast(const platform::graphics::Color& a, const platform::graphics::Color& b) {
    // Undoes the screen encoding of a channel: near black it is a plain division, above that a
    // power curve. A value of 0.5 becomes about 0.214, and 1 stays 1.
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const platform::graphics::Color& c) {
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour is always on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, equal colours give 1, and a 0.5 grey on white gives about 1.05
    // / 0.264 = 3.98, which would miss the 4.5 asked for below.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(SettingsThemeTest, AThemeChangeRethemesAPushedSubFormAndTheScreensBelowIt) {
    auto manager = std::make_shared<TNThemeManager>(platform::UserDefaults::inMemory());
    // Active before the root exists, so the single application at load already uses the day
    // colours.
    manager->activateTheme(manager->defaultDayTheme());
    auto root = std::make_shared<SettingsFormViewController>(manager);
    root->setForm(std::make_shared<ThemedRootForm>());
    auto navigation = std::make_shared<NavigationController>(root);
    KitHarness kit(navigation);

    auto day = manager->defaultDayTheme();
    EXPECT_EQ(root->tableView()->backgroundColor(), day->tableviewBackgroundColor());
    EXPECT_EQ(root->themeApplications(), 1) << "themed once when the view loaded";

    auto row = root->formController()->indexPathForKey("detail");
    ASSERT_TRUE(row);
    ASSERT_TRUE(kit.driver().tapRow(*root->tableView(), *row));
    kit.driver().settle();
    auto pushed = std::dynamic_pointer_cast<SettingsFormViewController>(navigation->topViewController());
    ASSERT_TRUE(pushed) << "the sub-form screen is a settings screen too";
    EXPECT_EQ(pushed->tableView()->backgroundColor(), day->tableviewBackgroundColor());
    auto footers = pushed->tableView()->visibleSectionFooters();
    // Also guards the footer loops below, which would pass without checking anything if the list
    // were empty.
    ASSERT_EQ(footers.size(), 1u);

    auto dark = manager->darkTheme();
    // If the two themes shared these colours, the comparisons after the switch could pass without
    // any retheming.
    ASSERT_NE(dark->tableviewBackgroundColor(), day->tableviewBackgroundColor());
    ASSERT_NE(dark->tableViewSectionHeaderFooterTextColor(), day->tableViewSectionHeaderFooterTextColor());
    manager->activateTheme(dark);
    kit.driver().settle();

    for (const auto& screen : {root, pushed}) {
        // One application at load and one for the switch. A higher count would mean that a screen
        // handles the same change twice.
        EXPECT_EQ(screen->themeApplications(), 2) << screen->title();
        EXPECT_EQ(screen->tableView()->backgroundColor(), dark->tableviewBackgroundColor()) << screen->title();
        EXPECT_EQ(screen->tableView()->separatorColor(), dark->tableViewSeparatorColor()) << screen->title();
        EXPECT_EQ(screen->tableView()->overrideUserInterfaceStyle(), UserInterfaceStyle::Dark) << screen->title();
    }
    // The dark theme's own section-title colour (and its detail colour) can hardly be told
    // from the title band; its titles' colour is the first that reads. A footer is secondary
    // text: regular, not bold, in the first secondary colour that reads on the band.
    for (const auto& view : pushed->tableView()->visibleSectionFooters()) {
        ASSERT_TRUE(view->isKindOfClass(TableViewHeaderFooterView::kClassName));
        auto& footer = static_cast<TableViewHeaderFooterView&>(*view);
        EXPECT_FALSE(footer.textLabel()->font().isBold());
        EXPECT_GE(contrast(footer.textLabel()->textColor(), dark->tableViewDecorationViewBackgroundColor()), 4.5);
    }
    for (const auto& view : pushed->tableView()->visibleSectionHeaders()) {
        auto& header = static_cast<TableViewHeaderFooterView&>(*view);
        EXPECT_EQ(header.textLabel()->textColor(), dark->titleColor());
        EXPECT_TRUE(header.textLabel()->font().isBold()) << "the section's title stands out";
    }
    manager->activateTheme(day);
    kit.driver().settle();
    for (const auto& view : pushed->tableView()->visibleSectionFooters()) {
        auto& footer = static_cast<TableViewHeaderFooterView&>(*view);
        // The day theme's detail grey is too light for the band: a darker grey, not the titles' black.
        EXPECT_NE(footer.textLabel()->textColor(), day->titleColor());
        // Together with the next check this puts the footer in a range: at least 4.5 against the
        // band, but below the contrast of the titles.
        EXPECT_GE(contrast(footer.textLabel()->textColor(), day->tableViewDecorationViewBackgroundColor()), 4.5);
        EXPECT_LT(contrast(footer.textLabel()->textColor(), day->tableViewDecorationViewBackgroundColor()),
                  contrast(day->titleColor(), day->tableViewDecorationViewBackgroundColor()))
            << "quieter than the titles";
        EXPECT_FALSE(footer.textLabel()->font().isBold());
    }
    // Back to dark, so that the last switch to day is a real change that the root has to follow.
    manager->activateTheme(dark);
    kit.driver().settle();

    // A screen that has gone no longer follows the theme.
    std::weak_ptr<SettingsFormViewController> gone = pushed;
    // The case's own reference has to go before the pop; the weak pointer then expires only if
    // neither the navigation controller nor the theme manager keeps the screen alive.
    pushed.reset();
    navigation->popViewController(false);
    kit.driver().settle();
    EXPECT_TRUE(gone.expired());
    // Run after the sub-form screen is destroyed, so a registration left behind by it would be
    // called here. The root is checked without settling, as it is rethemed within the call.
    manager->activateTheme(day);
    EXPECT_EQ(root->tableView()->backgroundColor(), day->tableviewBackgroundColor());
}
