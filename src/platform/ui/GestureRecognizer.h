#pragma once
// Gesture recognizers: each watches the touches that begin on its view (or a subview) and
// moves through the platform's states. Discrete gestures (tap, swipe) go from possible to
// ended; continuous ones (long press, pan) through began, changed and ended.
//
// Arbitration: a recognizer that recognizes while another on the same touches already has,
// fails, unless a delegate of either allows both at once. A recognizer that must wait for
// another to fail (`requireToFail`) holds its recognition until the other fails, and fails
// when the other recognizes. Its delegate may refuse a beginning (`shouldBegin`) or a touch.
// A single-finger, single-tap recognizer on a view above an enabled control does not take
// taps that land on the control, so a button inside a tappable area still works.
//
// Threads: main thread only.

#include <functional>
#include <optional>
#include <memory>
#include <vector>

#include "platform/foundation/Timer.h"
#include "platform/ui/KitObject.h"
#include "platform/ui/Touch.h"

namespace platform::ui {

class View;
class GestureRecognizer;

enum class GestureState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };
const char* gestureStateName(GestureState state);

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer& recognizer,
                                                                GestureRecognizer& other) {
        return false;
    }
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer& recognizer, const Touch& touch) { return true; }
};

class GestureRecognizer : public KitObject {
public:
    TONARIC_UI_CLASS("GestureRecognizer", KitObject)
    using Action = std::function<void(GestureRecognizer&)>;

    explicit GestureRecognizer(Action action = {});
    ~GestureRecognizer() override;

    void addTarget(Action action) { actions_.push_back(std::move(action)); }
    void removeAllTargets() { actions_.clear(); }

    GestureState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    // Disabling a recognizer in the middle of its gesture cancels it.
    void setEnabled(bool enabled);
    std::shared_ptr<View> view() const { return view_.lock(); }
    void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void requireToFail(const std::shared_ptr<GestureRecognizer>& other) { mustFail_.push_back(other); }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool v) { cancelsTouchesInView_ = v; }

    // The centroid of the touches in a view's coordinates (window coordinates for null).
    Point locationInView(const View* view) const;
    std::size_t numberOfTouches() const { return touches_.size(); }
    const TouchSet& touches() const { return touches_; }

    // --- for subclasses -------------------------------------------------------------------
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
    // Back to the possible state after a gesture; subclasses clear their own state too.
    virtual void reset();
    // Asks to move to a state; the kit applies arbitration and calls the targets.
    void setState(GestureState state);
    // Whether this recognizer is a one-tap, one-finger tap (see arbitration above).
    virtual bool isSingleTap() const { return false; }

    // --- used by the window's touch delivery ----------------------------------------------
    void attachToView(const std::shared_ptr<View>& view);
    bool isFinished() const {
        return state_ == GestureState::Ended || state_ == GestureState::Cancelled || state_ == GestureState::Failed;
    }
    bool hasRecognized() const {
        return state_ == GestureState::Began || state_ == GestureState::Changed || state_ == GestureState::Ended;
    }
    bool isWaiting() const { return pendingState_.has_value(); }
    // Tells recognizers waiting for this one that it failed or recognized.
    void resolveDependents();
    void addTrackedTouches(const TouchSet& touches);
    void removeTrackedTouches(const TouchSet& touches);
    // Recognizers on the same touches, for arbitration (set by the window).
    void setPeers(std::vector<std::weak_ptr<GestureRecognizer>> peers) { peers_ = std::move(peers); }
    // Resets when finished and no longer touched.
    void resetIfIdle();

protected:
    // A timer on the main run loop that is invalidated on reset.
    void startTimer(double seconds, std::function<void()> fire);
    void stopTimer();

private:
    bool allowsSimultaneous(GestureRecognizer& other);
    bool blockedByRequiredFailures() const;
    void applyState(GestureState state);
    void fireActions();

    std::vector<Action> actions_;
    GestureState state_ = GestureState::Possible;
    std::optional<GestureState> pendingState_;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    std::weak_ptr<View> view_;
    std::weak_ptr<GestureRecognizerDelegate> delegate_;
    std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;
    std::vector<std::weak_ptr<GestureRecognizer>> peers_;
    TouchSet touches_;
    std::shared_ptr<Timer> timer_;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    TONARIC_UI_CLASS("TapGestureRecognizer", GestureRecognizer)
    using GestureRecognizer::GestureRecognizer;

    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }
    bool isSingleTap() const override { return tapsRequired_ == 1 && touchesRequired_ == 1; }

    // How long a tap may wait for the next one, and how far a finger may move.
    static constexpr double kMaximumTapInterval = 0.35;
    static constexpr double kAllowableMovement = 10;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    int tapsRequired_ = 1, touchesRequired_ = 1;
    int tapsSeen_ = 0;
    int maxFingers_ = 0;
    Point start_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    TONARIC_UI_CLASS("LongPressGestureRecognizer", GestureRecognizer)
    using GestureRecognizer::GestureRecognizer;

    double minimumPressDuration() const { return minimumDuration_; }
    void setMinimumPressDuration(double seconds) { minimumDuration_ = seconds; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double points) { allowableMovement_ = points; }

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    double minimumDuration_ = 0.5;
    double allowableMovement_ = 10;
    Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    TONARIC_UI_CLASS("PanGestureRecognizer", GestureRecognizer)
    using GestureRecognizer::GestureRecognizer;

    static constexpr double kHysteresis = 10;  // points a finger moves before a pan begins

    // Movement since the pan began, in a view's coordinate space (window for null).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    // Points per second over the last movement (virtual clock time).
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    Point startWindow_;
    Point lastWindow_;
    Point previousWindow_;
    Clock::TimePoint lastTime_{}, previousTime_{};
};

enum SwipeDirection : unsigned { kSwipeRight = 1, kSwipeLeft = 2, kSwipeUp = 4, kSwipeDown = 8 };

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    TONARIC_UI_CLASS("SwipeGestureRecognizer", GestureRecognizer)
    using GestureRecognizer::GestureRecognizer;

    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    static constexpr double kMinimumDistance = 50;

    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void reset() override;

private:
    unsigned direction_ = kSwipeRight;
    int touchesRequired_ = 1;
    Point start_;
};

}  // namespace platform::ui
