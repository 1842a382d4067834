#include "ViewControllers/Settings/SettingsFormViewController.h"

#include "Themes/TNThemeManager.h"
#include "Themes/ThemeChange.h"

namespace tonaric {

void SettingsFormViewController::viewDidLoad() {
    FormViewController::viewDidLoad();
    onThemeChange<SettingsFormViewController>(
        *this,
        [](SettingsFormViewController& self, const TNThemePtr& theme, TNThemeChangeType type) { self.applyTheme(theme, type); },
        themeManager_);
}

void SettingsFormViewController::applyTheme(const TNThemePtr& theme, TNThemeChangeType changeType) {
    ++themeApplications_;
    auto table = tableView();
    if (!theme || !table) return;
    theme->applyThemeToTableView(*table, *this, changeType);
}

TNThemePtr SettingsFormViewController::activeTheme() const {
    auto manager = themeManager_ ? themeManager_ : TNThemeManager::shared();
    return manager ? manager->activeTheme() : nullptr;
}

std::shared_ptr<platform::ui::forms::FormViewController> SettingsFormViewController::makeSubFormViewController() {
    return std::make_shared<SettingsFormViewController>(themeManager_);
}

}  // namespace tonaric
