/*
 * Holds working copies of three colours of the active theme and moves them both ways. A change of
 * the active theme loads its colours into the form; a row's action writes that row's colour back
 * and re-applies the theme. The picker cells reach the copies by key through `colorForKey` and
 * `setColorForKey`, so a new colour must be in its field before the row's action runs. Without a
 * theme manager or an active theme, nothing is loaded or stored.
 */
#include "ViewControllers/Settings/ThemeEditForm.h"

#include "Themes/TNThemeManager.h"
#include "platform/graphics/Font.h"
#include "platform/ui/TableView.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

ThemeEditForm::ThemeEditForm(AppearanceSettingsEnvironment environment) : env_(std::move(environment)) {
    if (!env_.themeManager) return;
    // The Initial option asks for a first call without waiting for a change, which fills the
    // colours for the theme already active. Later calls replace them when another theme becomes
    // active.
    activeThemeObservation_ = env_.themeManager->observe(
        "activeTheme", platform::ObserveOptions::Initial | platform::ObserveOptions::New,
        [this](const platform::ObservedChange&) { loadThemeDataIntoFormData(); });
}

const forms::FormClass& ThemeEditForm::describedClass() {
    static const forms::FormClass cls("ThemeEditForm");
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> ThemeEditForm::fields() {
    // `shared_from_this` needs a form already owned by a shared pointer, so this can't be called
    // from the constructor.
    std::weak_ptr<ThemeEditForm> weak = std::static_pointer_cast<ThemeEditForm>(shared_from_this());
    // Turns a member function into a row action. The action holds the form weakly: it doesn't keep
    // the form alive, and does nothing once the form is gone.
    auto send = [weak](void (ThemeEditForm::*message)(forms::FormBaseCell&)) {
        return [weak, message](forms::FormBaseCell& cell) {
            if (auto self = weak.lock()) ((*self).*message)(cell);
        };
    };
    const auto picker = forms::formCellClass<TonaricColorPickerCell>();
    std::vector<forms::FieldDescription> rows;
    // The keys of the three colour rows must match the names in `slotForKey`, or a row would have
    // no colour to show or set.
    rows.push_back(Field("tintColor").title("Global Tint Color").cell(picker)
                       .action(send(&ThemeEditForm::pickColorForGlobalTint))
                       .footer("The color used to 'tint' tab-bar, buttons etc across the whole app"));
    rows.push_back(Field("cellBackgroundColorForCachedItems").title("Indicator Color For Cached Items").cell(picker)
                       .action(send(&ThemeEditForm::pickColorForCachingIndicator))
                       .footer("When an item is cached on device, it's cache indicator color will be set to this color."));
    rows.push_back(Field("widgetTintColor").title("Widget Tint Color").cell(picker)
                       .action(send(&ThemeEditForm::pickColorForWidgetTint))
                       .footer("The color used to 'tint' iOS 14 widgets"));
    rows.push_back(Field("resetThemeModifications").title("Reset To Default")
                       .action(send(&ThemeEditForm::resetThemeModifications))
                       .set("textLabel.color", Color::redColor())
                       .set("textLabel.font", platform::graphics::Font::boldSystemFont(18)));
    return rows;
}

void ThemeEditForm::loadThemeDataIntoFormData() {
    auto theme = env_.themeManager ? env_.themeManager->activeTheme() : nullptr;
    // With no active theme the fields keep the colours they had.
    if (!theme) return;
    tintColor = theme->tintColor();
    cellBackgroundColorForCachedItems = theme->cellBackgroundColorForCachedItems();
    widgetTintColor = theme->widgetTintColor();
}

namespace {

void storeInActiveTheme(const AppearanceSettingsEnvironment& env, ThemeColor slot, const Color& color) {
    auto theme = env.themeManager ? env.themeManager->activeTheme() : nullptr;
    if (!theme) return;
    // The theme must take the colour before `applyTheme`, which would otherwise apply the old one.
    theme->setColor(slot, color);
    TNTheme::applyTheme();
}

}  // namespace

void ThemeEditForm::pickColorForGlobalTint(forms::FormBaseCell&) {
    // Reads the form's field, not the cell, as do the two methods below; the cell parameter is
    // there only to fit the action's signature.
    storeInActiveTheme(env_, ThemeColor::tintColor, tintColor);
}
void ThemeEditForm::pickColorForCachingIndicator(forms::FormBaseCell&) {
    storeInActiveTheme(env_, ThemeColor::cellBackgroundColorForCachedItems, cellBackgroundColorForCachedItems);
}
void ThemeEditForm::pickColorForWidgetTint(forms::FormBaseCell&) {
    storeInActiveTheme(env_, ThemeColor::widgetTintColor, widgetTintColor);
}

void ThemeEditForm::resetThemeModifications(forms::FormBaseCell& cell) {
    auto theme = env_.themeManager ? env_.themeManager->activeTheme() : nullptr;
    if (!theme) return;
    theme->resetToDefaultValues();
    TNTheme::applyTheme();
    // A reset changes the colours inside the same theme object, so the "activeTheme" observation
    // isn't relied on to refresh the form. The reload comes last so that the rows read the fresh
    // copies.
    loadThemeDataIntoFormData();
    if (auto* table = findTableViewForCell(cell)) table->reloadData();
}

platform::ui::TableView* ThemeEditForm::findTableViewForCell(forms::FormBaseCell& cell) {
    // Starts at the cell's next responder and climbs; the nearest table view wins, and a cell
    // outside any table gives null.
    for (auto* responder = cell.nextResponder(); responder; responder = responder->nextResponder())
        if (auto* table = dynamic_cast<platform::ui::TableView*>(responder)) return table;
    return nullptr;
}

// The one mapping from key to field, used for both reading and writing. A key without a colour,
// such as "resetThemeModifications", gives null: reads then answer nothing and writes are dropped.
Color* ThemeEditForm::slotForKey(const std::string& key) {
    if (key == "tintColor") return &tintColor;
    if (key == "cellBackgroundColorForCachedItems") return &cellBackgroundColorForCachedItems;
    if (key == "widgetTintColor") return &widgetTintColor;
    return nullptr;
}

std::optional<Color> ThemeEditForm::colorForKey(const std::string& key) const {
    // The cast lets a const read share the lookup; the colour is only copied out, so the form
    // isn't changed.
    if (auto* slot = const_cast<ThemeEditForm*>(this)->slotForKey(key)) return *slot;
    return std::nullopt;
}

void ThemeEditForm::setColorForKey(const std::string& key, const Color& color) {
    if (auto* slot = slotForKey(key)) *slot = color;
}

}  // namespace tonaric
