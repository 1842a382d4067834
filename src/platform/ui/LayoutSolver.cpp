#include "platform/ui/LayoutSolver.h"

#include <algorithm>
#include <optional>

#include "platform/graphics/KitLog.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

// The four attributes of one axis: leading edge, trailing edge, centre, size.
enum AxisSlot { kSlotStart = 0, kSlotEnd = 1, kSlotCenter = 2, kSlotSize = 3 };

std::optional<AxisSlot> slotOnAxis(LayoutAttribute a, bool horizontal) {
    if (isHorizontalAttribute(a) != horizontal) return std::nullopt;
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading:
        case LayoutAttribute::Top: return kSlotStart;
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing:
        case LayoutAttribute::Bottom: return kSlotEnd;
        case LayoutAttribute::CenterX:
        case LayoutAttribute::CenterY: return kSlotCenter;
        case LayoutAttribute::Width:
        case LayoutAttribute::Height: return kSlotSize;
        default: return std::nullopt;
    }
}

double attributeOfRect(const Rect& r, LayoutAttribute a) {
    switch (a) {
        case LayoutAttribute::Left:
        case LayoutAttribute::Leading: return r.minX();
        case LayoutAttribute::Right:
        case LayoutAttribute::Trailing: return r.maxX();
        case LayoutAttribute::Top: return r.minY();
        case LayoutAttribute::Bottom: return r.maxY();
        case LayoutAttribute::Width: return r.width();
        case LayoutAttribute::Height: return r.height();
        case LayoutAttribute::CenterX: return r.midX();
        case LayoutAttribute::CenterY: return r.midY();
        default: return 0;
    }
}

// The value a constraint asks for, in the parent's coordinates.
double constraintTarget(const LayoutConstraint& c, const View& parent) {
    auto second = c.secondItem();
    if (!second || c.secondAttribute() == LayoutAttribute::NotAnAttribute) return c.constant();
    Rect r = second.get() == &parent ? parent.guideRect(c.secondGuide())
                                     : parent.convertRectFrom(second->guideRect(c.secondGuide()), second.get());
    return c.multiplier() * attributeOfRect(r, c.secondAttribute()) + c.constant();
}

struct AxisResult {
    double origin = 0, length = 0;
    bool underDetermined = false;
};

AxisResult solveAxis(View& view, View& parent, const std::vector<std::shared_ptr<LayoutConstraint>>& constraints,
                     bool horizontal) {
    Rect frame = view.frame();
    double currentOrigin = horizontal ? frame.x() : frame.y();
    double currentLength = horizontal ? frame.width() : frame.height();
    std::optional<double> known[4];
    int knownCount = 0;
    bool anyOnAxis = false;
    // Equalities, highest priority first; one that would over-determine the axis is skipped.
    for (const auto& c : constraints) {
        auto slot = slotOnAxis(c->firstAttribute(), horizontal);
        if (!slot) continue;
        anyOnAxis = true;
        if (c->relation() != LayoutRelation::Equal) continue;
        if (known[*slot] || knownCount >= 2) continue;
        known[*slot] = constraintTarget(*c, parent);
        ++knownCount;
    }
    if (!anyOnAxis) return {currentOrigin, currentLength, false};

    // Vertically the width is settled: a wrapping view's height follows from it.
    Size intrinsic = horizontal ? view.intrinsicContentSize() : view.intrinsicContentSizeForWidth(frame.width());
    double intrinsicLength = horizontal ? intrinsic.width : intrinsic.height;
    AxisResult r{currentOrigin, currentLength, false};
    auto& start = known[kSlotStart];
    auto& end = known[kSlotEnd];
    auto& center = known[kSlotCenter];
    auto& size = known[kSlotSize];
    if (!size) {
        if (start && end) size = *end - *start;
        else if (start && center) size = 2 * (*center - *start);
        else if (end && center) size = 2 * (*end - *center);
    }
    // Inequalities on the size clamp it before the position is placed.
    double length = size ? *size : (intrinsicLength != View::kNoIntrinsicMetric ? intrinsicLength : currentLength);
    if (!size && intrinsicLength == View::kNoIntrinsicMetric) r.underDetermined = true;
    for (const auto& c : constraints) {
        if (slotOnAxis(c->firstAttribute(), horizontal) != kSlotSize || c->relation() == LayoutRelation::Equal) continue;
        double v = constraintTarget(*c, parent);
        if (c->relation() == LayoutRelation::GreaterThanOrEqual) length = std::max(length, v);
        else length = std::min(length, v);
    }
    double origin;
    if (start) origin = *start;
    else if (end) origin = *end - length;
    else if (center) origin = *center - length / 2;
    else {
        origin = currentOrigin;
        r.underDetermined = true;
    }
    for (const auto& c : constraints) {
        auto slot = slotOnAxis(c->firstAttribute(), horizontal);
        if (!slot || *slot == kSlotSize || c->relation() == LayoutRelation::Equal) continue;
        double v = constraintTarget(*c, parent);
        double at = *slot == kSlotStart ? origin : *slot == kSlotEnd ? origin + length : origin + length / 2;
        bool violated = c->relation() == LayoutRelation::GreaterThanOrEqual ? at < v : at > v;
        if (violated) origin += v - at;
    }
    r.origin = origin;
    r.length = std::max(0.0, length);
    return r;
}

