#pragma once
// A scroll view: a window onto content larger than itself. The content offset is the bounds
// origin (observable under "contentOffset"); a pan moves it within the content size plus the
// insets. While the user drags or an animated scroll runs, the two indicators are subviews of
// the scroll view ("ScrollIndicator" image views); otherwise they are not there.
//
// When a first responder inside the scroll view is covered by the on-screen keyboard, the
// bottom of the adjusted inset grows by the part of the scroll view the keyboard covers.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ScrollView;
class ImageView;

class ScrollViewDelegate {
public:
    static constexpr const char* kInterfaceName = "ScrollViewDelegate";
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView& scrollView) {}
    virtual void scrollViewWillBeginDragging(ScrollView& scrollView) {}
    virtual void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView& scrollView) {}
};

class ScrollView : public View {
public:
    TONARIC_UI_CLASS("ScrollView", View)
    ScrollView() = default;
    explicit ScrollView(Rect frame) : View(frame) {}

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset, bool animated = false);
    Size contentSize() const { return contentSize_; }
    void setContentSize(Size size);
    EdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(EdgeInsets inset);
    // The inset scrolling honours: the content inset plus the keyboard's share.
    EdgeInsets adjustedContentInset() const;
    // The offsets the content can be scrolled to (the smallest and largest).
    Point minimumContentOffset() const;
    Point maximumContentOffset() const;

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool delays) { delaysContentTouches_ = delays; }
    bool showsVerticalScrollIndicator() const { return showsVertical_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVertical_ = shows; setNeedsDisplay(); }
    bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontal_ = shows; setNeedsDisplay(); }
    // The colour of the two indicators; empty for the default translucent black.
    std::optional<Color> scrollIndicatorColor() const { return indicatorColor_; }
    void setScrollIndicatorColor(std::optional<Color> color);
    bool isDragging() const { return dragging_; }

    std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return delegate_.lock(); }
    void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();

    // Shows the indicators briefly (they leave on the next run-loop turn).
    void flashScrollIndicators();
    // Scrolls the least distance that shows the rectangle (content coordinates).
    void scrollRectToVisible(Rect rect, bool animated);

    std::any valueForKey(std::string_view key) const override;
    void didMoveToWindow() override;
    void layoutSubviews() override;
    void describe(Dictionary& out) const override;

protected:
    void boundsOriginDidChange(Point oldOrigin) override;
    // The user began or ended a drag (subclasses hide what a scroll hides).
    virtual void willBeginDragging() {}

private:
    void handlePan(PanGestureRecognizer& pan);
    void showIndicators();
    void hideIndicators();
    void placeIndicators();
    Point clampedOffset(Point p) const;
    double keyboardOverlap() const;

    Size contentSize_;
    EdgeInsets contentInset_;
    double keyboardInset_ = 0;
    bool scrollEnabled_ = true;
    bool delaysContentTouches_ = true;
    bool showsVertical_ = true, showsHorizontal_ = true;
    bool dragging_ = false;
    Point dragStartOffset_;
    std::weak_ptr<ScrollViewDelegate> delegate_;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<ImageView> verticalIndicator_, horizontalIndicator_;
    bool indicatorsShown_ = false;
    std::optional<Color> indicatorColor_;
};

}  // namespace platform::ui
