#pragma once
// The settings forms that can be opened by their class name ("ThemeSettingsForm", ...): the
// program registers a maker per form, and `presentSettingsForm` pushes a screen of a new form
// of that name on the screen in front (the reviewer's and the automation's way to a form
// whose row is not reachable yet).
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/forms/Form.h"

namespace platform::ui {
class ViewController;
}

namespace tonaric {

using SettingsFormMaker = std::function<std::shared_ptr<platform::ui::forms::Form>()>;

// Replaces the maker of that name.
void registerSettingsForm(const std::string& className, SettingsFormMaker make);
// The registered names, sorted.
std::vector<std::string> registeredSettingsFormNames();
// A new form of that name, or null for a name nobody registered.
std::shared_ptr<platform::ui::forms::Form> makeRegisteredSettingsForm(const std::string& className);
// Test-only: forgets every maker.
void clearRegisteredSettingsForms();

// Shows a settings screen of a new form of that name over the screen `front` shows: pushed on
// its navigation controller (the selected tab's for a tab bar controller), else presented full
// screen in a navigation controller of its own. An error text naming the cause, or nothing.
std::optional<std::string> presentSettingsForm(const std::string& className,
                                               const std::shared_ptr<platform::ui::ViewController>& front);

}  // namespace tonaric