bool refersToSibling(const LayoutConstraint& c, const View& parent, const View* sibling) {
    auto s = c.secondItem();
    return s && s.get() == sibling && s.get() != &parent;
}

}  // namespace

void LayoutSolver::solveSubviews(View& parent) {
    struct Pending {
        View* view;
        std::vector<std::shared_ptr<LayoutConstraint>> constraints;
    };
    std::vector<Pending> pending;
    // A constraint relating a parent whose frame is its own (set, not solved) to one of its
    // subviews ("parent.right = sub.right + 8") places the subview: it is turned around
    // ("sub.right = parent.right - 8"). A parent placed by constraints keeps them, so that it
    // can be sized by its content.
    std::vector<std::shared_ptr<LayoutConstraint>> turned;
    if (parent.translatesAutoresizingMaskIntoConstraints()) {
        for (const auto& c : parent.constraints()) {
            auto second = c->secondItem();
            if (!second || second.get() == &parent || second->superview().get() != &parent) continue;
            if (c->secondGuide() != LayoutGuideKind::None || c->multiplier() == 0) continue;
            LayoutRelation relation = c->relation();
            if (relation != LayoutRelation::Equal && c->multiplier() > 0)
                relation = relation == LayoutRelation::GreaterThanOrEqual ? LayoutRelation::LessThanOrEqual
                                                                          : LayoutRelation::GreaterThanOrEqual;
            auto t = std::make_shared<LayoutConstraint>(second, c->secondAttribute(), relation, parent.sharedView(),
                                                        c->firstAttribute(), 1 / c->multiplier(),
                                                        -c->constant() / c->multiplier());
            t->setPriority(c->priority());
            turned.push_back(std::move(t));
        }
    }
    for (auto& sub : parent.subviews()) {
        auto cs = sub->constraints();
        // Those relating a subview with a frame of its own to its subviews are turned when it
        // lays out.
        if (sub->translatesAutoresizingMaskIntoConstraints()) {
            std::erase_if(cs, [&](const auto& c) {
                auto second = c->secondItem();
                return second && second.get() != sub.get() && second->isDescendantOf(sub.get());
            });
        }
        for (const auto& t : turned)
            if (t->firstItem() == sub) cs.push_back(t);
        if (cs.empty()) continue;
        std::stable_sort(cs.begin(), cs.end(), [](const auto& a, const auto& b) { return a->priority() > b->priority(); });
        pending.push_back({sub.get(), std::move(cs)});
    }
    // Dependency order: a view waits while a sibling it refers to is still to be placed.
    std::vector<bool> placed(pending.size(), false);
    std::size_t remaining = pending.size();
    while (remaining > 0) {
        bool progress = false;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (placed[i]) continue;
            bool ready = true;
            for (std::size_t j = 0; j < pending.size() && ready; ++j) {
                if (j == i || placed[j]) continue;
                for (const auto& c : pending[i].constraints)
                    if (refersToSibling(*c, parent, pending[j].view)) ready = false;
            }
            if (!ready) continue;
            placed[i] = true;
            --remaining;
            progress = true;
            View& v = *pending[i].view;
            auto x = solveAxis(v, parent, pending[i].constraints, true);
            v.setFrame({x.origin, v.frame().y(), x.length, v.frame().height()});
            auto y = solveAxis(v, parent, pending[i].constraints, false);
            v.setFrame({x.origin, y.origin, x.length, y.length});
            // A width tied to the view's own height (or the reverse) is settled once both are.
            auto x2 = solveAxis(v, parent, pending[i].constraints, true);
            if (x2.origin != x.origin || x2.length != x.length) v.setFrame({x2.origin, y.origin, x2.length, y.length});
            if ((x.underDetermined || y.underDetermined) && !v.underDeterminedLogged_) {
                v.underDeterminedLogged_ = true;
                kitLog(KitLogLevel::Warning, std::string("layout: ") + v.className() + " " + v.dumpId() +
                                                 " is not fully placed by its constraints (" +
                                                 (x.underDetermined ? "horizontally" : "vertically") +
                                                 "); it keeps its frame there");
            }
        }
        if (!progress) {  // a cycle: place the rest in order
            for (std::size_t i = 0; i < pending.size(); ++i)
                if (!placed[i]) {
                    placed[i] = true;
                    --remaining;
                    View& v = *pending[i].view;
                    auto x = solveAxis(v, parent, pending[i].constraints, true);
                    auto y = solveAxis(v, parent, pending[i].constraints, false);
                    v.setFrame({x.origin, y.origin, x.length, y.length});
                }
        }
    }
}

}  // namespace platform::ui
