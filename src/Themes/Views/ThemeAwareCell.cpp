/*
 * Restyles a table cell from the theme. The callback registered in commonInit sends a text-size
 * change to updateCellText alone and other changes through updateForTheme, which redoes the
 * background, text, selected background and the controls the kit added.
 */
#include "Themes/Views/ThemeAwareCell.h"

#include <cctype>

#include "Themes/ThemeChange.h"

namespace tonaric {

namespace {
// Matches in any letter case and anywhere in the name, so "CellReorderControl" counts.
bool isReorderControlName(std::string_view name) {
    std::string lower(name);
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("reorder") != std::string::npos;
}
}  // namespace

void tn_adaptToTheme(platform::ui::TableViewCell& cell) {
    auto theme = TNTheme::activeTheme();
    // Having no active theme counts as light.
    const auto style = theme && theme->isDarkTheme() ? platform::ui::UserInterfaceStyle::Dark
                                                     : platform::ui::UserInterfaceStyle::Light;
    const bool disclosure = cell.accessoryType() == platform::ui::TableViewCellAccessoryType::DisclosureIndicator;
    const bool reorder = cell.showsReorderControl();
    if (!disclosure && !reorder) return;
    for (const auto& sub : cell.subviews()) {
        if (disclosure && sub->isKindOfClass("Button")) sub->setOverrideUserInterfaceStyle(style);
        if (reorder && isReorderControlName(sub->className())) sub->setOverrideUserInterfaceStyle(style);
    }
}

// Must run after construction, as create does, so that the virtual calls reach a subclass's
// overrides.
void ThemeAwareCell::commonInit() {
    onThemeChange<ThemeAwareCell>(*this, [](ThemeAwareCell& cell, const TNThemePtr& theme, TNThemeChangeType type) {
        if (type == kThemeChangeTextSize)
            cell.updateCellText();
        else
            cell.updateForTheme(theme);
    });
}

void ThemeAwareCell::updateForTheme(const TNThemePtr& theme) {
    updateCellBackgroundColor();
    updateCellText();
    auto selected = std::make_shared<platform::ui::View>();
    if (theme) selected->setBackgroundColor(theme->cellBackgroundColorForHightlight());
    // A new view is set each time, uncoloured when there is no theme.
    setSelectedBackgroundView(selected);
    tn_adaptToTheme(*this);
}

void ThemeAwareCell::updateCellBackgroundColor() {
    // Without an active theme the cell keeps its present background.
    if (auto theme = TNTheme::activeTheme()) setBackgroundColor(theme->cellBackgroundColor());
}

void ThemeAwareCell::updateForCurrentTheme() { updateForTheme(TNTheme::activeTheme()); }

}  // namespace tonaric
