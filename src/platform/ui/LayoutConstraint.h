#pragma once
// A linear relation between two layout attributes:
//     first.attribute  (=, <=, >=)  multiplier x second.attribute + constant
// or, without a second item, first.attribute (=, <=, >=) constant.
//
// Active constraints are solved when their first item's superview lays out: per axis, views
// are placed in dependency order (a sibling a constraint refers to is placed first). Of the
// four horizontal attributes (left, right, centre, width) two fix a view; a width or height
// that no constraint fixes comes from the intrinsic content size, which the view's content
// hugging and compression resistance priorities hold against weaker constraints (View.h).
// Higher priorities win; a constraint that would over-determine an axis is skipped.
// Inequalities clamp the result. A view whose axis stays under-determined (an ambiguous
// layout) keeps that part of its frame, and one whose frame breaks a required constraint (an
// unsatisfiable layout) keeps the frame it got: either is a kit fault (KitLog.h), logged once
// per view, which fails a test in the kit's harness. This is the subset of constraint layout
// the screens use, not a general solver.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/LayoutAttribute.h"

namespace platform::ui {

class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    LayoutConstraint(std::weak_ptr<View> firstItem, LayoutAttribute firstAttribute, LayoutRelation relation,
                     std::weak_ptr<View> secondItem, LayoutAttribute secondAttribute, double multiplier,
                     double constant, LayoutGuideKind secondGuide = LayoutGuideKind::None);

    static std::shared_ptr<LayoutConstraint> make(const std::shared_ptr<View>& first, LayoutAttribute firstAttribute,
                                                  LayoutRelation relation, const std::shared_ptr<View>& second,
                                                  LayoutAttribute secondAttribute, double multiplier, double constant);

    std::shared_ptr<View> firstItem() const { return first_.lock(); }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    std::shared_ptr<View> secondItem() const { return second_.lock(); }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    LayoutGuideKind secondGuide() const { return secondGuide_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    void setConstant(double constant);
    float priority() const { return priority_; }
    void setPriority(float priority);
    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    bool shouldBeArchived() const { return shouldBeArchived_; }
    void setShouldBeArchived(bool v) { shouldBeArchived_ = v; }

    bool isActive() const { return active_; }
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    // A copy with another multiplier (same items, attributes, relation, constant, priority,
    // archiving flag and identifier): activated in place of this one, which is deactivated.
    std::shared_ptr<LayoutConstraint> replacedWithMultiplier(double multiplier);

    // "v3.width == 1 x v1.width + 8 @1000 [identifier]".
    std::string description() const;

private:
    void markLayoutDirty();

    std::weak_ptr<View> first_;
    LayoutAttribute firstAttribute_;
    LayoutRelation relation_;
    std::weak_ptr<View> second_;
    LayoutAttribute secondAttribute_;
    LayoutGuideKind secondGuide_;
    double multiplier_;
    double constant_;
    float priority_ = kLayoutPriorityRequired;
    std::string identifier_;
    bool shouldBeArchived_ = false;
    bool active_ = false;
};

}  // namespace platform::ui
