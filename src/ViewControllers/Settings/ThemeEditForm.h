#pragma once
// "Edit Active Theme": three colours of the active theme (tint, cached-item marker, widget
// tint) and a reset to the theme's built-in colours. A picked colour goes into the active
// theme at once and is re-applied to the windows; the theme manager keeps the edit.
//
// Threads: main thread only.

#include <optional>

#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"
#include "ViewControllers/Settings/TonaricColorPickerCell.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/graphics/Color.h"
#include "platform/ui/forms/Form.h"

namespace platform::ui {
class TableView;
}

namespace tonaric {

class ThemeEditForm : public platform::ui::forms::Form, public ColorFormSource {
public:
    using Color = platform::graphics::Color;

    explicit ThemeEditForm(AppearanceSettingsEnvironment environment);

    Color tintColor;
    Color cellBackgroundColorForCachedItems;
    Color widgetTintColor;

    void loadThemeDataIntoFormData();
    void pickColorForGlobalTint(platform::ui::forms::FormBaseCell& cell);
    void pickColorForCachingIndicator(platform::ui::forms::FormBaseCell& cell);
    void pickColorForWidgetTint(platform::ui::forms::FormBaseCell& cell);
    void resetThemeModifications(platform::ui::forms::FormBaseCell& cell);
    // The table view that holds the cell (up its chain of next responders), or null.
    static platform::ui::TableView* findTableViewForCell(platform::ui::forms::FormBaseCell& cell);

    std::optional<Color> colorForKey(const std::string& key) const override;
    void setColorForKey(const std::string& key, const Color& color) override;

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Edit Active Theme"; }

private:
    Color* slotForKey(const std::string& key);

    AppearanceSettingsEnvironment env_;
    platform::ObserverToken activeThemeObservation_;
};

}  // namespace tonaric
