#pragma once
// Every row of a form screen, scrolled on screen in turn: the title and the value a row shows
// are whole (not cut with an ellipsis) and inside the row.

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/forms/FormViewController.h"

namespace tonaric::test {

inline void expectEveryFormRowWhole(platform::ui::forms::FormViewController& screen, const std::string& where) {
    namespace ui = platform::ui;
    const auto& sections = screen.formController()->sections();
    int rows = 0;
    for (int s = 0; s < static_cast<int>(sections.size()); ++s)
        for (int r = 0; r < static_cast<int>(sections[s].fields.size()); ++r) {
            const ui::IndexPath ip{s, r};
            screen.tableView()->scrollToRow(ip, ui::TableScrollPosition::None, false);
            screen.tableView()->layoutIfNeeded();
            auto cell = screen.tableView()->cellForRow(ip);
            ASSERT_TRUE(cell) << where << " row " << s << "." << r;
            ++rows;
            for (const auto& label : {cell->textLabel(), cell->detailTextLabel()}) {
                if (!label || label->isHidden() || label->text().empty()) continue;
                const auto layout = label->textLayout();
                EXPECT_FALSE(layout.truncated) << where << ": \"" << label->text() << "\" is cut";
                EXPECT_LE(label->frame().maxY(), cell->bounds().height() + 0.5)
                    << where << ": \"" << label->text() << "\" runs out of its row";
                EXPECT_LE(layout.size.height, label->bounds().height() + 0.5)
                    << where << ": \"" << label->text() << "\" has lines its label cannot show";
            }
        }
    EXPECT_GT(rows, 3) << where;
}

}  // namespace tonaric::test
