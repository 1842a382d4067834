// The theme screen over the app's theme manager, day/night controller and application state,
// with the screen brightness injected: the theme rows, the automatic switch and its threshold,
// the night theme, the general settings' "Theme" row, and the colour edits of the active theme.
#include "AppearanceFormsFixture.h"

#include "Themes/ColorPickerViewController.h"
#include "ViewControllers/Settings/ThemeCells.h"
#include "ViewControllers/Settings/ThemeEditForm.h"
#include "ViewControllers/Settings/ThemeSettingsForm.h"
#include "ViewControllers/Settings/ThemeSwitchBrightnessTableViewCell.h"
#include "platform/ui/FormSheetController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/forms/FormValueCells.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// The general settings' "Theme" row alone, as the general settings form shows it.
class ThemeRowForm : public forms::Form, public AppearanceSettingsSource {
public:
    explicit ThemeRowForm(AppearanceSettingsEnvironment env) : env_(std::move(env)) {}
    std::shared_ptr<ThemeSettingsForm> UITheme;
    const forms::FormClass& formClass() const override {
        // The description is static and shared by all instances, so the factory takes its form as
        // an argument. Capturing the environment instead would tie later forms to that of the
        // first one.
        static const forms::FormClass cls = forms::FormClass("ThemeRowForm").subForm(
            "UITheme", &ThemeRowForm::UITheme, [](const ThemeRowForm& f) { return std::make_shared<ThemeSettingsForm>(f.env_); });
        return cls;
    }
    std::optional<std::vector<forms::FieldDescription>> fields() override {
        return std::vector<forms::FieldDescription>{
            forms::Field("UITheme").header("User Interface").title("Theme").cell(forms::formCellClass<TNThemeCell>())};
    }
    // Returns a reference into the form, valid only as long as the form lives.
    const AppearanceSettingsEnvironment& appearanceEnvironment() const override { return env_; }

private:
    AppearanceSettingsEnvironment env_;
};

// Cases that check storage call start() a second time to stand for a restart, and must read env
// again afterwards instead of keeping objects from before.
class ThemeSettings : public test::AppearanceFormsFixture {
protected:
    void SetUp() override { start(); }
    // The brightness belongs to the one main screen and outlives a case, so it is put back to a
    // fixed value for the next one.
    void TearDown() override { ui::Screen::main().setBrightness(0.5); }
    void showThemes() { show(std::make_shared<ThemeSettingsForm>(env)); }
    // Looked up under the switch row's key with 1 as the second argument; switchShowsOn uses the
    // same key without it. The result is null if a cell of another type is found.
    std::shared_ptr<ThemeSwitchBrightnessTableViewCell> brightnessCell() {
        return std::dynamic_pointer_cast<ThemeSwitchBrightnessTableViewCell>(cell("automaticallySwitchTheme", 1));
    }
    // False can mean a switch that is off or no switch cell at all, so a case should first see it
    // true before relying on false.
    bool switchShowsOn() {
        auto c = std::dynamic_pointer_cast<forms::FormSwitchCell>(cell("automaticallySwitchTheme"));
        return c && c->switchControl()->isOn();
    }
};

}  // namespace

TEST_F(ThemeSettings, ChoosingAThemeRowTurnsTheAutomaticSwitchOffAndTheThemeRowNamesIt) {
    env.themeManager->activateTheme(env.themeManager->defaultDayTheme());
    state->setAutomaticDayNightThemeSwitch(true);
    // Well above the registered threshold of 0.5, so the automatic choice is the light theme and
    // its row carries the checkmark.
    ui::Screen::main().setBrightness(0.9);
    show(std::make_shared<ThemeRowForm>(env));
    EXPECT_EQ(detailText("UITheme"), "Auto");
    ASSERT_TRUE(tapKey("UITheme"));
    ASSERT_TRUE(switchShowsOn());
    EXPECT_TRUE(checked("lightTheme"));

    // A theme picked by hand has to end the automatic mode, or the next change of brightness could
    // replace it.
    ASSERT_TRUE(tapKey("darkTheme"));
    EXPECT_FALSE(state->automaticDayNightThemeSwitch());
    EXPECT_FALSE(switchShowsOn()) << "the switch row follows the stored setting at once";
    EXPECT_EQ(env.themeManager->activeTheme(), env.themeManager->darkTheme());
    EXPECT_TRUE(checked("darkTheme"));
    EXPECT_FALSE(checked("lightTheme"));
    EXPECT_FALSE(checked("blackTheme"));
    // Checks only that some string is stored under the key; getString gives null when there is
    // none.
    EXPECT_EQ(defaults->object(TNThemeManager::kActiveThemeKey).getString() != nullptr, true);

    // Returns to the same general screen, not a new one: its row must change from "Auto" to the
    // theme's name, and its table must have been rethemed while covered.
    navigation->popViewController(false);
    kit->driver().settle();
    EXPECT_EQ(detailText("UITheme"), "Dark Theme");
    EXPECT_EQ(top().tableView()->backgroundColor(), env.themeManager->darkTheme()->tableviewBackgroundColor());
}

