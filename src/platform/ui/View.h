#pragma once
// A rectangle of the retained view tree: geometry (frame, bounds with their origin, centre,
// transform), the hierarchy, visual properties, layout (constraints, autoresizing,
// `layoutSubviews`), accessibility, gestures and hit testing.
//
// Views are always owned by shared_ptr (make them with std::make_shared or View::make); a
// superview owns its subviews, a subview knows its superview weakly. The kit draws nothing:
// what a view shows is read from it by the tree dump.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/LayoutAttribute.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

struct Appearance;
class GestureRecognizer;
class LayoutConstraint;
class ViewController;
class Window;

enum class ContentMode {
    ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Redraw = 3, Center = 4, Top = 5, Bottom = 6,
    Left = 7, Right = 8, TopLeft = 9, TopRight = 10, BottomLeft = 11, BottomRight = 12,
};

enum class UserInterfaceStyle { Unspecified = 0, Light = 1, Dark = 2 };

enum AutoresizingMask : unsigned {
    kAutoresizingNone = 0,
    kFlexibleLeftMargin = 1,
    kFlexibleWidth = 2,
    kFlexibleRightMargin = 4,
    kFlexibleTopMargin = 8,
    kFlexibleHeight = 16,
    kFlexibleBottomMargin = 32,
};

// The controller whose view a view is, as the view sees it: the view reaches the controller
// only through this (ViewController implements it), so the view layer knows no controllers.
class ViewOwner {
public:
    virtual ~ViewOwner() = default;
    virtual Responder* ownerResponder() = 0;
    virtual const char* ownerClassName() const = 0;
    virtual void ownedViewWillLayoutSubviews() = 0;
    virtual void ownedViewDidLayoutSubviews() = 0;
    // The bar insets (window coordinates) of the containers above the owner, largest first.
    virtual EdgeInsets containerBarInsetsInWindow() const = 0;
    virtual EdgeInsets ownerAdditionalSafeAreaInsets() const = 0;
};

// What a view tree needs from the program around it, installed by the layers above (the
// application schedules layout passes, the screen gives the system's style).
struct ViewEnvironment {
    std::function<void()> scheduleLayoutPass;
    std::function<UserInterfaceStyle()> systemInterfaceStyle;
    // Called once per change of what a tree in a window draws (coalesce there).
    std::function<void()> drawingChanged;
};

// Where an animation block or a transition asks the renderers to move a view's change: the
// duration and the timing curve ("easeInOut", "easeOut", "linear", "spring").
struct MotionTiming {
    double duration = 0;
    double delay = 0;
    std::string curve = "easeInOut";
};

// A view's change the renderers are still to move: its timing, and for a view entering, the
// offset and opacity it comes from. (Outside View: a class nested in one whose members have
// default initializers cannot be default-constructed inside std::optional until the enclosing
// class is complete, which clang refuses.)
struct PendingViewMotion {
    MotionTiming timing;
    std::optional<Point> enterOffset;
    double enterAlpha = 1;
};

class View : public Responder {
public:
    TONARIC_UI_CLASS("View", Responder)

    View();
    explicit View(Rect frame);
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <class T = View, class... Args>
    static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
    std::shared_ptr<View> sharedView() { return std::static_pointer_cast<View>(shared_from_this()); }

