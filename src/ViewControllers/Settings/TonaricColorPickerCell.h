#pragma once
// A colour row: its title and a rounded swatch of the colour. A tap opens the colour picker
// in a small centred sheet; the picked colour, when it differs, goes into the form and the
// row's action runs with this cell.
//
// Threads: main thread only.

#include <optional>
#include <string>

#include "platform/graphics/Color.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric {

// A form whose rows hold colours (which are no form property type) by key.
class ColorFormSource {
public:
    virtual ~ColorFormSource() = default;
    virtual std::optional<platform::graphics::Color> colorForKey(const std::string& key) const = 0;
    virtual void setColorForKey(const std::string& key, const platform::graphics::Color& color) = 0;
};

class TonaricColorPickerCell : public platform::ui::forms::FormBaseCell {
public:
    TONARIC_UI_CLASS("TonaricColorPickerCell", platform::ui::forms::FormBaseCell)
    using FormBaseCell::FormBaseCell;

    static constexpr double kSheetWidth = 288;
    static constexpr double kSheetHeight = 432;

    // The swatch (the accessory view).
    std::shared_ptr<platform::ui::View> colorPresenterControl() const { return accessoryView(); }
    // The colour the row holds now.
    std::optional<platform::graphics::Color> fieldColor() const;

    void setUp() override;
    void update() override;
    void valueChanged();
    // Takes a colour the picker delivered: nothing when it is the one held.
    void takePickedColor(const platform::graphics::Color& color);
    bool isSelectable() const override { return true; }
    void didSelect(platform::ui::TableView& table, platform::ui::forms::FormController& controller) override;

private:
    ColorFormSource* source() const;
    void presentPicker();
};

}  // namespace tonaric