TEST_F(ThemeSettings, WithTheSwitchOnTheCheckmarkFollowsTheThemeTheBrightnessChose) {
    state->setAutomaticDayNightThemeSwitch(true);
    showThemes();
    // No row is tapped in this case. 0.3 lies below the 0.5 threshold and brings the night theme,
    // 0.8 lies above it and brings the day theme, and the checkmark has to move each time.
    ui::Screen::main().setBrightness(0.3);
    kit->driver().settle();
    EXPECT_EQ(env.themeManager->activeTheme(), env.themeManager->pureBlackTheme()) << "the fresh install's night theme";
    EXPECT_TRUE(checked("blackTheme"));
    EXPECT_FALSE(checked("darkTheme"));
    EXPECT_FALSE(checked("lightTheme"));
    // The bar shows the raw brightness, not the theme decision. The cell is looked up again for
    // each check, so a table that has replaced it does no harm.
    EXPECT_NEAR(brightnessCell()->currentBrightness()->progress(), 0.3, 1e-9);

    ui::Screen::main().setBrightness(0.8);
    kit->driver().settle();
    EXPECT_TRUE(checked("lightTheme"));
    EXPECT_FALSE(checked("blackTheme"));
    EXPECT_NEAR(brightnessCell()->currentBrightness()->progress(), 0.8, 1e-9);
}

TEST_F(ThemeSettings, TheThresholdSliderSwitchesAtOnceAndIsStored) {
    state->setAutomaticDayNightThemeSwitch(true);
    showThemes();
    // The brightness stays at 0.6 for the whole case and the threshold moves round it: 0.5 gives
    // day, 0.7 gives night, and 0.6 gives day again, so a brightness equal to the threshold counts
    // as day.
    ui::Screen::main().setBrightness(0.6);
    kit->driver().settle();
    auto brightness = brightnessCell();
    ASSERT_TRUE(brightness);
    EXPECT_NEAR(brightness->dayNightBrightnessSwitchPoint()->value(), 0.5, 1e-6) << "the registered threshold";
    EXPECT_EQ(env.themeManager->activeTheme(), env.themeManager->defaultDayTheme());

    ASSERT_TRUE(kit->driver().slide(*brightness->dayNightBrightnessSwitchPoint(), 0.7).ok);
    kit->driver().settle();
    EXPECT_EQ(env.themeManager->activeTheme(), env.themeManager->pureBlackTheme()) << "above the bar: night";
    // The fallback of -1 is far from any slider value used here, so a missing entry fails the
    // check instead of passing by chance.
    EXPECT_NEAR(defaults->object("kBrightnessRequiredForDayTheme").getDouble().value_or(-1), 0.7, 1e-6);

    ASSERT_TRUE(kit->driver().slide(*brightness->dayNightBrightnessSwitchPoint(), 0.6).ok);
    kit->driver().settle();
    EXPECT_EQ(env.themeManager->activeTheme(), env.themeManager->defaultDayTheme()) << "at the bar: day";
    EXPECT_NEAR(defaults->object("kBrightnessRequiredForDayTheme").getDouble().value_or(-1), 0.6, 1e-6);
}

TEST_F(ThemeSettings, AFreshInstallNamesTheBlackThemeForTheNightAndAChoiceIsStored) {
    showThemes();
    EXPECT_EQ(detailText("darkThemeName"), "Black Theme");
    // Opens the list of options for the night theme as a screen of its own, which is why the next
    // tap goes to the top screen's table.
    ASSERT_TRUE(tapKey("darkThemeName"));
    // The option list's rows are its options, in order: "Dark Theme" first.
    ASSERT_TRUE(kit->driver().tapRow(*top().tableView(), ui::IndexPath{0, 0}).ok);
    kit->driver().settle();
    EXPECT_EQ(env.themeManager->defaultNightTheme(), env.themeManager->darkTheme());
    // Rebuilds the environment, so the choice read next has to come from what was stored and not
    // from the manager that was just changed.
    start();
    EXPECT_EQ(env.themeManager->defaultNightTheme(), env.themeManager->darkTheme()) << "stored by the theme manager";
}

