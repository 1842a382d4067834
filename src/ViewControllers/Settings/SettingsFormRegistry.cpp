/*
 * Maps class names to form makers in one process-wide table, and shows a newly made form on
 * whatever navigation controller the front screen offers. A maker has to be registered before its
 * name is asked for. Presenting makes the form first, so an unknown name is reported even when
 * there is no front screen.
 */
#include "ViewControllers/Settings/SettingsFormRegistry.h"

#include <map>

#include "ViewControllers/Settings/SettingsFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
// Built on first use, so registering from another file's static initialiser works in any order.
// The map's key order is what makes the listed names sorted.
std::map<std::string, SettingsFormMaker>& makers() {
    static std::map<std::string, SettingsFormMaker> all;
    return all;
}

// The navigation controller showing what `front` shows, if any.
std::shared_ptr<ui::NavigationController> frontNavigation(std::shared_ptr<ui::ViewController> front) {
    // The selected tab may be null; the cast and the test below both cope with that.
    if (auto tabs = std::dynamic_pointer_cast<ui::TabBarController>(front)) front = tabs->selectedViewController();
    if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(front)) return navigation;
    // Covers a plain screen that sits inside a navigation controller. The raw pointer is turned
    // into a shared one so the caller holds it while pushing.
    auto* navigation = front ? front->navigationController() : nullptr;
    return navigation ? std::static_pointer_cast<ui::NavigationController>(navigation->sharedController()) : nullptr;
}
}  // namespace

void registerSettingsForm(const std::string& className, SettingsFormMaker make) { makers()[className] = std::move(make); }

std::vector<std::string> registeredSettingsFormNames() {
    std::vector<std::string> names;
    for (const auto& [name, make] : makers()) names.push_back(name);
    return names;
}

std::shared_ptr<platform::ui::forms::Form> makeRegisteredSettingsForm(const std::string& className) {
    auto found = makers().find(className);
    // An empty maker counts as an unregistered name, because calling it would throw.
    return found == makers().end() || !found->second ? nullptr : found->second();
}

void clearRegisteredSettingsForms() { makers().clear(); }

std::optional<std::string> presentSettingsForm(const std::string& className, const std::shared_ptr<ui::ViewController>& front) {
    auto form = makeRegisteredSettingsForm(className);
    if (!form) return "no settings form is called \"" + className + "\"";
    if (!front) return "no screen to show \"" + className + "\" over";
    auto screen = std::make_shared<SettingsFormViewController>();
    screen->setForm(form);
    if (auto title = form->kwx_formTitle()) screen->setTitle(*title);
    if (auto navigation = frontNavigation(front)) {
        navigation->pushViewController(screen, false);
        return std::nullopt;
    }
    auto navigation = std::make_shared<ui::NavigationController>(screen);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    // Reached only when no navigation controller was found; unlike the push, presenting can report
    // an error.
    if (auto error = front->present(navigation, false)) return "\"" + className + "\" could not be presented: " + error->description();
    return std::nullopt;
}

}  // namespace tonaric
