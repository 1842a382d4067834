// The rows and section titles of settings screens in the active theme and text size: the
// table's own colours come from applyThemeToTableView, these reach what it shows.

#include "Themes/TNTheme.h"
#include "Themes/TextSizes.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

namespace ui = platform::ui;

void TNTheme::applyThemeToTableViewCell(ui::TableViewCell& cell, const TNThemeAppFonts& fonts) const {
    cell.setBackgroundColor(cellBackgroundColor());
    auto highlight = cell.selectedBackgroundView();
    if (!highlight || highlight->backgroundColor() != cellBackgroundColorForHightlight()) {
        highlight = std::make_shared<ui::View>();
        highlight->setBackgroundColor(cellBackgroundColorForHightlight());
        cell.setSelectedBackgroundView(highlight);
    }
    auto title = cell.textLabel();
    title->setTextColor(titleColor());
    title->setFont(fonts.titleFont);
    if (auto detail = cell.detailTextLabel()) {
        // A value beside its title reads as large as the title; one below it is its detail.
        const bool below = cell.style() == ui::TableViewCellStyle::Subtitle;
        detail->setTextColor(below ? titleColor() : detailColor());
        detail->setFont(below ? fonts.detailFont : fonts.titleFont);
    }
    cell.setNeedsLayout();
}

void TNTheme::applyThemeToTableViewHeaderFooterView(ui::View& view, const TNThemeAppFonts& fonts) const {
    applyThemeToTableViewHeaderFooterView(view);
    if (!view.isKindOfClass(ui::TableViewHeaderFooterView::kClassName)) return;
    auto label = static_cast<ui::TableViewHeaderFooterView&>(view).textLabel();
    label->setFont(label->font().withSize(fonts.smallTitleFont.pointSize()));
    view.setNeedsLayout();
}

}  // namespace tonaric
