/*
 * Implements the base view: a tree of shared subviews with geometry, look, layout, safe areas, hit
 * testing and keyboard focus. Setters store a value and mark the view for display or layout; the
 * display mark is passed to the root when that is a drawing root, and the layout mark asks the
 * environment for a pass, which layoutIfNeeded carries out from parent to child. Moves in the tree
 * go through insertSubview and removeFromSuperview, which give up focus first, call the will
 * hooks, change the links and then call the did hooks. Tint and interface style are looked up
 * through the superviews, so a change high in the tree has to be spread downwards.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/KitLog.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/LayoutSolver.h"

namespace platform::ui {

namespace {
// Counting starts at 1 because dumpNumber uses 0 for a view that has no number yet.
unsigned long long nextViewDumpNumber() {
    static unsigned long long next = 1;
    return next++;
}
}  // namespace

View::View() = default;

View::View(Rect frame) { setFrame(frame); }

// Subviews are shared and may outlive this view, so their links to it and to the window are
// cleared here.
View::~View() {
    for (auto& sub : subviews_) {
        sub->superview_.reset();
        sub->window_.reset();
    }
}

// The number is given on first request and then kept, so numbers follow the order in which views
// were first asked, not the order in which they were made.
std::uint64_t View::dumpNumber() const {
    if (dumpNumber_ == 0) dumpNumber_ = nextViewDumpNumber();
    return dumpNumber_;
}

const std::string& View::dumpId() const {
    if (dumpId_.empty()) {
        dumpId_ = "v";
        dumpId_ += std::to_string(dumpNumber());
    }
    return dumpId_;
}

// One set of hooks for the whole process, created on first use. A hook may be empty, so callers
// here test it before calling.
ViewEnvironment& View::environment() {
    static ViewEnvironment hooks;
    return hooks;
}

const View* View::rootView() const {
    const View* top = this;
    while (const View* up = top->superviewPointer()) top = up;
    return top;
}

std::shared_ptr<View> View::windowView() const {
    if (!window()) return nullptr;
    // The root is handed out as a shared pointer, which needs a non-const view; rootView only
    // returns a const one.
    return const_cast<View*>(rootView())->sharedView();
}

// --- change tracking --------------------------------------------------------------------

void View::setNeedsDisplay() {
    // Comes before the early return, so motion is noted even when the view is already marked.
    noteMotion();
    // The root hears only of the change from unmarked to marked. Further changes are covered by
    // the mark until it is cleared.
    if (needsDisplay_) return;
    needsDisplay_ = true;
    const View* top = rootView();
    if (top->isDrawingRoot()) const_cast<View*>(top)->rootDrawingChanged();
}

// For changes that subviews inherit, such as the interface style, where each view below may look
// different without having changed itself.
void View::setSubtreeNeedsDisplay() {
    setNeedsDisplay();
    for (auto& sub : subviews_) sub->setSubtreeNeedsDisplay();
}

// --- geometry ---------------------------------------------------------------------------

Rect View::frame() const {
    Point half{bounds_.width() / 2, bounds_.height() / 2};
    if (transform_.isIdentity()) return {center_.x - half.x, center_.y - half.y, bounds_.width(), bounds_.height()};
    // The corners are taken relative to the centre, transformed, and boxed. Bounds of 100 by 40
    // turned by a quarter give a frame of 40 by 100 around the same centre.
    Point corners[4] = {{-half.x, -half.y}, {half.x, -half.y}, {-half.x, half.y}, {half.x, half.y}};
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (auto& c : corners) {
        Point t = transform_.apply(c);
        x0 = std::min(x0, t.x), y0 = std::min(y0, t.y), x1 = std::max(x1, t.x), y1 = std::max(y1, t.y);
    }
    return {center_.x + x0, center_.y + y0, x1 - x0, y1 - y0};
}

void View::setFrame(const Rect& f) {
    Rect old = bounds_;
    const Point oldCenter = center_;
    center_ = {f.x() + f.width() / 2, f.y() + f.height() / 2};
    if (center_ != oldCenter) setNeedsDisplay();
    if (transform_.isIdentity()) {
        bounds_.size = f.size;
    } else {
        // With a transform the frame is a box: keep the bounds size the box's transform-free
        // size would give for a quarter-turn rotation, and the same size otherwise.
        double angle = std::fmod(std::abs(transform_.angle()), M_PI);
        // Taking the angle modulo pi makes 90 and 270 degrees both count as quarter turns. A frame
        // of 40 by 100 then stores bounds of 100 by 40, so frame() returns the box that was asked
        // for.
        bool quarter = std::abs(angle - M_PI / 2) < 1e-6;
        bounds_.size = quarter ? Size{f.height(), f.width()} : f.size;
    }
    boundsChanged(old);
}

// The centre stays put, so a new size grows or shrinks the frame evenly around it.
void View::setBounds(const Rect& b) {
    Rect old = bounds_;
    bounds_ = b;
    boundsChanged(old);
}

void View::setBoundsOrigin(Point origin) { setBounds({origin, bounds_.size}); }

void View::setCenter(Point c) {
    if (center_ == c) return;
    center_ = c;
    setNeedsDisplay();
}

void View::setTransform(const AffineTransform& t) {
    if (transform_ == t) return;
    transform_ = t;
    setNeedsDisplay();
    if (auto s = superview()) s->setNeedsLayout();
}

// Runs after bounds_ holds the new value; the old one is passed in to find out what changed. A new
// size resizes the subviews before the size hook runs, while a new origin alone marks display and
// calls its own hook without asking for layout.
void View::boundsChanged(const Rect& old) {
    if (old != bounds_) setNeedsDisplay();
    if (old.size != bounds_.size) {
        applyAutoresizing(old.size);
        setNeedsLayout();
        if (auto s = superview()) {
            // Constraints of siblings may refer to this view's size.
            if (!constraintRefs_.empty()) s->setNeedsLayout();
        }
        boundsSizeDidChange(old.size);
    }
    if (old.origin != bounds_.origin) boundsOriginDidChange(old.origin);
}

Point View::convertPoint(Point p, const View* to) const {
    // Up to the window (the root of the tree).
    Point q = p;
    for (const View* v = this; v; v = v->superviewPointer()) {
        // Reaching the target on the way up ends the walk early. Any other target is reached by
        // going up to the root and down again through convertPointFrom.
        if (v == to) return q;
        // The drawing root's own centre and transform are not applied, so root coordinates are its
        // bounds coordinates. The top of a detached tree does have them applied; convertPointFrom
        // follows the same rule, which keeps the two inverse to each other.
        if (!v->superviewPointer() && v->isDrawingRoot()) break;
        Point boundsCenter{v->bounds_.x() + v->bounds_.width() / 2, v->bounds_.y() + v->bounds_.height() / 2};
        Point local = v->transform_.apply(q - boundsCenter);
        q = v->center_ + local;
        if (!v->superviewPointer()) break;
    }
    if (!to) return q;
    return to->convertPointFrom(q, nullptr);
}

Point View::convertPointFrom(Point p, const View* from) const {
    Point inRoot = from ? from->convertPoint(p, nullptr) : p;
    // Down from the root: collect the chain, then undo each step.
    std::vector<const View*> chain;
    for (const View* v = this; v; v = v->superviewPointer()) {
        if (!v->superviewPointer() && v->isDrawingRoot()) break;
        chain.push_back(v);
    }
    Point q = inRoot;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const View* v = *it;
        Point boundsCenter{v->bounds_.x() + v->bounds_.width() / 2, v->bounds_.y() + v->bounds_.height() / 2};
        // Undoes the upward step in reverse order: remove the centre, invert the transform, add
        // the middle of the bounds. The chain is walked from its end because the outermost view
        // must be undone first.
        q = boundsCenter + v->transform_.inverted().apply(q - v->center_);
    }
    return q;
}

Rect View::convertRect(const Rect& r, const View* to) const {
    Point a = convertPoint(r.origin, to);
    Point b = convertPoint({r.maxX(), r.maxY()}, to);
    if (transform_.isIdentity()) return {a.x, a.y, b.x - a.x, b.y - a.y};
    // Under a transform two opposite corners do not span the result, so all four are converted and
    // boxed.
    Point c = convertPoint({r.maxX(), r.minY()}, to), d = convertPoint({r.minX(), r.maxY()}, to);
    double x0 = std::min({a.x, b.x, c.x, d.x}), y0 = std::min({a.y, b.y, c.y, d.y});
    return {x0, y0, std::max({a.x, b.x, c.x, d.x}) - x0, std::max({a.y, b.y, c.y, d.y}) - y0};
}

Rect View::convertRectFrom(const Rect& r, const View* from) const {
    Point a = convertPointFrom(r.origin, from);
    Point b = convertPointFrom({r.maxX(), r.maxY()}, from);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// --- hierarchy --------------------------------------------------------------------------

void View::detachFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // Called while the view is still in the parent's list, so the hook sees the old state.
    parent->willRemoveSubview(this);
    auto& siblings = parent->subviews_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [this](const ViewPtr& v) { return v.get() == this; });
    // This may drop the parent's last reference, and members are still used below. Callers must
    // therefore hold their own reference, as insertSubview and removeFromSuperview do.
    if (it != siblings.end()) siblings.erase(it);
    superview_.reset();
    parent->setNeedsLayout();
    parent->setNeedsDisplay();
}

void View::insertSubview(std::shared_ptr<View> view, std::size_t index) {
    if (!view) return;
    // Either case would make a loop in the tree, and the walks up to the root would never end.
    if (view.get() == this || isDescendantOf(view.get())) {
        kitLog(KitLogLevel::Error, std::string("a view cannot be added to itself or to one of its subviews (") +
                                       view->className() + ")");
        return;
    }
    auto keep = view;  // it may be owned only by its old superview
    // Focus is given up before any link changes, while the view can still reach its old window
    // through its root.
    if (auto from = view->window(); from && from != window()) {
        view->resignFirstResponderLeavingWindow();
        // Its did-end handlers may have put the view elsewhere, even here.
        if (view.get() == this || isDescendantOf(view.get())) return;
    }
    // Read only now, because the handlers above may have changed the window on either side.
    auto oldWindow = view->window();
    auto newWindow = window();
    bool sameParent = view->superviewPointer() == this;
    // A move within the same parent skips the superview hooks, and a move within the same window
    // skips the window hooks, so a reorder through here does not look like leaving and coming
    // back.
    if (!sameParent) view->willMoveToSuperview(this);
    if (oldWindow != newWindow) view->willMoveToWindowRecursive(newWindow.get());
    view->detachFromSuperview();
    // Clamped after the detach, since taking the view out of this same parent has made the list
    // one shorter.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->superview_ = sharedView();
    // The whole subtree gets its window before the did hooks run, so they can already rely on
    // window().
    if (oldWindow != newWindow) view->setWindowRecursively(newWindow);
    // An inherited tint may differ under the new parent. A tint set directly on the view does not,
    // so that view is not told.
    if (!view->tintColor_ || view->tintFromAppearance_) view->notifyTintChangedRecursively();
    didAddSubview(view.get());
    if (!sameParent) view->didMoveToSuperview();
    if (oldWindow != newWindow) view->didMoveToWindowRecursive();
    view->setNeedsLayout();
    setNeedsLayout();
    view->setNeedsDisplay();
    setNeedsDisplay();
}

// The index is past the end on purpose; insertSubview clamps it after detaching, which puts the
// view in front even when it was already here.
void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size() + 1); }

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& v) { return v.get() == sibling; });
    std::size_t index = it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1;
    // The index was counted with the view still in the list, and insertSubview takes it out first,
    // so a view standing before the target place shifts it by one. In [view, sibling, other] the
    // index goes from 2 to 1, giving [sibling, view, other].
    if (view && view->superviewPointer() == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own != subviews_.end() && static_cast<std::size_t>(own - subviews_.begin()) < index) --index;
    }
    insertSubview(std::move(view), index);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& v) { return v.get() == sibling; });
    // An unknown sibling puts the view at the back, where insertSubviewAbove puts it at the front.
    std::size_t index = it == subviews_.end() ? 0 : static_cast<std::size_t>(it - subviews_.begin());
    if (view && view->superviewPointer() == this) {
        auto own = std::find(subviews_.begin(), subviews_.end(), view);
        if (own != subviews_.end() && static_cast<std::size_t>(own - subviews_.begin()) < index) --index;
    }
    insertSubview(std::move(view), index);
}

void View::removeFromSuperview() {
    if (!superview()) return;
    // The parent may hold the only reference, so this one keeps the view alive until the last hook
    // has run.
    auto keep = sharedView();
    resignFirstResponderLeavingWindow();
    // The resigning field's did-end handlers may have moved the view already.
    auto parent = superview();
    if (!parent) return;
    // Read after the resign handlers, which may have changed the window, and before the links are
    // cleared, because the steps below need to know it.
    bool hadWindow = !window_.expired();
    willMoveToSuperview(nullptr);
    if (hadWindow) willMoveToWindowRecursive(nullptr);
    detachFromSuperview();
    if (hadWindow) setWindowRecursively(nullptr);
    didMoveToSuperview();
    if (hadWindow) didMoveToWindowRecursive();
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // A copy of the pointer, since erasing would otherwise drop what may be the last reference.
    // Only the order changes, so no move hooks are called.
    auto keep = *it;
    subviews_.erase(it);
    subviews_.push_back(std::move(keep));
    setNeedsDisplay();
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const ViewPtr& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    auto keep = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), std::move(keep));
    setNeedsDisplay();
}

bool View::isDescendantOf(const View* view) const {
    for (const View* v = this; v; v = v->superviewPointer())
        if (v == view) return true;
    return false;
}

// Depth first, with the view itself before its subviews; when a tag is used twice, the first one
// met in that order wins.
std::shared_ptr<View> View::viewWithTag(int tag) {
    if (tag_ == tag) return sharedView();
    for (auto& sub : subviews_)
        if (auto found = sub->viewWithTag(tag)) return found;
    return nullptr;
}

void View::willMoveToWindowRecursive(Window* newWindow) {
    willMoveToWindow(newWindow);
    // Walks a copy, because a hook may add or remove subviews and that would invalidate the
    // iteration over the live list.
    for (auto& sub : std::vector<ViewPtr>(subviews_)) sub->willMoveToWindowRecursive(newWindow);
}

void View::didMoveToWindowRecursive() {
    // Appearance defaults are applied before didMoveToWindow, so the hook sees the styled view and
    // what it sets comes later.
    if (auto w = window()) Appearance::applyOnEnteringWindow(*this);
    didMoveToWindow();
    for (auto& sub : std::vector<ViewPtr>(subviews_)) sub->didMoveToWindowRecursive();
}

void View::resignFirstResponderLeavingWindow() {
    if (window_.expired()) return;
    View* root = const_cast<View*>(rootView());
    auto responder = root->rootFirstResponder();
    // The first responder need not be a view, so its class is checked before the cast.
    if (!responder || !responder->isKindOfClass(View::kClassName)) return;
    auto* view = static_cast<View*>(responder.get());
    // Focus held elsewhere in the window is left alone; only a responder inside the leaving
    // subtree gives it up.
    if (!view->isDescendantOf(this)) return;
    // It gives the keyboard up and ends its editing while it still is in the window; the
    // window lets go of it even when it would rather stay.
    view->resignFirstResponder();
    root->rootClearFirstResponder(view);
}

void View::setWindowRecursively(const std::shared_ptr<Window>& window) {
    window_ = window;
    for (auto& sub : subviews_) sub->setWindowRecursively(window);
}

// --- look -------------------------------------------------------------------------------

Color View::tintColor() const {
    // The nearest view with its own tint wins, starting with this one.
    for (const View* v = this; v; v = v->superviewPointer())
        if (v->tintColor_) return *v->tintColor_;
    return Color::systemBlue();
}

void View::setTintColor(std::optional<Color> color) {
    tintColor_ = std::move(color);
    // The colour now counts as set in code, which protects it from appearance defaults. Passing no
    // colour clears it, and an appearance default can then fill it again.
    tintFromAppearance_ = false;
    notifyTintChangedRecursively();
}

void View::setTintColorFromAppearance(const Color& color) {
    // A tint set in code wins over the appearance; one that came from the appearance may be
    // replaced.
    if (tintColor_ && !tintFromAppearance_) return;
    tintColor_ = color;
    tintFromAppearance_ = true;
    notifyTintChangedRecursively();
}

void View::notifyTintChangedRecursively() {
    setNeedsDisplay();
    tintColorDidChange();
    // A subview with a tint set in code ends the walk on its branch, since views below it take
    // their colour from there.
    for (auto& sub : subviews_)
        if (!sub->tintColor_ || sub->tintFromAppearance_) sub->notifyTintChangedRecursively();
}

void View::setAlpha(double alpha) {
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha_ == alpha) return;
    alpha_ = alpha;
    setNeedsDisplay();
}

void View::setTag(int tag) {
    if (tag_ == tag) return;
    tag_ = tag;
    setNeedsDisplay();
}

void View::setBackgroundColor(std::optional<Color> color) {
    if (backgroundColor_ == color) return;
    backgroundColor_ = std::move(color);
    setNeedsDisplay();
}

void View::setUserInteractionEnabled(bool enabled) {
    if (userInteractionEnabled_ == enabled) return;
    userInteractionEnabled_ = enabled;
    setNeedsDisplay();
}

void View::setClipsToBounds(bool clips) {
    if (clipsToBounds_ == clips) return;
    clipsToBounds_ = clips;
    setNeedsDisplay();
}

void View::setContentMode(ContentMode mode) {
    if (contentMode_ == mode) return;
    contentMode_ = mode;
    setNeedsDisplay();
}

void View::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
    if (overrideStyle_ == style) return;
    overrideStyle_ = style;
    setSubtreeNeedsDisplay();
}

void View::setHidden(bool hidden) {
    if (hidden_ == hidden) return;
    hidden_ = hidden;
    setNeedsDisplay();
    if (hidden && isFirstResponder()) resignFirstResponder();
    // The superview is laid out again on showing as well as on hiding.
    if (auto s = superview()) s->setNeedsLayout();
}

// The nearest override wins; without one the system hook decides, and without a hook the style is
// light.
UserInterfaceStyle View::effectiveUserInterfaceStyle() const {
    for (const View* v = this; v; v = v->superviewPointer())
        if (v->overrideStyle_ != UserInterfaceStyle::Unspecified) return v->overrideStyle_;
    auto& system = environment().systemInterfaceStyle;
    return system ? system() : UserInterfaceStyle::Light;
}

// Each view's alpha is tested by itself, not multiplied along the chain: a view at 0.05 inside
// another at 0.05 still counts as visible. Position plays no part, so a view outside the window's
// bounds counts too.
bool View::isVisibleInWindow() const {
    if (!window()) return false;
    for (const View* v = this; v; v = v->superviewPointer())
        if (v->hidden_ || v->alpha_ <= 0.01) return false;
    return true;
}

// --- layout -----------------------------------------------------------------------------

namespace {
// The number of layouts in a row that leave the view marked again before the fault is reported.
constexpr std::uint8_t kSelfMarkedLayoutsFault = 32;
}  // namespace

void View::setNeedsLayout() {
    needsLayout_ = true;
    // Outside a window only the mark is kept and no pass is requested; insertSubview asks again
    // once the view has moved in.
    if (!window_.expired() || isDrawingRoot())
        if (auto& schedule = environment().scheduleLayoutPass) schedule();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the layout runs, so that a request made during it sets the mark again and
        // can be told apart from the one being served.
        needsLayout_ = false;
        if (owningController_) owningController_->ownedViewWillLayoutSubviews();
        layoutSubviews();
        if (owningController_) owningController_->ownedViewDidLayoutSubviews();
        // A view that asks for layout from its own layout every time keeps the main loop busy
        // for ever (and a program never idle, so it cannot quit): a fault, said once.
        if (!needsLayout_) selfMarkedLayouts_ = 0;
        else if (selfMarkedLayouts_ < 255 && ++selfMarkedLayouts_ == kSelfMarkedLayoutsFault)
            kitFault(std::string(className()) + " asks for layout again from its own layoutSubviews, every time: the "
                     "screen is laid out for ever");
    }
    // Subviews come after their parent has placed them, and are visited even when this view was
    // not marked. The copy allows a layout to change the list.
    for (auto& sub : std::vector<ViewPtr>(subviews_)) sub->layoutIfNeeded();
}

void View::layoutSubviews() { LayoutSolver::solveSubviews(*this); }

// Ignores the size offered: each side is the intrinsic one, or the current bounds where there is
// none.
Size View::sizeThatFits(Size) const {
    Size intrinsic = intrinsicContentSize();
    return {intrinsic.width == kNoIntrinsicMetric ? bounds_.width() : intrinsic.width,
            intrinsic.height == kNoIntrinsicMetric ? bounds_.height() : intrinsic.height};
}

void View::sizeToFit() {
    Size s = sizeThatFits(bounds_.size);
    Rect f = frame();
    setFrame({f.origin, s});
}

// The superview is marked too, because it places this view by its intrinsic size.
void View::invalidateIntrinsicContentSize() {
    if (auto s = superview()) s->setNeedsLayout();
    setNeedsLayout();
}

void View::setContentHuggingPriority(float priority, LayoutAxis axis) {
    hugging_[static_cast<int>(axis)] = priority;
    invalidateIntrinsicContentSize();
}

void View::setContentCompressionResistancePriority(float priority, LayoutAxis axis) {
    resistance_[static_cast<int>(axis)] = priority;
    invalidateIntrinsicContentSize();
}

void View::applyAutoresizing(Size oldSize) {
    // From an empty size there are no proportions to keep, so the first real size leaves the
    // subviews where they were put.
    if (!autoresizesSubviews_ || oldSize == Size{0, 0}) return;
    double dw = bounds_.width() - oldSize.width, dh = bounds_.height() - oldSize.height;
    for (auto& sub : subviews_) {
        unsigned m = sub->autoresizingMask_;
        // Views that do not translate their mask are skipped as well, even when a mask is set.
        if (m == kAutoresizingNone || !sub->translatesMask_) continue;
        Rect f = sub->frame();
        auto share = [](double delta, bool flexA, double a, bool flexB, double b, bool flexC, double c,
                        double& outA, double& outB) {
            // Splits `delta` among the flexible parts (leading margin, size, trailing margin)
            // in proportion to their sizes, evenly when they are all zero.
            double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
            int count = int(flexA) + int(flexB) + int(flexC);
            outA = outB = 0;
            if (count == 0) return;
            // With x 10, width 60 and a right margin of 30, all flexible, a parent growing from
            // 100 to 150 adds 5 to x and 30 to the width. The remaining 15 falls to the right
            // margin, which needs no result of its own.
            auto part = [&](bool flex, double v) { return !flex ? 0.0 : total > 0 ? delta * v / total : delta / count; };
            outA = part(flexA, a);
            outB = part(flexB, b);
        };
        double dx, dWidth, dy, dHeight;
        share(dw, m & kFlexibleLeftMargin, f.x(), m & kFlexibleWidth, f.width(), m & kFlexibleRightMargin,
              oldSize.width - f.maxX(), dx, dWidth);
        share(dh, m & kFlexibleTopMargin, f.y(), m & kFlexibleHeight, f.height(), m & kFlexibleBottomMargin,
              oldSize.height - f.maxY(), dy, dHeight);
        sub->setFrame({f.x() + dx, f.y() + dy, f.width() + dWidth, f.height() + dHeight});
    }
}

std::vector<std::shared_ptr<LayoutConstraint>> View::constraints() const {
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    // The list also holds constraints in which this view is the second item; only active ones that
    // start from it are returned here.
    for (auto& c : constraintRefs_)
        if (c->isActive() && c->firstItem().get() == this) out.push_back(c);
    return out;
}

std::vector<std::shared_ptr<LayoutConstraint>> View::constraintsReferencingView() const {
    std::vector<std::shared_ptr<LayoutConstraint>> out;
    for (auto& c : constraintRefs_)
        if (c->isActive()) out.push_back(c);
    return out;
}

EdgeInsets View::safeAreaInsets() const {
    if (!window()) return {};
    const View* root = rootView();
    EdgeInsets area = root->rootSafeAreaInsets();
    Rect inWindow = frameInWindow();
    Rect windowBounds = root->bounds();
    EdgeInsets out;
    // Only the part of the window's inset that the view reaches into counts. With a top inset of
    // 47, a view starting at y 20 gets 27, and one starting at 100 gets 0.
    out.top = std::max(0.0, area.top - (inWindow.minY() - windowBounds.minY()));
    out.left = std::max(0.0, area.left - (inWindow.minX() - windowBounds.minX()));
    out.bottom = std::max(0.0, area.bottom - (windowBounds.maxY() - inWindow.maxY()));
    out.right = std::max(0.0, area.right - (windowBounds.maxX() - inWindow.maxX()));
    // The bars of the containers above the nearest controller (a navigation bar, a tab bar).
    for (const View* v = this; v; v = v->superviewPointer()) {
        if (!v->owningController_) continue;
        EdgeInsets bars = v->owningController_->containerBarInsetsInWindow();
        // Bars and the window's area overlap, so the larger one is taken and they are not summed.
        // Bars reaching down to 91 give the view at y 20 an inset of 71.
        out.top = std::max(out.top, bars.top - (inWindow.minY() - windowBounds.minY()));
        out.bottom = std::max(out.bottom, bars.bottom - (windowBounds.maxY() - inWindow.maxY()));
        // Only the nearest controller is asked, whether or not it reports any bars.
        break;
    }
    // The extra insets are added on top, and only for the view the controller owns directly.
    if (owningController_) {
        EdgeInsets extra = owningController_->ownerAdditionalSafeAreaInsets();
        out.top += extra.top, out.left += extra.left, out.bottom += extra.bottom, out.right += extra.right;
    }
    return out;
}

LayoutAnchor View::anchor(LayoutAttribute attribute, LayoutGuideKind guide) {
    return LayoutAnchor(sharedView(), attribute, guide);
}

// The result is in the view's own bounds coordinates, so a scrolled bounds origin is included.
Rect View::guideRect(LayoutGuideKind guide) const {
    switch (guide) {
        case LayoutGuideKind::None: return bounds_;
        case LayoutGuideKind::SafeArea: return bounds_.inset(safeAreaInsets());
        case LayoutGuideKind::Margins: return bounds_.inset(layoutMargins_);
    }
    return bounds_;
}

// --- accessibility ----------------------------------------------------------------------

bool View::isAccessibilityElement() const { return accessibility_.isElementSet && accessibility_.isElement; }

// --- gestures and hit testing -----------------------------------------------------------

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time, so it leaves the old one first. Adding it twice
    // to the same view does nothing.
    if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer.get());
    if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
    recognizer->attachToView(sharedView());
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](const auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    (*it)->attachToView(nullptr);
    // Comes last, as it invalidates the iterator and may free the recognizer that was just
    // detached.
    recognizers_.erase(it);
}

bool View::pointInside(Point p) const { return bounds_.contains(p); }

// The point is in this view's bounds coordinates. A hidden, nearly transparent or disabled view
// takes its whole subtree out of the search, and so does a point outside it, so parts of a subview
// that stick out of its parent cannot be hit under the default pointInside.
std::shared_ptr<View> View::hitTest(Point p) {
    if (hidden_ || alpha_ <= 0.01 || !userInteractionEnabled_) return nullptr;
    if (!pointInside(p)) return nullptr;
    // Subviews are stored back to front, so the reverse walk finds the one drawn on top first.
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
        auto& sub = *it;
        Point local = sub->convertPointFrom(p, this);
        if (auto hit = sub->hitTest(local)) return hit;
    }
    return sharedView();
}

// --- responder --------------------------------------------------------------------------

Responder* View::nextResponder() const {
    // A controller's view passes events to its controller before they go further up the tree.
    if (owningController_) return owningController_->ownerResponder();
    return superviewPointer();
}

// The root keeps the first responder for the whole window, so the request is passed to it and its
// answer returned.
bool View::becomeFirstResponder() {
    if (!window() || !canBecomeFirstResponder()) return false;
    return const_cast<View*>(rootView())->rootMakeFirstResponder(this);
}

bool View::resignFirstResponder() {
    // A view without a window holds no focus, so giving it up succeeds at once. The same answer is
    // given when another responder has the focus, which is then left untouched.
    if (!window()) return true;
    View* root = const_cast<View*>(rootView());
    if (root->rootFirstResponder().get() == this) root->rootClearFirstResponder(this);
    return true;
}

bool View::isFirstResponder() const {
    // A drawing root is let through even when it has no window link, since it keeps the first
    // responder itself.
    if (window_.expired() && !isDrawingRoot()) return false;
    return rootView()->rootFirstResponder().get() == this;
}

const char* View::owningControllerClassName() const {
    return owningController_ ? owningController_->ownerClassName() : "";
}

}  // namespace platform::ui
