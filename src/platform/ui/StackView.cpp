/*
 * Places the visible arranged views one after another along the axis. measure() works out each
 * view's length, its size across and the spacing; layoutSubviews() turns these into frames, and
 * intrinsicContentSizeForWidth() adds them up for a height. arranged_ is kept beside the view's
 * own subview list: inserting adds to both, and willRemoveSubview() drops a view that leaves.
 * measure() and stackFlexibleView() need at least one view, so their callers return early when
 * none is visible.
 */
#include "platform/ui/StackView.h"

#include <algorithm>

namespace platform::ui {

void StackView::addArrangedSubview(std::shared_ptr<View> view) { insertArrangedSubview(std::move(view), arranged_.size()); }

void StackView::insertArrangedSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
    // A view already in the list is taken out first, so inserting it again moves it and never
    // lists it twice. The index counts positions after that removal: in A, B, C, inserting A at 2
    // gives B, C, A. An index past the end appends.
    arranged_.erase(std::remove(arranged_.begin(), arranged_.end(), view), arranged_.end());
    index = std::min(index, arranged_.size());
    arranged_.insert(arranged_.begin() + static_cast<std::ptrdiff_t>(index), view);
    if (view->superviewPointer() != this) addSubview(view);
    invalidateIntrinsicContentSize();
}

void StackView::removeArrangedSubview(const View* view) {
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == view; }),
                    arranged_.end());
    invalidateIntrinsicContentSize();
}

void StackView::willRemoveSubview(View* subview) {
    // A view that leaves the stack's subviews is no longer arranged.
    arranged_.erase(std::remove_if(arranged_.begin(), arranged_.end(), [&](const auto& v) { return v.get() == subview; }),
                    arranged_.end());
    setNeedsLayout();
}

void StackView::setAxis(StackAxis axis) {
    setNeedsDisplay();
    axis_ = axis;
    // intrinsicContentSize() is computed from the axis and the spacing, so changing either makes
    // the old size stale, not just the frames.
    invalidateIntrinsicContentSize();
}
void StackView::setDistribution(StackDistribution distribution) {
    setNeedsDisplay();
    distribution_ = distribution;
    setNeedsLayout();
}
void StackView::setAlignment(StackAlignment alignment) {
    setNeedsDisplay();
    alignment_ = alignment;
    setNeedsLayout();
}
void StackView::setSpacing(double spacing) {
    setNeedsDisplay();
    spacing_ = spacing;
    invalidateIntrinsicContentSize();
}

std::vector<std::shared_ptr<View>> StackView::visibleArranged() const {
    std::vector<std::shared_ptr<View>> out;
    for (auto& v : arranged_)
        if (!v->isHidden()) out.push_back(v);
    return out;
}

namespace {

// A view's size from its content, its frame's where it has none; `width` is the width it gets
// (a wrapping label is as tall as its lines at that width), or below 0 when it is not known.
Size stackMeasure(const View& v, double width) {
    const Size content = width >= 0 ? v.intrinsicContentSizeForWidth(width) : v.intrinsicContentSize();
    const Size frame = v.frame().size;
    return {content.width == View::kNoIntrinsicMetric ? frame.width : content.width,
            content.height == View::kNoIntrinsicMetric ? frame.height : content.height};
}

// The index of the view that takes the room left over (it hugs least) or gives up the room
// missing (it resists least); of equals, the last.
std::size_t stackFlexibleView(const std::vector<std::shared_ptr<View>>& views, LayoutAxis axis, bool grows) {
    std::size_t chosen = views.size() - 1;
    // Walks from the last view to the first and replaces the choice only on a strictly lower
    // priority, which is what lets the last of equals win. Priorities 250, 250, 251 choose index
    // 1.
    for (std::size_t i = views.size(); i-- > 0;) {
        const float mine = grows ? views[i]->contentHuggingPriority(axis)
                                 : views[i]->contentCompressionResistancePriority(axis);
        const float best = grows ? views[chosen]->contentHuggingPriority(axis)
                                 : views[chosen]->contentCompressionResistancePriority(axis);
        if (mine < best) chosen = i;
    }
    return chosen;
}

}  // namespace

