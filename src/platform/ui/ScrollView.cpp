/*
 * Scrolling here means moving the bounds origin: a pan, a programmatic offset and a shrinking
 * content size end in setBoundsOrigin, and boundsOriginDidChange then tells observers, places the
 * indicators and calls the delegate. The limits come from the content size, the bounds and the
 * adjusted inset, whose keyboard part is refreshed in layoutSubviews. The pan recognizer is made
 * when the view enters a window or is first asked for, and it drives handlePan. While dragging_ is
 * set, animation completions leave the indicators up and a new content size does not move the
 * offset.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Animation.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr double kScrollIndicatorThickness = 3;

class ScrollIndicatorView : public ImageView {
public:
    TONARIC_UI_CLASS("ScrollIndicator", ImageView)
    ScrollIndicatorView() {
        // The same default colour is repeated in setScrollIndicatorColor, which restores it when
        // the colour is cleared; change both together.
        setBackgroundColor(Color::white(0, 0.35));
        layer().cornerRadius = kScrollIndicatorThickness / 2;
    }
};

// A scroll view's pan leaves a drag along an axis it cannot scroll to an enclosing scroll view
// that can (a list inside a pager: a sideways drag turns the page, an upright one scrolls the
// list), deciding once, when the finger has moved far enough for a pan to begin.
class ScrollPanGestureRecognizer : public PanGestureRecognizer {
public:
    ScrollPanGestureRecognizer(Action action, std::weak_ptr<View> scrollView)
        : PanGestureRecognizer(std::move(action)), scrollView_(std::move(scrollView)) {}

    void touchesBegan(const TouchSet& touches, const Event& event) override {
        PanGestureRecognizer::touchesBegan(touches, event);
        // Taken in the same nullptr space as the point in touchesMoved, so that the two can be
        // subtracted.
        start_ = locationInView(nullptr);
    }
    void touchesMoved(const TouchSet& touches, const Event& event) override {
        if (state() == GestureState::Possible) {
            const Point now = locationInView(nullptr);
            const double dx = now.x - start_.x, dy = now.y - start_.y;
            // The longer component picks the axis, and an exact diagonal counts as upright. A move
            // of (12, 5) asks about the horizontal axis. The test comes before the base class sees
            // the move, so a yielded drag fails without ever beginning.
            if (std::hypot(dx, dy) >= kHysteresis && yieldsAxis(std::abs(dx) > std::abs(dy))) {
                setState(GestureState::Failed);
                return;
            }
        }
        PanGestureRecognizer::touchesMoved(touches, event);
    }

private:
    // Content that exactly fits does not count as scrollable, and insets are left out of the
    // comparison.
    static bool scrolls(const ScrollView& scroll, bool horizontal) {
        if (!scroll.isScrollEnabled()) return false;
        return horizontal ? scroll.contentSize().width > scroll.bounds().width()
                          : scroll.contentSize().height > scroll.bounds().height();
    }
    // Gives the drag up only if this view cannot scroll the axis and some ancestor scroll view
    // can. With no such ancestor the pan goes on as usual, as it does when the view is already
    // gone.
    bool yieldsAxis(bool horizontal) const {
        auto self = std::dynamic_pointer_cast<ScrollView>(scrollView_.lock());
        if (!self || scrolls(*self, horizontal)) return false;
        for (auto up = self->superview(); up; up = up->superview())
            if (auto* outer = dynamic_cast<ScrollView*>(up.get()); outer && scrolls(*outer, horizontal)) return true;
        return false;
    }

    // Weak, because the scroll view owns this recognizer through pan_.
    std::weak_ptr<View> scrollView_;
    Point start_;
};

}  // namespace

std::shared_ptr<PanGestureRecognizer> ScrollView::panGestureRecognizer() {
    if (!pan_) {
        // The action captures the view weakly: the view holds pan_ and pan_ holds the action, so a
        // strong capture would keep both alive for good.
        std::weak_ptr<View> weak = sharedView();
        pan_ = std::make_shared<ScrollPanGestureRecognizer>([weak](GestureRecognizer& g) {
            if (auto self = weak.lock()) static_cast<ScrollView&>(*self).handlePan(static_cast<PanGestureRecognizer&>(g));
        }, weak);
        // setScrollEnabled reaches only a recognizer that exists, so a setting made earlier is
        // carried over here.
        pan_->setEnabled(scrollEnabled_);
        addGestureRecognizer(pan_);
    }
    return pan_;
}

void ScrollView::didMoveToWindow() {
    View::didMoveToWindow();
    if (window()) panGestureRecognizer();
}

void ScrollView::setScrollEnabled(bool enabled) {
    setNeedsDisplay();
    scrollEnabled_ = enabled;
    if (pan_) pan_->setEnabled(enabled);
}

void ScrollView::setContentSize(Size size) {
    setNeedsDisplay();
    contentSize_ = size;
    // Content that shrank below the part scrolled to brings the view back to its new end, as
    // the platform does: left there, the view would show nothing of what it now holds.
    if (!dragging_) {
        const Point offset = contentOffset(), end = maximumContentOffset();
        if (offset.x > end.x || offset.y > end.y) setBoundsOrigin({std::min(offset.x, end.x), std::min(offset.y, end.y)});
    }
    setNeedsLayout();
}

void ScrollView::setContentInset(EdgeInsets inset) {
    setNeedsDisplay();
    contentInset_ = inset;
    setNeedsLayout();
}

// The keyboard's share is the value stored by the last layout pass, so a keyboard change counts
// only after the next layoutSubviews.
EdgeInsets ScrollView::adjustedContentInset() const {
    EdgeInsets e = contentInset_;
    e.bottom += keyboardInset_;
    return e;
}

Point ScrollView::minimumContentOffset() const {
    EdgeInsets e = adjustedContentInset();
    return {-e.left, -e.top};
}

// The outer max keeps the end from falling before the start. With a height of 400 and a bottom
// inset of 20, content of 1000 ends at 620; content of 200 would give -180, so the end becomes the
// minimum and the axis has a single resting offset. clampedOffset relies on this, as std::clamp
// needs its low bound not above its high one.
Point ScrollView::maximumContentOffset() const {
    EdgeInsets e = adjustedContentInset();
    Point min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + e.right - bounds().width()),
            std::max(min.y, contentSize_.height + e.bottom - bounds().height())};
}

Point ScrollView::clampedOffset(Point p) const {
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

// The offset is used as given, without clamping; scrollRectToVisible clamps before it calls. The
// origin changes at once even when animated, and the completion only hides the indicators and
// tells the delegate.
void ScrollView::setContentOffset(Point offset, bool animated) {
    if (animated) {
        Animation::record({AnimationKind::Basic, 0.3, 0, "scroll", dumpId()});
        showIndicators();
    }
    setBoundsOrigin(offset);
    if (animated) {
        std::weak_ptr<View> weak = sharedView();
        Animation::finishCompletion([weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            auto& scroll = static_cast<ScrollView&>(*self);
            // A drag begun before the completion still needs the indicators and hides them when it
            // ends.
            if (!scroll.dragging_) scroll.hideIndicators();
            if (auto d = scroll.scrollDelegate()) d->scrollViewDidEndScrollingAnimation(scroll);
        });
    }
}

// Each axis moves only if the rectangle sticks out, with the top and left edges tested first. With
// 100 to 500 visible, a rectangle from 480 to 560 gives 560 - 400 = 160. A rectangle already in
// view keeps the offset, yet an animated call still records its animation and ends with the
// delegate's message.
void ScrollView::scrollRectToVisible(Rect rect, bool animated) {
    Rect visible = bounds();
    Point offset = visible.origin;
    if (rect.minY() < visible.minY()) offset.y = rect.minY();
    else if (rect.maxY() > visible.maxY()) offset.y = rect.maxY() - visible.height();
    if (rect.minX() < visible.minX()) offset.x = rect.minX();
    else if (rect.maxX() > visible.maxX()) offset.x = rect.maxX() - visible.width();
    setContentOffset(clampedOffset(offset), animated);
}

// The delegate comes last, so it finds the indicators already placed. It hears programmatic moves
// as well as drags.
void ScrollView::boundsOriginDidChange(Point) {
    didChangeValueForKey("contentOffset");
    placeIndicators();
    setNeedsLayout();
    if (auto d = scrollDelegate()) d->scrollViewDidScroll(*this);
}

std::any ScrollView::valueForKey(std::string_view key) const {
    if (key == "contentOffset") return std::any(contentOffset());
    return View::valueForKey(key);
}

void ScrollView::handlePan(PanGestureRecognizer& pan) {
    switch (pan.state()) {
        case GestureState::Began: {
            dragging_ = true;
            dragStartOffset_ = contentOffset();
            willBeginDragging();
            if (auto d = scrollDelegate()) d->scrollViewWillBeginDragging(*this);
            showIndicators();
            // Falls through so that the distance the finger covered before the pan began is
            // applied at once.
            [[fallthrough]];
        }
        case GestureState::Changed: {
            Point finger = pan.translationInView(nullptr);
            // The target is reckoned from the offset at the start of the drag, not from the last
            // step, so clamped steps do not add up to an error. From 100, a finger moved up by 30
            // (-30) gives 130. Sideways movement is dropped when the content is no wider than the
            // view; otherwise a right inset alone could let it slide.
            Point target{dragStartOffset_.x - (contentSize_.width > bounds().width() ? finger.x : 0),
                         dragStartOffset_.y - finger.y};
            setBoundsOrigin(clampedOffset(target));
            break;
        }
        case GestureState::Ended:
        case GestureState::Cancelled:
        case GestureState::Failed:
            // A recognizer can end or fail without having begun, and then the delegate has heard
            // of no drag to finish.
            if (!dragging_) break;
            dragging_ = false;
            // dragging_ is already cleared, so isDragging() is false inside this call. There is no
            // deceleration: the offset stays where the finger left it, hence the false.
            if (auto d = scrollDelegate()) d->scrollViewDidEndDragging(*this, false);
            hideIndicators();
            break;
        case GestureState::Possible: break;
    }
}

// Indicator views are made on first need and reused. The two shows flags are read only here, so
// changing one while the indicators are up takes effect the next time they appear.
void ScrollView::showIndicators() {
    if (indicatorsShown_) return;
    indicatorsShown_ = true;
    if (showsVertical_) {
        if (!verticalIndicator_) verticalIndicator_ = std::make_shared<ScrollIndicatorView>();
        if (indicatorColor_) verticalIndicator_->setBackgroundColor(indicatorColor_);
        addSubview(verticalIndicator_);
    }
    if (showsHorizontal_) {
        if (!horizontalIndicator_) horizontalIndicator_ = std::make_shared<ScrollIndicatorView>();
        if (indicatorColor_) horizontalIndicator_->setBackgroundColor(indicatorColor_);
        addSubview(horizontalIndicator_);
    }
    // Needs indicatorsShown_ set above, as placeIndicators returns early without it.
    placeIndicators();
}

void ScrollView::hideIndicators() {
    if (!indicatorsShown_) return;
    indicatorsShown_ = false;
    if (verticalIndicator_) verticalIndicator_->removeFromSuperview();
    if (horizontalIndicator_) horizontalIndicator_->removeFromSuperview();
}

void ScrollView::setScrollIndicatorColor(std::optional<Color> color) {
    setNeedsDisplay();
    indicatorColor_ = std::move(color);
    // An emptied colour has to be written back as the default here, because showIndicators skips
    // an empty colour and a reused view would keep its old one.
    Color shown = indicatorColor_.value_or(Color::white(0, 0.35));
    if (verticalIndicator_) verticalIndicator_->setBackgroundColor(shown);
    if (horizontalIndicator_) horizontalIndicator_->setBackgroundColor(shown);
}

void ScrollView::flashScrollIndicators() {
    showIndicators();
    std::weak_ptr<View> weak = sharedView();
    Animation::finishCompletion([weak](bool) {
        if (auto self = weak.lock(); self && !static_cast<ScrollView&>(*self).dragging_)
            static_cast<ScrollView&>(*self).hideIndicators();
    });
}

// Frames are in bounds coordinates, which move with the offset, so the origin is added back to
// keep a bar still on screen. With a height of 400, content of 1600 and offset 600, the length is
// 400 * 0.25 = 100, the range 1200, and y is 600 + 300 * 0.5 = 750, or 150 below the visible top.
void ScrollView::placeIndicators() {
    if (!indicatorsShown_) return;
    Rect b = bounds();
    if (verticalIndicator_ && contentSize_.height > 0) {
        double length = std::max(36.0, b.height() * std::min(1.0, b.height() / contentSize_.height));
        // At least 1, so content that fits does not divide by zero. The clamp below holds the bar
        // inside the view when insets allow an offset below 0 or past the range.
        double range = std::max(1.0, contentSize_.height - b.height());
        double y = b.y() + (b.height() - length) * std::clamp(b.y() / range, 0.0, 1.0);
        verticalIndicator_->setFrame({b.maxX() - kScrollIndicatorThickness - 3, y, kScrollIndicatorThickness, length});
    }
    if (horizontalIndicator_ && contentSize_.width > 0) {
        double length = std::max(36.0, b.width() * std::min(1.0, b.width() / contentSize_.width));
        double range = std::max(1.0, contentSize_.width - b.width());
        double x = b.x() + (b.width() - length) * std::clamp(b.x() / range, 0.0, 1.0);
        horizontalIndicator_->setFrame({x, b.maxY() - kScrollIndicatorThickness - 3, length, kScrollIndicatorThickness});
    }
}

double ScrollView::keyboardOverlap() const {
    Rect keyboard = Screen::main().keyboardFrame();
    auto w = window();
    if (!w || keyboard.size == Size{0, 0}) return 0;
    auto responder = w->firstResponder();
    // A first responder need not be a view, so its class is checked before the cast.
    auto* view = responder && responder->isKindOfClass(View::kClassName) ? static_cast<View*>(responder.get()) : nullptr;
    if (!view || !view->isDescendantOf(this)) return 0;
    // The window's origin is added to bring the frame into the keyboard frame's coordinates. A
    // bottom edge at 800 over a keyboard starting at 500 gives 300; a view ending above the
    // keyboard gives 0.
    Rect mine = frameInWindow().offsetBy(w->frame().x(), w->frame().y());
    return std::max(0.0, mine.maxY() - keyboard.minY());
}

void ScrollView::layoutSubviews() {
    View::layoutSubviews();
    keyboardInset_ = keyboardOverlap();
    placeIndicators();
}

void ScrollView::describe(Dictionary& out) const {
    View::describe(out);
    Dictionary s;
    s.set("contentOffset", Value(Array{Value(TreeDump::round(contentOffset().x)), Value(TreeDump::round(contentOffset().y))}));
    s.set("contentSize", Value(Array{Value(TreeDump::round(contentSize_.width)), Value(TreeDump::round(contentSize_.height))}));
    // This is the adjusted inset, keyboard included, in the order top, left, bottom, right.
    EdgeInsets e = adjustedContentInset();
    s.set("contentInset", Value(Array{Value(TreeDump::round(e.top)), Value(TreeDump::round(e.left)),
                                      Value(TreeDump::round(e.bottom)), Value(TreeDump::round(e.right))}));
    if (!scrollEnabled_) s.set("scrollEnabled", Value(false));
    out.set("scroll", Value(std::move(s)));
}

}  // namespace platform::ui
