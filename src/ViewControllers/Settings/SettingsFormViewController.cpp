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

// The contrast ratio of two colours (1 to 21), from their relative luminance.
double contrastRatio(const Color& a, const Color& b) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const Color& c) {
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Section titles of the dark themes are drawn in colours meant for another background; on the
// settings screens' title bands they must stay readable, so the first of the theme's text
// colours that stands out enough is taken.
Color readableSectionTitleColor(const TNTheme& theme, const Color& background) {
    constexpr double kReadable = 4.5;
    for (const auto& candidate : {theme.tableViewSectionHeaderFooterTextColor(), theme.detailColor(), theme.disabledTitleColor()})
        if (contrastRatio(candidate, background) >= kReadable) return candidate;
    return theme.titleColor();
}
// Footers read as secondary text: the theme's detail colour where it stands out enough on the
// band, else its title colour taken as far toward the band as still reads (a grey that is
// quieter than the titles, never the titles' black or white).
Color readableFooterColor(const TNTheme& theme, const Color& background) {
    constexpr double kReadable = 4.5;
    if (contrastRatio(theme.detailColor(), background) >= kReadable) return theme.detailColor();
    const Color title = theme.titleColor();
    for (double toward : {0.45, 0.4, 0.35, 0.3, 0.25, 0.2, 0.15}) {
        auto mix = [&](double a, double b) { return a + (b - a) * toward; };
        const Color grey = Color::rgba(mix(title.red(), background.red()), mix(title.green(), background.green()),
                                       mix(title.blue(), background.blue()));
        if (contrastRatio(grey, background) >= kReadable) return grey;
    }
    return title;
}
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
    auto theme = activeTheme();
    if (!theme) return;
    theme->applyThemeToTableViewHeaderFooterView(view, *TNThemeAppFonts::sharedInstance());
    if (!view.isKindOfClass(platform::ui::TableViewHeaderFooterView::kClassName)) return;
    auto label = static_cast<platform::ui::TableViewHeaderFooterView&>(view).textLabel();
    label->setTextColor(readableSectionTitleColor(*theme, theme->tableViewDecorationViewBackgroundColor()));
}

// A footer explains the rows above it: the theme's secondary text in its regular weight,
// quieter than the section's title.
void SettingsFormViewController::styleFooterView(platform::ui::View& view) {
    auto theme = activeTheme();
    if (!theme) return;
    const auto fonts = TNThemeAppFonts::sharedInstance();
    theme->applyThemeToTableViewHeaderFooterView(view, *fonts);
    if (!view.isKindOfClass(platform::ui::TableViewHeaderFooterView::kClassName)) return;
    auto label = static_cast<platform::ui::TableViewHeaderFooterView&>(view).textLabel();
    label->setFont(platform::graphics::Font::systemFont(fonts->smallTitleFont.pointSize()));
    label->setTextColor(readableFooterColor(*theme, theme->tableViewDecorationViewBackgroundColor()));
}

double SettingsFormViewController::minimumRowHeight() const {
    return std::ceil(TNThemeAppFonts::sharedInstance()->titleFont.lineHeight()) + 2 * kRowTextMargin;
}

std::shared_ptr<platform::ui::forms::FormViewController> SettingsFormViewController::makeSubFormViewController() {
    return std::make_shared<SettingsFormViewController>(themeManager_);
}

}  // namespace tonaric
