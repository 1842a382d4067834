#pragma once
// BrowseTextCell: a list row of plain text, a title over an optional detail line (a decade and
// its number of albums), in the theme's fonts and colours.
//
// Threads: main thread only.

#include <optional>
#include <string>

#include "Themes/Views/ThemeAwareCell.h"
#include "platform/ui/Label.h"

namespace tonaric {

inline constexpr const char* kBrowseTextCellId = "browseTextCell";

class BrowseTextCell : public ThemeAwareCell {
public:
    TONARIC_UI_CLASS("BrowseTextCell", ThemeAwareCell)
    explicit BrowseTextCell(std::string reuseIdentifier = kBrowseTextCellId);
    // The row\'s own set-up (its subviews need the cell owned), then the theme callback.
    void commonInit();

    std::shared_ptr<platform::ui::Label> infoLabel() { return textLabel(); }
    const std::string& text() const { return text_; }
    const std::optional<std::string>& subText() const { return subText_; }

    void configureWithText(const std::string& text, const std::optional<std::string>& subText);
    void updateCellText() override;

private:
    std::string text_;
    std::optional<std::string> subText_;
};

}  // namespace tonaric
