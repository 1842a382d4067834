/*
 * Runs settings forms from a start of the app to taps on single rows. A test calls start(), builds
 * a form from the state or `env`, passes it to show() and then finds, reads or taps rows by their
 * key. The row helpers work on the top screen of `navigation` through `kit`, so they need show()
 * first, and show() needs the theme manager that start() puts in `env`. A second start() drops the
 * screen, so show() has to follow again.
 */
#pragma once
// The appearance settings forms over a real application state whose defaults live in a file
// of the case's own folder (so a restart can be simulated), the app's theme manager and
// day/night controller and the injected screen brightness, shown on a settings screen in a
// navigation controller.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "Themes/TNDayNightThemeController.h"
#include "Themes/TNThemeManager.h"
#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"
#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KitHarness.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric::test {

class AppearanceFormsFixture : public ::testing::Test {
protected:
    // TONARIC_HOME must be set, as a path cannot be made from a null pointer.
    std::filesystem::path home() const { return std::filesystem::path(std::getenv("TONARIC_HOME")); }

    // A start of the app over what earlier starts left behind.
    void start() {
        // Takes the old run down from the outside in: harness, screens, environment, then the
        // state they use.
        kit.reset();
        navigation.reset();
        env = {};
        state.reset();
        TNThemeManager::setShared(nullptr);
        // The path is the same at each start, so settings saved by an earlier run are read back.
        defaults = platform::UserDefaults::atPath(home() / "config" / "app.plist");
        ApplicationEnvironment e;
        e.defaults = defaults;
        e.dataFolder = home() / "data";
        e.preferredLanguages = {"en-GB"};
        e.tweaks = UITweaks::makeWithDefaults(defaults);
        state = ApplicationState::create(std::move(e));
        state->initializeTheme();
        env = AppearanceSettingsEnvironment::fromState(state);
    }

    void show(std::shared_ptr<platform::ui::forms::Form> form) {
        kit.reset();
        auto screen = std::make_shared<SettingsFormViewController>(env.themeManager);
        screen->setForm(std::move(form));
        navigation = std::make_shared<platform::ui::NavigationController>(screen);
        kit = std::make_unique<platform::ui::KitHarness>(navigation);
        kit->driver().settle();
    }

    platform::ui::forms::FormViewController& top() {
        // The cast is unchecked: whatever a tap pushes must be a form screen too.
        return static_cast<platform::ui::forms::FormViewController&>(*navigation->topViewController());
    }
    // The cell of the row with that key (the nth such row), scrolled on screen.
    std::shared_ptr<platform::ui::forms::FormBaseCell> cell(const std::string& key, int nth = 0) {
        auto& screen = top();
        const auto& sections = screen.formController()->sections();
        // `nth` counts down only on rows whose key matches. With nth = 1 the first match lowers it
        // to 0 and the second is returned.
        for (int s = 0; s < static_cast<int>(sections.size()); ++s)
            for (int r = 0; r < static_cast<int>(sections[s].fields.size()); ++r)
                if (sections[s].fields[r].key() == key && nth-- == 0) {
                    platform::ui::IndexPath ip{s, r};
                    screen.tableView()->scrollToRow(ip, platform::ui::TableScrollPosition::None, false);
                    // The layout after scrolling makes the table create the row's cell before it
                    // is asked for.
                    screen.tableView()->layoutIfNeeded();
                    return std::dynamic_pointer_cast<platform::ui::forms::FormBaseCell>(screen.tableView()->cellForRow(ip));
                }
        return nullptr;
    }
    ::testing::AssertionResult tapKey(const std::string& key, int nth = 0) {
        auto c = cell(key, nth);
        if (!c) return ::testing::AssertionFailure() << "no row " << key;
        auto ip = top().tableView()->indexPathForCell(*c);
        if (!ip) return ::testing::AssertionFailure() << "row " << key << " is not on the table";
        auto status = kit->driver().tapRow(*top().tableView(), *ip);
        kit->driver().settle();
        if (!status.ok) return ::testing::AssertionFailure() << status.error;
        return ::testing::AssertionSuccess();
    }
    // A missing row also gives false, so a wrong key looks like an unchecked row.
    bool checked(const std::string& key) {
        auto c = cell(key);
        return c && c->accessoryType() == platform::ui::TableViewCellAccessoryType::Checkmark;
    }
    std::string detailText(const std::string& key) {
        auto c = cell(key);
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "<none>";
    }

    // Members are destroyed from the last to the first, so the harness goes before the screens and
    // the state.
    std::shared_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<ApplicationState> state;
    AppearanceSettingsEnvironment env;
    std::shared_ptr<platform::ui::NavigationController> navigation;
    std::unique_ptr<platform::ui::KitHarness> kit;
};

}  // namespace tonaric::test
