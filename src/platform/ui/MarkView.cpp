/*
 * Draws small fixed-size marks as vector strokes, chosen by the kind given at construction. The
 * kind sets the natural size and the first frame; each description then draws the mark afresh from
 * the current bounds, tint and light or dark style, so nothing drawn is stored.
 */
#include "platform/ui/MarkView.h"

#include "platform/ui/DrawList.h"

namespace platform::ui {

namespace {
constexpr double kChevronWidth = 8, kChevronHeight = 13, kDetailSize = 22, kGap = 10;

// The inset is half the ring's 1.5 stroke, which keeps its outer edge inside the box. In a box of
// 22 the dot spans 5 to 7.5 from the top and the stem 9.5 to 16.5.
void drawDetail(DrawList& d, Rect box, const Color& tint) {
    d.ellipse(box.inset({0.75, 0.75, 0.75, 0.75}), std::nullopt, tint, 1.5);
    const double cx = box.midX();
    d.ellipse({cx - 1.25, box.y() + 5, 2.5, 2.5}, tint);
    d.path({{cx, box.y() + 9.5}, {cx, box.maxY() - 5.5}}, false, std::nullopt, tint, 2);
}
}  // namespace

// Touches pass to the view beneath, so a mark inside a button does not take its taps.
MarkView::MarkView(Kind kind) : kind_(kind) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    const Size s = intrinsicContentSize();
    setFrame({0, 0, s.width, s.height});
}

Size MarkView::intrinsicContentSize() const {
    switch (kind_) {
        case Kind::Disclosure: return {kChevronWidth, kChevronHeight};
        case Kind::Checkmark: return {14, 12};
        case Kind::Detail: return {kDetailSize, kDetailSize};
        // Ring, gap and chevron side by side: 22 + 10 + 8 = 40 wide.
        case Kind::DetailDisclosure: return {kDetailSize + kGap + kChevronWidth, kDetailSize};
        case Kind::BackChevron: return {13, 21};
        case Kind::Magnifier: return {15, 15};
        case Kind::Clear: return {17, 17};
    }
    return {0, 0};
}

void MarkView::describe(Dictionary& out) const {
    View::describe(out);
    const bool dark = effectiveUserInterfaceStyle() == UserInterfaceStyle::Dark;
    const Color grey = dark ? Color::rgb255(98, 98, 102) : Color::rgb255(196, 196, 199);
    const Color secondary = dark ? Color::rgb255(235, 235, 245, 0.6) : Color::rgb255(60, 60, 67, 0.6);
    const Rect b = bounds();
    DrawList d;
    // Held to the right edge and centred vertically at a fixed size, with a point left free on
    // each side for the 2-point stroke. Bounds of 40 by 22 give x 33, y 5.5 and a size of 6 by 11.
    const Rect chevron{b.maxX() - kChevronWidth + 1, b.midY() - kChevronHeight / 2 + 1, kChevronWidth - 2, kChevronHeight - 2};
    switch (kind_) {
        case Kind::Disclosure: d.chevron(chevron, grey, 2, DrawList::Direction::Right); break;
        case Kind::Checkmark: d.checkmark(b.inset({1, 1, 1, 1}), tintColor(), 2); break;
        case Kind::Detail: drawDetail(d, b, tintColor()); break;
        case Kind::DetailDisclosure:
            drawDetail(d, {0, b.midY() - kDetailSize / 2, kDetailSize, kDetailSize}, tintColor());
            d.chevron(chevron, grey, 2, DrawList::Direction::Right);
            break;
        // Half of the 3-point stroke is kept free all round.
        case Kind::BackChevron: d.chevron(b.inset({1.5, 1.5, 1.5, 1.5}), tintColor(), 3, DrawList::Direction::Left); break;
        case Kind::Magnifier: d.magnifier(b, secondary, 2); break;
        case Kind::Clear:
            d.clearMark(b, dark ? Color::rgb255(235, 235, 245, 0.6) : Color::rgb255(142, 142, 147),
                        dark ? Color::rgb255(28, 28, 30) : Color::whiteColor());
            break;
    }
    d.addTo(out);
}

}  // namespace platform::ui
