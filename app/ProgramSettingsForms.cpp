/*
 * Registers a factory for each settings form under its name, and presents a form by name over the
 * front screen. The factories share one weak reference to the application state and lock it
 * whenever a form is made, so a form gets the controllers of that moment. Registration has to come
 * first for `presentSettingsFormCommand` to find these forms.
 */
#include "ProgramSettingsForms.h"

#include "Application/ApplicationState.h"
#include "Application/NetworkControllerServices.h"
#include "CarPlaySupport/CarPlayTabSlots.h"
#include "DeepLinks/QuickActionsManager.h"
#include "ViewControllers/Settings/AppIconSelectorForm.h"
#include "ViewControllers/Settings/AppQuickActionsForm.h"
#include "ViewControllers/Settings/SettingsFormRegistry.h"
#include "ViewControllers/Settings/ThemeSettingsForm.h"
#include "ViewControllers/Settings/UIConfigForm.h"
#include "ViewControllers/Settings/UITweaksForm.h"
#include "ViewControllers/Settings/WifiBitRateOverridesForm.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace tonaric {

// The factories capture `weak`, not `state`: a strong capture would keep the application state
// alive for as long as the factories exist.
void registerProgramSettingsForms(const std::shared_ptr<ApplicationState>& state) {
    std::weak_ptr<ApplicationState> weak = state;
    auto environment = [weak] { return AppearanceSettingsEnvironment::fromState(weak.lock()); };
    registerSettingsForm("ThemeSettingsForm", [environment] { return std::make_shared<ThemeSettingsForm>(environment()); });
    // The car's tabs, through the CarPlay controller the state made (none before).
    auto carPlayTabs = [weak]() -> std::shared_ptr<TabSlotsController> {
        // Gives null when the state is gone, or when its CarPlay slot is empty or holds another
        // type; UIConfigForm is then made with null tab slots.
        auto state = weak.lock();
        auto car = state ? std::dynamic_pointer_cast<CarPlayController>(state->carPlayController()) : nullptr;
        return car ? std::make_shared<CarPlayTabSlots>(car) : nullptr;
    };
    registerSettingsForm("UIConfigForm", [environment, carPlayTabs] { return std::make_shared<UIConfigForm>(environment(), carPlayTabs()); });
    registerSettingsForm("AppQuickActionsForm", [weak] {
        // With the state gone the form is still made, with null tweaks and a null manager.
        auto state = weak.lock();
        auto manager = state ? std::dynamic_pointer_cast<QuickActionsManager>(state->quickActionsManager()) : nullptr;
        return std::make_shared<AppQuickActionsForm>(state ? state->tweaks() : nullptr, manager);
    });
    registerSettingsForm("AppIconSelectorForm", [] { return std::make_shared<AppIconSelectorForm>(); });
    registerSettingsForm("UITweaksForm", [weak] {
        auto state = weak.lock();
        return std::make_shared<UITweaksForm>(state, state ? state->tweaks() : nullptr);
    });
    // Set at registration, so the wording is in place before a factory below can make the Wi-Fi
    // form.
    platform::location::LocationPermission::shared().setPrompt(
        "Allow \u201cTonaric\u201d to use your location?",
        "Tonaric reads the name of the Wi-Fi network you are on to apply its bit-rate exception. Your location is never used or shared.");
    registerSettingsForm(WifiBitRateOverridesForm::kClassName, [weak]() -> std::shared_ptr<platform::ui::forms::Form> {
        auto state = weak.lock();
        auto known = state ? std::dynamic_pointer_cast<KnownWifiNetworksService>(state->knownWifiNetworks()) : nullptr;
        return WifiBitRateOverridesForm::make(known ? known->database : nullptr);
    });
}

// The front screen is looked up after the first settle and follows the chain of presented
// controllers to its end: if the root presents A and A presents B, the form goes over B. Without a
// key window `front` stays null and is passed on as such. A problem is returned at once, without
// the second settle.
std::string presentSettingsFormCommand(platform::ui::Driver& driver, const std::string& className) {
    driver.settle();
    auto window = platform::ui::Application::shared().keyWindow();
    auto front = window ? window->rootViewController() : nullptr;
    while (front && front->presentedViewController()) front = front->presentedViewController();
    if (auto problem = presentSettingsForm(className, front)) return "error: " + *problem;
    driver.settle();
    return "ok";
}

}  // namespace tonaric
