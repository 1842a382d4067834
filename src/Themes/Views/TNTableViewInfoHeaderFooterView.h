#pragma once
// A table footer (or header) that carries a centred message, wrapped to the table's width
// with a margin of a tenth of it on every side, in the theme's title colour.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include "platform/ui/Label.h"

namespace tonaric {

class TNTableViewInfoHeaderFooterView : public platform::ui::View {
public:
    TONARIC_UI_CLASS("TNTableViewInfoHeaderFooterView", View)
    static std::shared_ptr<TNTableViewInfoHeaderFooterView> initWithText(const std::string& text, double width);

    std::shared_ptr<platform::ui::Label> msgLabel() const { return msgLabel_.lock(); }

private:
    std::weak_ptr<platform::ui::Label> msgLabel_;
};

}  // namespace tonaric