TEST_F(ThemeSettings, AnEditedTintIsAppliedSurvivesARestartAndResetRestoresTheThreeSwatches) {
    env.themeManager->activateTheme(env.themeManager->defaultDayTheme());
    // A copy, so that the edits below cannot reach the values that the reset is compared with.
    const auto builtIn = env.themeManager->defaultDayTheme()->copy();
    auto edit = std::make_shared<ThemeEditForm>(env);
    show(edit);
    auto tint = std::dynamic_pointer_cast<TonaricColorPickerCell>(cell("tintColor"));
    ASSERT_TRUE(tint);
    EXPECT_EQ(tint->colorPresenterControl()->backgroundColor(), builtIn->tintColor());
    EXPECT_EQ(tint->colorPresenterControl()->bounds().size.width, 51);

    const Color orange = Color::rgb255(250, 120, 20);
    // Hands the cell a colour as the picker would, without opening the sheet.
    tint->takePickedColor(orange);
    kit->driver().settle();
    EXPECT_EQ(env.themeManager->activeTheme()->tintColor(), orange);
    EXPECT_EQ(kit->window().tintColor(), orange) << "applied to the windows";
    // Fetched again because the edit may have made the table build a new cell; the old pointer
    // could show an outdated swatch.
    tint = std::dynamic_pointer_cast<TonaricColorPickerCell>(cell("tintColor"));
    EXPECT_EQ(tint->colorPresenterControl()->backgroundColor(), orange);
    const Color green = Color::rgb255(20, 200, 90);
    std::dynamic_pointer_cast<TonaricColorPickerCell>(cell("widgetTintColor"))->takePickedColor(green);
    // Read through the application state's services and not through env, which proves that both
    // lead to the same edited theme.
    EXPECT_EQ(state->services().controllers.themeManager()->widgetTintColor(), green)
        << "what the widget writer paints its background with";

    start();
    EXPECT_EQ(env.themeManager->activeTheme()->tintColor(), orange) << "the theme manager's archive";
    // The earlier form was built on the environment from before the restart, so a new one is
    // needed to edit the current theme.
    edit = std::make_shared<ThemeEditForm>(env);
    show(edit);
    ASSERT_TRUE(tapKey("resetThemeModifications"));
    const auto theme = env.themeManager->activeTheme();
    EXPECT_EQ(theme->tintColor(), builtIn->tintColor());
    EXPECT_EQ(theme->widgetTintColor(), builtIn->widgetTintColor());
    EXPECT_EQ(theme->cellBackgroundColorForCachedItems(), builtIn->cellBackgroundColorForCachedItems());
    // The theme's values alone would not show that the rows were redrawn, so each swatch is
    // compared with the form's colour for its key.
    for (const char* key : {"tintColor", "cellBackgroundColorForCachedItems", "widgetTintColor"}) {
        auto swatch = std::dynamic_pointer_cast<TonaricColorPickerCell>(cell(key));
        ASSERT_TRUE(swatch) << key;
        EXPECT_EQ(swatch->colorPresenterControl()->backgroundColor(), edit->colorForKey(key)) << key;
    }
    EXPECT_EQ(edit->tintColor, builtIn->tintColor());
    auto reset = cell("resetThemeModifications");
    EXPECT_EQ(reset->textLabel()->textColor(), Color::redColor());
}

TEST_F(ThemeSettings, TheSwatchOpensThePickerInASmallSheetAndTheShownColourCallsNoAction) {
    auto storyboard = ui::Storyboard::named("Main");
    // The scene must be in the storyboard before the swatch is tapped, as the picker is shown from
    // there.
    registerColorPickerScene(*storyboard);
    env.themeManager->activateTheme(env.themeManager->defaultDayTheme());
    int actions = 0;
    class CountingEdit : public ThemeEditForm {
    public:
        CountingEdit(AppearanceSettingsEnvironment e, int& n) : ThemeEditForm(std::move(e)), n_(n) {}
        std::optional<std::vector<forms::FieldDescription>> fields() override {
            auto rows = *ThemeEditForm::fields();
            // Relies on the tint row being the first field. The replacement counts and then calls
            // the form's own handler, so a picked colour is still applied. It runs when a colour
            // is taken, not when the row is tapped: the count is still 0 after the sheet has
            // opened and closed.
            rows[0].action.function = [this](forms::FormBaseCell& c) {
                ++n_;
                pickColorForGlobalTint(c);
            };
            return rows;
        }
        // A reference to the case's local counter, which stays readable there after the form has
        // been handed to show.
        int& n_;
    };
    show(std::make_shared<CountingEdit>(env, actions));
    const Color shown = env.themeManager->activeTheme()->tintColor();
    ASSERT_TRUE(tapKey("tintColor"));
    auto sheet = std::dynamic_pointer_cast<ui::FormSheetController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->contentViewSize.width, 288);
    EXPECT_EQ(sheet->contentViewSize.height, 432);
    EXPECT_TRUE(sheet->shouldCenterVertically);
    auto picker = std::dynamic_pointer_cast<ColorPickerViewController>(sheet->contentViewController());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->color(), shown);
    // Tapping outside closes the sheet with the picker still on the colour it opened with, so
    // nothing has changed and no action is due.
    ASSERT_TRUE(kit->driver().tapSheetBackground().ok);
    kit->driver().settle();
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(actions, 0) << "the colour the swatch showed came back unchanged";

    // The counterpart to the zero above: a different colour runs the action exactly once, which
    // shows that the counter was connected all along.
    std::dynamic_pointer_cast<TonaricColorPickerCell>(cell("tintColor"))->takePickedColor(Color::rgb255(1, 2, 3));
    EXPECT_EQ(actions, 1);
}
