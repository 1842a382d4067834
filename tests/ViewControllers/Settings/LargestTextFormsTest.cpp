// The settings forms at the largest text size, upright and sideways: every row's title and
// value show whole, the row as tall as their lines, instead of a title cut to "Preferred
// Sample R…" beside its value.
#include "AppearanceFormsFixture.h"
#include "WholeFormRows.h"

#include <functional>

#include "DeepLinks/QuickActionsManager.h"
#include "ViewControllers/Settings/AppQuickActionsForm.h"
#include "ViewControllers/Settings/ThemeSettingsForm.h"
#include "ViewControllers/Settings/UIConfigForm.h"
#include "ViewControllers/Settings/UITweaksForm.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceSettings.h"

using namespace tonaric;
namespace ui = platform::ui;
namespace forms = platform::ui::forms;

namespace {

// The text size and the orientation are changed outside the form under test, so each test has to
// put both back: the size in TearDown, the orientation inside the loop.
class LargestTextForms : public test::AppearanceFormsFixture {
protected:
    void SetUp() override { start(); }
    void TearDown() override { ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryL"); }
};

}  // namespace

TEST_F(LargestTextForms, EveryRowShowsItsTitleAndValueWholeUprightAndSideways) {
    auto quickActions = std::make_shared<QuickActionsManager>(env.tweaks, defaults);
    // Each entry is a factory, so a form is built only when its turn comes, after the text size
    // below is set. The lambdas capture by reference and must run while this scope lives.
    const std::pair<const char*, std::function<std::shared_ptr<forms::Form>()>> screens[] = {
        {"User Interface", [&] { return std::make_shared<UIConfigForm>(env); }},
        {"Tweaks", [&] { return std::make_shared<UITweaksForm>(state, env.tweaks); }},
        {"Themes", [&] { return std::make_shared<ThemeSettingsForm>(env); }},
        {"Quick Actions", [&] { return std::make_shared<AppQuickActionsForm>(env.tweaks, quickActions); }},
    };
    ui::Application::shared().setPreferredContentSizeCategory("UICTContentSizeCategoryAccessibilityXXXL");
    for (const auto& [name, make] : screens) {
        show(make());
        for (bool sideways : {false, true}) {
            // The same command turns the device and turns it back. The upright pass comes first,
            // and the second call after the check leaves the next form starting upright again.
            if (sideways) { ASSERT_EQ(ui::applyDeviceCommand("rotate", ""), "ok"); }
            // Rows are measured only once the new size and orientation have been laid out.
            kit->driver().settle();
            test::expectEveryFormRowWhole(top(), std::string(name) + (sideways ? ", sideways" : ", upright"));
            if (sideways) { ASSERT_EQ(ui::applyDeviceCommand("rotate", ""), "ok"); }
        }
    }
}
