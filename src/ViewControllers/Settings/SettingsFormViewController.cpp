#include "ViewControllers/Settings/SettingsFormViewController.h"

#include <cmath>

#include "Themes/TNThemeManager.h"
#include "Themes/TextSizes.h"
#include "Themes/ThemeChange.h"
#include "platform/ui/Label.h"
#include "platform/ui/forms/FormValueCells.h"

namespace tonaric {

namespace {
// Above and below the title of a row, as much as the default row leaves around its 17 points.
constexpr double kRowTextMargin = 11;
}  // namespace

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
    // The rows on screen take the new colours or text size, and their heights follow the size.
    if (changeType != kThemeChangeRegistration) table->reloadData();
}

TNThemePtr SettingsFormViewController::activeTheme() const {
    auto manager = themeManager_ ? themeManager_ : TNThemeManager::shared();
    return manager ? manager->activeTheme() : nullptr;
}

void SettingsFormViewController::styleCell(platform::ui::forms::FormBaseCell& cell) {
    auto theme = activeTheme();
    if (!theme) return;
    const auto fonts = TNThemeAppFonts::sharedInstance();
    theme->applyThemeToTableViewCell(cell, *fonts);
    if (auto* text = dynamic_cast<platform::ui::forms::FormTextFieldCell*>(&cell); text && text->textField()) {
        auto field = text->textField();
        field->setTextColor(theme->titleColor());
        field->setFont(fonts->titleFont);
        field->setKeyboardAppearance(theme->isDarkTheme() ? platform::ui::KeyboardAppearance::Dark
                                                          : platform::ui::KeyboardAppearance::Light);
    }
}

void SettingsFormViewController::styleHeaderFooterView(platform::ui::View& view) {
    if (auto theme = activeTheme()) theme->applyThemeToTableViewHeaderFooterView(view, *TNThemeAppFonts::sharedInstance());
}

double SettingsFormViewController::minimumRowHeight() const {
    return std::ceil(TNThemeAppFonts::sharedInstance()->titleFont.lineHeight()) + 2 * kRowTextMargin;
}

std::shared_ptr<platform::ui::forms::FormViewController> SettingsFormViewController::makeSubFormViewController() {
    return std::make_shared<SettingsFormViewController>(themeManager_);
}

}  // namespace tonaric