    // --- geometry -------------------------------------------------------------------------
    // The frame in the superview's coordinates; with a transform, the box around the
    // transformed bounds.
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& bounds);
    // The bounds origin alone: scrolling moves it.
    void setBoundsOrigin(Point origin);
    Point center() const { return center_; }
    void setCenter(Point center);
    const AffineTransform& transform() const { return transform_; }
    void setTransform(const AffineTransform& transform);

    // Points and rectangles between views of one window (null: the window's coordinates).
    Point convertPoint(Point p, const View* to) const;
    Point convertPointFrom(Point p, const View* from) const;
    Rect convertRect(const Rect& r, const View* to) const;
    Rect convertRectFrom(const Rect& r, const View* from) const;
    // The frame in its window's coordinates.
    Rect frameInWindow() const { return convertRect(bounds_, nullptr); }

    // --- hierarchy ------------------------------------------------------------------------
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    View* superviewPointer() const { return superview_.lock().get(); }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adding a view that has a superview moves it; adding it to itself or a descendant is
    // refused (logged).
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    bool isDescendantOf(const View* view) const;
    // The window the view is in (a window's window is itself).
    virtual std::shared_ptr<Window> window() const { return window_.lock(); }
    // The topmost ancestor (the window, for a view in one).
    const View* rootView() const;
    // The window the view is in, as a view.
    std::shared_ptr<View> windowView() const;
    std::shared_ptr<View> viewWithTag(int tag);

    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // --- look -----------------------------------------------------------------------------
    int tag() const { return tag_; }
    void setTag(int tag);
    const std::optional<Color>& backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::optional<Color> color);
    // The tint: the view's own, else its superview's, else the system blue.
    Color tintColor() const;
    const std::optional<Color>& ownTintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    // The appearance default: taken only while the view has no tint set on itself.
    void setTintColorFromAppearance(const Color& color);
    virtual void tintColorDidChange() {}
    // Takes the appearance defaults that concern this class (on entering a window); the
    // subclass leaves alone what was set on the instance.
    virtual void applyAppearance(const Appearance& appearance) {}
    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden);
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled);
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);
    UserInterfaceStyle overrideUserInterfaceStyle() const { return overrideStyle_; }
    void setOverrideUserInterfaceStyle(UserInterfaceStyle style);
    // The first override up the tree, else the window's screen style, else light.
    UserInterfaceStyle effectiveUserInterfaceStyle() const;
    // The layer to change: taking it marks the view as changed in what it draws.
    Layer& layer() {
        setNeedsDisplay();
        return layer_;
    }
    const Layer& layer() const { return layer_; }
    // Visible in its window: not hidden, not transparent, up to the window.
    bool isVisibleInWindow() const;

    // --- layout ---------------------------------------------------------------------------
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays this view and then its subtree out where it is marked as needing layout.
    void layoutIfNeeded();
    // Positions the subviews; the base applies the constraints of the subviews.
    virtual void layoutSubviews();
    virtual Size sizeThatFits(Size size) const;
    void sizeToFit();
    static constexpr double kNoIntrinsicMetric = -1;
    virtual Size intrinsicContentSize() const { return {kNoIntrinsicMetric, kNoIntrinsicMetric}; }
    // The intrinsic size once constraints have fixed the view's width (a wrapping label's
    // height depends on it); by default the intrinsic content size.
    virtual Size intrinsicContentSizeForWidth(double width) const {
        (void)width;
        return intrinsicContentSize();
    }
    // Tells the layout that the intrinsic size changed (the superview lays out again).
    void invalidateIntrinsicContentSize();
    // How strongly the view keeps to its intrinsic size along an axis, against constraints of
    // lower priority: hugging keeps it from growing (default 250), compression resistance from
    // shrinking (default 750). Between two siblings joined edge to edge, the one that hugs less
    // takes the room left over and the one that resists less gives up the room missing.
    float contentHuggingPriority(LayoutAxis axis) const { return hugging_[static_cast<int>(axis)]; }
    void setContentHuggingPriority(float priority, LayoutAxis axis);
    float contentCompressionResistancePriority(LayoutAxis axis) const { return resistance_[static_cast<int>(axis)]; }
    void setContentCompressionResistancePriority(float priority, LayoutAxis axis);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool v) { autoresizesSubviews_ = v; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool v) { translatesMask_ = v; }
    // Active constraints that place this view (it is their first item).
    std::vector<std::shared_ptr<LayoutConstraint>> constraints() const;
    // Every active constraint that names this view, as first or second item.
    std::vector<std::shared_ptr<LayoutConstraint>> constraintsReferencingView() const;
    // Where this view's content is clear of the window's bars and rounded corners.
    EdgeInsets safeAreaInsets() const;
    virtual void safeAreaInsetsDidChange() {}
    EdgeInsets layoutMargins() const { return layoutMargins_; }
    void setLayoutMargins(EdgeInsets margins) { layoutMargins_ = margins; }

    // Anchors for constraints (LayoutConstraint.h).
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::Left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::Right); }
    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::Leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::Trailing); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::Top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::Bottom); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::Width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::Height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::CenterX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::CenterY); }
    LayoutAnchor anchor(LayoutAttribute attribute, LayoutGuideKind guide = LayoutGuideKind::None);
    // The safe area and the layout margins as anchor sources.
    LayoutAnchor safeAreaAnchor(LayoutAttribute attribute) { return anchor(attribute, LayoutGuideKind::SafeArea); }
    LayoutAnchor marginsAnchor(LayoutAttribute attribute) { return anchor(attribute, LayoutGuideKind::Margins); }
    // The rectangle a guide stands for, in this view's coordinates.
    Rect guideRect(LayoutGuideKind guide) const;

    // --- accessibility --------------------------------------------------------------------
    AccessibilityValues& accessibility() { return accessibility_; }
    const AccessibilityValues& accessibility() const { return accessibility_; }
    bool isAccessibilityElement() const;
    void setIsAccessibilityElement(bool v) {
        accessibility_.isElement = v;
        accessibility_.isElementSet = true;
    }
    // What the view reads out: its own values, else what the view shows (a label's text).
    virtual std::string accessibilityLabel() const { return accessibility_.label; }
    void setAccessibilityLabel(std::string label) {
        accessibility_.label = std::move(label);
        setNeedsDisplay();
    }
    void setAccessibilityHint(std::string hint) { accessibility_.hint = std::move(hint); }
    virtual std::string accessibilityValue() const { return accessibility_.value; }
    void setAccessibilityValue(std::string value) {
        accessibility_.value = std::move(value);
        setNeedsDisplay();
    }
    const std::string& accessibilityIdentifier() const { return accessibility_.identifier; }
    void setAccessibilityIdentifier(std::string id) {
        accessibility_.identifier = std::move(id);
        setNeedsDisplay();
    }
    virtual std::uint64_t accessibilityTraits() const { return accessibility_.traits; }
    void setAccessibilityTraits(std::uint64_t traits) {
        accessibility_.traits = traits;
        accessibility_.traitsSet = true;
    }

    // --- gestures and touches -------------------------------------------------------------
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // The deepest visible, interactive view under a point (this view's coordinates).
    virtual std::shared_ptr<View> hitTest(Point p);
    virtual bool pointInside(Point p) const;
    // Whether touches that begin in this view stay out of the gesture recognizers of the
    // views above it (a drag handle inside a scroll view).
    virtual bool keepsTouchesFromAncestorGestures() const { return false; }

    // --- responder ------------------------------------------------------------------------
    Responder* nextResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isFirstResponder() const override;
    // The controller whose view this is, if any.
    ViewController* owningViewController() const;
    ViewOwner* owner() const { return owningController_; }

    // --- introspection --------------------------------------------------------------------
    // A stable id for the tree dump and the driver ("v12"), given on first use.
    const std::string& dumpId() const;
    // Adds the view's own properties to its dump entry; subclasses add theirs after the base.
    virtual void describe(Dictionary& out) const;
    // The subviews the dump lists (the kit's private parts stay, they are real views).
    virtual std::vector<std::shared_ptr<View>> dumpedSubviews() const { return subviews_; }
    // The number behind `dumpId`.
    std::uint64_t dumpNumber() const;

    // --- change tracking ------------------------------------------------------------------
    // What the view draws changed: marks the view and tells its window (every setter of a
    // drawn property calls it). A renderer takes the marks of the views it sends.
    void setNeedsDisplay();
    // The subtree's views all changed (an inherited value such as the tint or the style).
    void setSubtreeNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Returns the mark and clears it (the browser renderer, when it sends the view).
    bool takeNeedsDisplay() const {
        bool was = needsDisplay_;
        needsDisplay_ = false;
        return was;
    }
    // The hooks of the layers above (see ViewEnvironment); each replaces the one before.
    static ViewEnvironment& environment();

    // --- motion (what the renderers play; the kit itself finishes animations at once) ----
    // The timing the changes made now take (inside an animation block), else none.
    static const std::optional<MotionTiming>& currentMotion();
    static void setCurrentMotion(std::optional<MotionTiming> timing);
    // The view comes in from `offset` (points, its own coordinates) and `fromAlpha`.
    void recordEntrance(Point offset, double fromAlpha, MotionTiming timing);
    // The view leaves (a screen pushed away, a dismissed sheet): it moves by `offset` and to
    // `toAlpha` as it goes. Kept until a renderer takes the list.
    static void recordExit(const View& view, Point offset, double toAlpha, MotionTiming timing);
    static std::vector<Value> takeExits();
    // The last animated change of the view, for its next frame ("motion" in the dump).
    Value pendingMotionValue() const;
    void clearPendingMotion() const { motion_.reset(); }
    const char* owningControllerClassName() const;

