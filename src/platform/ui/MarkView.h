#pragma once
// The small marks the kit draws itself, as vector strokes in the description: a table cell's
// accessory (the disclosure chevron in the system's grey, the checkmark in the tint, the detail
// button's "i" in a ring), the navigation bar's back chevron, and a search field's magnifier
// and clear button.
//
// Threads: main thread only.

#include "platform/ui/View.h"

namespace platform::ui {

class MarkView : public View {
public:
    TONARIC_UI_CLASS("MarkView", View)
    // The first four are a cell's accessory types, by number.
    enum class Kind { Disclosure = 1, DetailDisclosure = 2, Checkmark = 3, Detail = 4, BackChevron, Magnifier, Clear };

    explicit MarkView(Kind kind);
    Kind kind() const { return kind_; }
    Size intrinsicContentSize() const override;
    void describe(Dictionary& out) const override;

private:
    Kind kind_;
};

}  // namespace platform::ui