// Starts from natural lengths, then lets the distribution adjust them if the length is known. With
// no views, n - 1 would wrap round, as it is unsigned.
StackView::Measured StackView::measure(const std::vector<std::shared_ptr<View>>& views, Size room) const {
    const bool horizontal = axis_ == StackAxis::Horizontal;
    const double length = horizontal ? room.width : room.height;
    const double thickness = horizontal ? room.height : room.width;
    const std::size_t n = views.size();
    Measured m{std::vector<double>(n), std::vector<double>(n), spacing_};
    double natural = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (horizontal) {
            // Only the width is needed here; heights wait until the distribution has settled the
            // widths.
            m.along[i] = stackMeasure(*views[i], -1).width;
        } else {
            // Down a column a view is as wide as the column (or its own width when narrower and
            // aligned), and as tall as its content at that width.
            const double width = alignment_ == StackAlignment::Fill || thickness < 0
                                     ? thickness
                                     : std::min(stackMeasure(*views[i], -1).width, thickness);
            // The height is asked for at the width the view will really get, so wrapped text is
            // counted with all its lines.
            const Size size = stackMeasure(*views[i], width);
            m.along[i] = size.height;
            m.across[i] = alignment_ == StackAlignment::Fill && thickness >= 0 ? thickness : size.width;
        }
        natural += m.along[i];
    }
    const double gaps = spacing_ * static_cast<double>(n - 1);
    if (length >= 0) {
        switch (distribution_) {
            case StackDistribution::FillEqually:
                // Natural lengths are ignored: 320 of room, three views and a spacing of 10 give
                // (320 - 20) / 3 = 100 each.
                std::fill(m.along.begin(), m.along.end(), std::max(0.0, (length - gaps) / static_cast<double>(n)));
                break;
            case StackDistribution::FillProportionally:
                // Scales the natural lengths to fill the room without the gaps: lengths 50 and 100
                // in 310 with a spacing of 10 become 100 and 200. If all are 0 there is no ratio
                // to keep, and they stay 0.
                if (natural > 0)
                    for (auto& s : m.along) s = s / natural * std::max(0.0, length - gaps);
                break;
            case StackDistribution::EqualSpacing:
            case StackDistribution::EqualCentering:
                // The views keep their natural lengths and the gaps grow, never below the set
                // spacing. Three views totalling 180 in 300 get gaps of (300 - 180) / 2 = 60. A
                // single view has no gap to widen.
                if (n > 1) m.spacing = std::max(spacing_, (length - natural) / static_cast<double>(n - 1));
                break;
            case StackDistribution::Fill: {
                // Positive is room left over, negative is room missing, and one view takes it all.
                // Lengths 50 and 80 with a spacing of 10 in 300 leave 160 for the view that hugs
                // least. When shrinking, that view stops at 0 and the others keep their lengths,
                // so the row may still be longer than the room.
                const double change = length - gaps - natural;
                auto& flexible = m.along[stackFlexibleView(
                    views, horizontal ? LayoutAxis::Horizontal : LayoutAxis::Vertical, change > 0)];
                flexible = std::max(0.0, flexible + change);
                break;
            }
        }
    }
    if (horizontal) {
        // Along a row each view's width is settled first; its height follows from it.
        for (std::size_t i = 0; i < n; ++i) m.across[i] = stackMeasure(*views[i], m.along[i]).height;
    }
    return m;
}

Size StackView::intrinsicContentSize() const {
    auto views = visibleArranged();
    if (views.empty()) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    double along = spacing_ * static_cast<double>(views.size() - 1), across = 0;
    for (auto& v : views) {
        const Size size = stackMeasure(*v, -1);
        along += axis_ == StackAxis::Horizontal ? size.width : size.height;
        across = std::max(across, axis_ == StackAxis::Horizontal ? size.height : size.width);
    }
    return axis_ == StackAxis::Horizontal ? Size{along, across} : Size{across, along};
}

Size StackView::intrinsicContentSizeForWidth(double width) const {
    auto views = visibleArranged();
    if (views.empty()) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    const bool horizontal = axis_ == StackAxis::Horizontal;
    // The height is passed as unknown. A column then keeps its natural heights at this width,
    // while a row shares the width out and takes its heights from the result.
    const Measured m = measure(views, Size{width, -1});
    double along = m.spacing * static_cast<double>(views.size() - 1), across = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
        along += m.along[i];
        across = std::max(across, m.across[i]);
    }
    // The width returned is the stack's own natural width, not the one passed in; only the height
    // depends on the argument.
    if (horizontal) return {intrinsicContentSize().width, across};
    return {intrinsicContentSize().width, along};
}

void StackView::layoutSubviews() {
    View::layoutSubviews();
    auto views = visibleArranged();
    if (views.empty()) return;
    const bool horizontal = axis_ == StackAxis::Horizontal;
    const double thickness = horizontal ? bounds().height() : bounds().width();
    const Measured m = measure(views, bounds().size);
    double position = 0;
    for (std::size_t i = 0; i < views.size(); ++i) {
        // A view that is not filled never gets more than the stack's thickness, so the offsets
        // below cannot be negative.
        double across = alignment_ == StackAlignment::Fill ? thickness : std::min(m.across[i], thickness);
        double offset = 0;
        switch (alignment_) {
            // With a thickness of 100 and a view 40 across, centring gives an offset of 30 and
            // trailing gives 60. Fill, leading and first baseline start at 0.
            case StackAlignment::Center: offset = (thickness - across) / 2; break;
            case StackAlignment::Trailing:
            case StackAlignment::LastBaseline: offset = thickness - across; break;
            default: break;
        }
        Rect f = horizontal ? Rect{position, offset, m.along[i], across} : Rect{offset, position, across, m.along[i]};
        views[i]->setFrame(f);
        // Uses the measured spacing, which equal spacing may have widened beyond spacing_.
        position += m.along[i] + m.spacing;
    }
}

void StackView::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary s;
    s.set("axis", Value(axis_ == StackAxis::Horizontal ? "horizontal" : "vertical"));
    s.set("spacing", Value(spacing_));
    out.set("stack", Value(std::move(s)));
}

}  // namespace platform::ui
