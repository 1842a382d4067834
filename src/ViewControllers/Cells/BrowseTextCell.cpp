/*
 * Shows a title with an optional second line in the cell's built-in text label, keeping both
 * strings so that updateCellText can rebuild the label from them.
 */
#include "ViewControllers/Cells/BrowseTextCell.h"

#include "Themes/ThemedLabel.h"

namespace tonaric {

BrowseTextCell::BrowseTextCell(std::string reuseIdentifier)
    : ThemeAwareCell(platform::ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void BrowseTextCell::commonInit() {
    textLabel()->setNumberOfLines(2);
    setAccessoryType(platform::ui::TableViewCellAccessoryType::DisclosureIndicator);
    ThemeAwareCell::commonInit();
}

void BrowseTextCell::configureWithText(const std::string& text, const std::optional<std::string>& subText) {
    text_ = text;
    // An empty detail counts as none, so subText() does not hold an empty string.
    subText_ = subText && !subText->empty() ? subText : std::nullopt;
    updateForCurrentTheme();
}

void BrowseTextCell::updateCellText() { themed::setTitleDetailString(*infoLabel(), text_, subText_); }

}  // namespace tonaric
