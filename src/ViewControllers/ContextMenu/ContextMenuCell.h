#pragma once
// The row of every menu card and small choice sheet: an icon drawn in the tint colour and a
// text in the system font, 18 points at the default text size and as much larger or smaller
// as the list titles are at another. The chosen row of a choice list draws its text bold on
// the highlight background; a disabled row greys its text. Sheets dequeue it as
// "contextMenuCell" (`registerContextMenuCell`).
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "Themes/Views/ThemeAwareCell.h"
#include "platform/graphics/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {
class TableView;
}

namespace tonaric {

class ContextMenuCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("ContextMenuCell", ThemeAwareCell)

    static constexpr const char* kReuseIdentifier = "contextMenuCell";
    static constexpr double kFontSize = 18;
    // The row text's size at the text size in force, and a row height made for 18 points
    // grown in step with it.
    static double fontSize();
    static double rowHeight(double usualHeight);
    // From the cell's leading edge to the text, and after the text.
    static constexpr double kTextLeading = 60;
    static constexpr double kTextTrailing = 8;

    explicit ContextMenuCell(std::string reuseIdentifier = kReuseIdentifier);

    std::shared_ptr<platform::ui::ImageView> contextMenuImageview() const { return imageView_; }
    std::shared_ptr<platform::ui::Label> contextMenuLabel() const { return label_; }
    bool showSelected() const { return showSelected_; }

    void configureCellWithText(const std::string& text, const std::string& imageName, bool selected = false);
    // The image is replaced only together with a new text.
    void configureCellWithText(const std::string& text, platform::graphics::ImagePtr image, bool selected);
    void setImageTintColor(const platform::graphics::Color& color);
    void showDisabled(bool disabled);

    static double widthForText(const std::string& text, bool selected);
    static double cellWidthFittingText(const std::string& text, bool selected);

    void updateForTheme(const TNThemePtr& theme) override;
    void updateCellBackgroundColor() override;
    void updateCellText() override;
    void layoutSubviews() override;

private:
    void installRowViews();
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::Label> label_;
    bool showSelected_ = false;
};

// Registers the cell under "contextMenuCell" on the table.
void registerContextMenuCell(platform::ui::TableView& table);

}  // namespace tonaric
