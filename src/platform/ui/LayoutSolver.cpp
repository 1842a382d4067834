#include "platform/ui/LayoutSolver.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/graphics/KitLog.h"
#include "platform/ui/LayoutAxisSolver.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

bool refersToSibling(const LayoutConstraint& c, const View& parent, const View* sibling) {
    auto s = c.secondItem();
    return s && s.get() == sibling && s.get() != &parent;
}

struct Pending {
    View* view;
    std::vector<std::shared_ptr<LayoutConstraint>> constraints;
    AxisResult x, y;
    bool inCycle = false;
};

void place(Pending& p, View& parent) {
    View& v = *p.view;
    auto x = solveAxis(v, parent, p.constraints, true);
    v.setFrame({x.origin, v.frame().y(), x.length, v.frame().height()});
    auto y = solveAxis(v, parent, p.constraints, false);
    v.setFrame({x.origin, y.origin, x.length, y.length});
    // A width tied to the view's own height (or the reverse) is settled once both are.
    auto x2 = solveAxis(v, parent, p.constraints, true);
    if (x2.origin != x.origin || x2.length != x.length) v.setFrame({x2.origin, y.origin, x2.length, y.length});
    p.x = x2;
    p.y = y;
}

// Places the views in dependency order: a view waits while a sibling it refers to is still to be
// placed. Views in a cycle are placed in their order at the end.
void placeAll(std::vector<Pending>& pending, View& parent) {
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
            place(pending[i], parent);
        }
        if (!progress) {
            for (std::size_t i = 0; i < pending.size(); ++i)
                if (!placed[i]) {
                    placed[i] = true;
                    --remaining;
                    pending[i].inCycle = true;
                    place(pending[i], parent);
                }
        }
    }
}

// Two siblings joined edge to edge ("b.leading = a.trailing + 8") share the room between their
// outer edges. Placed in dependency order, the view holding the join takes all that is left over or
// missing. When the other view hugs less (room left over) or resists less (room missing), the join
// is turned around so that the other one takes it. Returns whether a join was turned.
bool giveRoomToTheWeakerSibling(std::vector<Pending>& pending, View& parent) {
    bool turned = false;
    for (auto& p : pending) {
        for (bool horizontal : {true, false}) {
            const AxisResult& mine = horizontal ? p.x : p.y;
            if (!mine.sizeFromConstraints || mine.intrinsic < 0) continue;
            const double slack = mine.length - mine.intrinsic;
            if (std::abs(slack) < 0.5) continue;
            const LayoutAxis axis = horizontal ? LayoutAxis::Horizontal : LayoutAxis::Vertical;
            for (auto it = p.constraints.begin(); it != p.constraints.end(); ++it) {
                const auto& c = *it;
                const auto mySlot = slotOnAxis(c->firstAttribute(), horizontal);
                const auto theirSlot = slotOnAxis(c->secondAttribute(), horizontal);
                const bool edgeToEdge = mySlot && theirSlot && c->relation() == LayoutRelation::Equal &&
                                        c->multiplier() == 1 && c->secondGuide() == LayoutGuideKind::None &&
                                        ((*mySlot == kSlotStart && *theirSlot == kSlotEnd) ||
                                         (*mySlot == kSlotEnd && *theirSlot == kSlotStart));
                if (!edgeToEdge) continue;
                auto other = std::find_if(pending.begin(), pending.end(),
                                          [&](const Pending& o) { return refersToSibling(*c, parent, o.view); });
                if (other == pending.end()) continue;
                const AxisResult& theirs = horizontal ? other->x : other->y;
                if (theirs.sizeFromConstraints || theirs.intrinsic < 0 || theirs.underDetermined) continue;
                View& them = *other->view;
                const bool theyYield = slack > 0
                                           ? them.contentHuggingPriority(axis) < p.view->contentHuggingPriority(axis)
                                           : them.contentCompressionResistancePriority(axis) <
                                                 p.view->contentCompressionResistancePriority(axis);
                if (!theyYield) continue;
                auto joined = std::make_shared<LayoutConstraint>(other->view->sharedView(), c->secondAttribute(),
                                                                 LayoutRelation::Equal, p.view->sharedView(),
                                                                 c->firstAttribute(), 1, -c->constant());
                joined->setPriority(c->priority());
                other->constraints.push_back(std::move(joined));
                std::stable_sort(other->constraints.begin(), other->constraints.end(),
                                 [](const auto& a, const auto& b) { return a->priority() > b->priority(); });
                p.constraints.erase(it);
                turned = true;
                break;
            }
        }
    }
    return turned;
}

// What is wrong with a view's place: its constraints leave its position or size open (ambiguous),
// or it cannot keep all of its required constraints (unsatisfiable); empty when nothing is.
std::string layoutProblem(const Pending& p, const View& parent) {
    const View& v = *p.view;
    std::string problem;
    if (p.x.underDetermined || p.y.underDetermined) {
        problem = std::string("is not fully placed by its constraints (") +
                  (p.x.underDetermined ? "horizontally" : "vertically") + "): it keeps its frame there";
    } else if (!p.inCycle) {
        auto broken = brokenRequiredConstraints(v, parent, p.constraints, true);
        auto vertical = brokenRequiredConstraints(v, parent, p.constraints, false);
        broken.insert(broken.end(), vertical.begin(), vertical.end());
        if (!broken.empty()) {
            problem = "cannot keep all of its required constraints; broken:";
            for (const auto& b : broken) problem += " " + b + ";";
        }
    }
    return problem;
}

}  // namespace

void LayoutSolver::solveSubviews(View& parent) {
    std::vector<Pending> pending;
    // A constraint relating a parent whose frame is its own (set, not solved) to one of its
    // subviews ("parent.right = sub.right + 8") places the subview: it is turned around ("sub.right
    // = parent.right - 8"). A parent placed by constraints keeps them, so that it can be sized by
    // its content.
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
        // Those relating a subview with a frame of its own to its subviews are turned when it lays
        // out.
        if (sub->translatesAutoresizingMaskIntoConstraints()) {
            std::erase_if(cs, [&](const auto& c) {
                auto second = c->secondItem();
                return second && second.get() != sub.get() && second->isDescendantOf(sub.get());
            });
        }
        for (const auto& t : turned)
            if (t->firstItem() == sub) cs.push_back(t);
        if (cs.empty()) continue;
        std::stable_sort(cs.begin(), cs.end(),
                         [](const auto& a, const auto& b) { return a->priority() > b->priority(); });
        pending.push_back({sub.get(), std::move(cs), {}, {}, false});
    }
    const bool wasMarked = parent.needsLayout_;
    std::vector<Rect> before;
    for (const auto& p : pending) before.push_back(p.view->frame());
    placeAll(pending, parent);
    if (giveRoomToTheWeakerSibling(pending, parent)) {
        placeAll(pending, parent);
        // The first pass moved views that the second put back: when every view ends where it
        // began, nothing changed, and the parent need not lay out again (it would turn the
        // same joins around again, forever).
        bool unchanged = true;
        for (std::size_t i = 0; i < pending.size() && unchanged; ++i) unchanged = pending[i].view->frame() == before[i];
        if (unchanged) parent.needsLayout_ = wasMarked;
    }
    // A fault is reported once per view.
    for (const auto& p : pending) {
        if (p.view->underDeterminedLogged_) continue;
        const std::string problem = layoutProblem(p, parent);
        if (problem.empty()) continue;
        p.view->underDeterminedLogged_ = true;
        kitFault("layout: " + std::string(p.view->className()) + " " + p.view->dumpId() + " " + problem);
    }
}

}  // namespace platform::ui
