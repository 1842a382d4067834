#pragma once
// A table cell that restyles itself on every theme change: background, selected background
// and the controls the kit adds to a cell; a text-size change updates only its text.
// Subclasses set their fonts and text colours in `updateCellText`.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "Themes/TNTheme.h"
#include "platform/ui/TableViewCell.h"

namespace tonaric {

// The theme's interface style for the controls the kit adds to a cell: the disclosure
// button of a cell with the disclosure indicator, and the reorder control.
void tn_adaptToTheme(platform::ui::TableViewCell& cell);

class ThemeAwareCell : public platform::ui::TableViewCell {
public:
    TONARIC_UI_CLASS("ThemeAwareCell", TableViewCell)
    using TableViewCell::TableViewCell;

    // Makes a cell and registers its theme callback (which runs at once).
    template <class Cell = ThemeAwareCell, class... Args>
    static std::shared_ptr<Cell> create(Args&&... args) {
        auto cell = std::make_shared<Cell>(std::forward<Args>(args)...);
        cell->commonInit();
        return cell;
    }

    void commonInit();
    virtual void updateForTheme(const TNThemePtr& theme);
    virtual void updateCellBackgroundColor();
    virtual void updateCellText() {}
    void updateForCurrentTheme();
};

}  // namespace tonaric