protected:
    // What the root of a tree (a window) answers for the views in it; a plain root has none.
    virtual std::shared_ptr<Responder> rootFirstResponder() const { return nullptr; }
    virtual bool rootMakeFirstResponder(Responder*) { return false; }
    virtual void rootClearFirstResponder(Responder*) {}
    virtual EdgeInsets rootSafeAreaInsets() const { return {}; }
    // A view of the tree changed what it draws (the window counts and tells the environment).
    virtual void rootDrawingChanged() {}
    // Whether the view is the root of a tree on screen (a window).
    virtual bool isDrawingRoot() const { return false; }
    // Called after the bounds size changed (autoresizing of the subviews has run).
    virtual void boundsSizeDidChange(Size oldSize) {}
    virtual void boundsOriginDidChange(Point oldOrigin) {}

private:
    friend class ViewController;
    friend class LayoutConstraint;
    friend class Window;
    void setWindowRecursively(const std::shared_ptr<Window>& window);
    // Before the view leaves its window: a first responder in its subtree resigns.
    void resignFirstResponderLeavingWindow();
    void willMoveToWindowRecursive(Window* newWindow);
    void didMoveToWindowRecursive();
    void notifyTintChangedRecursively();
    void applyAutoresizing(Size oldSize);
    void boundsChanged(const Rect& old);
    void detachFromSuperview();

    std::weak_ptr<View> superview_;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<Window> window_;
    ViewOwner* owningController_ = nullptr;

    Point center_;
    Rect bounds_;
    AffineTransform transform_;

    int tag_ = 0;
    std::optional<Color> backgroundColor_;
    std::optional<Color> tintColor_;
    bool tintFromAppearance_ = false;
    double alpha_ = 1;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
    bool clipsToBounds_ = false;
    bool opaque_ = true;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    UserInterfaceStyle overrideStyle_ = UserInterfaceStyle::Unspecified;
    Layer layer_;

    bool needsLayout_ = true;
    // How many layouts in a row the view marked itself again from its own layoutSubviews.
    std::uint8_t selfMarkedLayouts_ = 0;
    unsigned autoresizingMask_ = kAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool translatesMask_ = true;
    EdgeInsets layoutMargins_{8, 8, 8, 8};
    // Active constraints naming this view; the views own their constraints.
    std::vector<std::shared_ptr<LayoutConstraint>> constraintRefs_;
    bool underDeterminedLogged_ = false;
    float hugging_[2] = {kLayoutPriorityDefaultLow, kLayoutPriorityDefaultLow};
    float resistance_[2] = {kLayoutPriorityDefaultHigh, kLayoutPriorityDefaultHigh};

    AccessibilityValues accessibility_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    mutable std::string dumpId_;
    mutable std::uint64_t dumpNumber_ = 0;
    mutable bool needsDisplay_ = true;
    using Motion = PendingViewMotion;
    mutable std::optional<Motion> motion_;
    void noteMotion();

    friend class LayoutSolver;
    friend struct AppearanceAccess;
};

using ViewPtr = std::shared_ptr<View>;

}  // namespace platform::ui
