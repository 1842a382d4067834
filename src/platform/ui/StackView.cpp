#include "platform/ui/StackView.h"

#include <algorithm>

namespace platform::ui {

void StackView::addArrangedSubview(std::shared_ptr<View> view) { insertArrangedSubview(std::move(view), arranged_.size()); }

void StackView::insertArrangedSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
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
// A view's natural size along and across a stack's axis: its intrinsic size, else its frame.
std::pair<double, double> stackNaturalSize(const View& v, StackAxis axis) {
    Size intrinsic = v.intrinsicContentSize();
    Size frame = v.frame().size;
    double w = intrinsic.width == View::kNoIntrinsicMetric ? frame.width : intrinsic.width;
    double h = intrinsic.height == View::kNoIntrinsicMetric ? frame.height : intrinsic.height;
    return axis == StackAxis::Horizontal ? std::pair{w, h} : std::pair{h, w};
}
}  // namespace

Size StackView::intrinsicContentSize() const {
    auto views = visibleArranged();
    if (views.empty()) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    double along = spacing_ * static_cast<double>(views.size() - 1), across = 0;
    for (auto& v : views) {
        auto [a, c] = stackNaturalSize(*v, axis_);
        along += a;
        across = std::max(across, c);
    }
    return axis_ == StackAxis::Horizontal ? Size{along, across} : Size{across, along};
}

void StackView::layoutSubviews() {
    View::layoutSubviews();
    auto views = visibleArranged();
    if (views.empty()) return;
    bool horizontal = axis_ == StackAxis::Horizontal;
    double length = horizontal ? bounds().width() : bounds().height();
    double thickness = horizontal ? bounds().height() : bounds().width();
    std::size_t n = views.size();
    std::vector<double> sizes(n), acrossSizes(n);
    double natural = 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto [a, c] = stackNaturalSize(*views[i], axis_);
        sizes[i] = a;
        acrossSizes[i] = c;
        natural += a;
    }
    double gaps = spacing_ * static_cast<double>(n - 1);
    double spacing = spacing_;
    switch (distribution_) {
        case StackDistribution::FillEqually:
            std::fill(sizes.begin(), sizes.end(), std::max(0.0, (length - gaps) / static_cast<double>(n)));
            break;
        case StackDistribution::FillProportionally:
            if (natural > 0)
                for (auto& s : sizes) s = s / natural * std::max(0.0, length - gaps);
            break;
        case StackDistribution::EqualSpacing:
        case StackDistribution::EqualCentering:
            if (n > 1) spacing = std::max(spacing_, (length - natural) / static_cast<double>(n - 1));
            break;
        case StackDistribution::Fill:
            sizes.back() = std::max(0.0, sizes.back() + length - gaps - natural);
            break;
    }
    double position = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double across = alignment_ == StackAlignment::Fill ? thickness : std::min(acrossSizes[i], thickness);
        double offset = 0;
        switch (alignment_) {
            case StackAlignment::Center: offset = (thickness - across) / 2; break;
            case StackAlignment::Trailing:
            case StackAlignment::LastBaseline: offset = thickness - across; break;
            default: break;
        }
        Rect f = horizontal ? Rect{position, offset, sizes[i], across} : Rect{offset, position, across, sizes[i]};
        views[i]->setFrame(f);
        position += sizes[i] + spacing;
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
