/*
 * Drives touch gestures through their states and settles which of several competing recognizers
 * wins. Subclasses follow the tracked touches and ask for a new state through setState, which
 * checks required failures, the delegate and the peers before applyState stores the state, runs
 * the actions and wakes recognizers waiting for this one. A request that must wait is kept in
 * pendingState_ while the state stays possible. The handlers read the tracked touches, so a touch
 * must be added before touchesBegan and removed only after touchesEnded. Once a gesture is
 * finished and no touch is left, resetIfIdle makes the recognizer ready again.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace platform::ui {

const char* gestureStateName(GestureState state) {
    switch (state) {
        case GestureState::Possible: return "possible";
        case GestureState::Began: return "began";
        case GestureState::Changed: return "changed";
        case GestureState::Ended: return "ended";
        case GestureState::Cancelled: return "cancelled";
        case GestureState::Failed: return "failed";
    }
    return "possible";
}

GestureRecognizer::GestureRecognizer(Action action) {
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() { stopTimer(); }

void GestureRecognizer::attachToView(const std::shared_ptr<View>& view) { view_ = view; }

// Turning a recognizer off in mid-gesture reports Cancelled to the targets; one that is still
// undecided fails silently. Neither state counts as recognizing, so setState applies them although
// enabled_ is already false.
void GestureRecognizer::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    if (!enabled) {
        if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
        else if (state_ == GestureState::Possible && !touches_.empty()) setState(GestureState::Failed);
    }
}

Point GestureRecognizer::locationInView(const View* view) const {
    // Without touches there is no centroid, and the division below would be by zero, so the answer
    // is the origin.
    if (touches_.empty()) return {};
    Point sum;
    for (auto& t : touches_) {
        Point p = t->locationIn(view);
        sum.x += p.x, sum.y += p.y;
    }
    return {sum.x / touches_.size(), sum.y / touches_.size()};
}

void GestureRecognizer::touchesBegan(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesMoved(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesEnded(const TouchSet&, const Event&) {}
void GestureRecognizer::touchesCancelled(const TouchSet&, const Event&) {
    // A gesture that already reported a beginning ends as Cancelled, so its targets hear of it; an
    // undecided one just fails. A finished recognizer keeps its state.
    if (state_ == GestureState::Began || state_ == GestureState::Changed) setState(GestureState::Cancelled);
    else if (state_ == GestureState::Possible) setState(GestureState::Failed);
}

void GestureRecognizer::reset() {}

void GestureRecognizer::addTrackedTouches(const TouchSet& touches) {
    for (auto& t : touches)
        if (std::find(touches_.begin(), touches_.end(), t) == touches_.end()) touches_.push_back(t);
}

void GestureRecognizer::removeTrackedTouches(const TouchSet& touches) {
    touches_.erase(std::remove_if(touches_.begin(), touches_.end(),
                                  [&](const TouchPtr& t) { return std::find(touches.begin(), touches.end(), t) != touches.end(); }),
                   touches_.end());
}

void GestureRecognizer::resetIfIdle() {
    // A pending recognition blocks the reset even after the fingers have lifted, or a tap waiting
    // for another recognizer to fail would be forgotten. The state is then set directly, because
    // going through setState would call the targets.
    if (!isFinished() || !touches_.empty() || pendingState_) return;
    stopTimer();
    reset();
    state_ = GestureState::Possible;
}

bool GestureRecognizer::allowsSimultaneous(GestureRecognizer& other) {
    if (auto d = delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneously(*this, other)) return true;
    if (auto d = other.delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneously(other, *this)) return true;
    return false;
}

// Only a required recognizer that is alive, enabled, attached to a view and still undecided holds
// this one back.
bool GestureRecognizer::blockedByRequiredFailures() const {
    for (auto& w : mustFail_)
        if (auto other = w.lock(); other && other->state_ == GestureState::Possible && other->isEnabled() &&
                                   other->view())
            return true;
    return false;
}

void GestureRecognizer::setState(GestureState state) {
    // Only the step out of Possible into Began or Ended is arbitrated. Changed, Cancelled, Failed
    // and the end of a running gesture go straight to applyState.
    bool recognizing = state_ == GestureState::Possible && (state == GestureState::Began || state == GestureState::Ended);
    if (recognizing) {
        if (!enabled_) return;
        for (auto& w : mustFail_)
            if (auto other = w.lock(); other && other->hasRecognized()) {
                applyState(GestureState::Failed);
                return;
            }
        // The request is parked, not refused. With a single tap that requires a double tap to
        // fail, the first lift parks Ended here; when the double tap's 0.35 second wait runs out,
        // resolveDependents calls setState(Ended) again and every check runs anew.
        if (blockedByRequiredFailures()) {
            pendingState_ = state;
            return;
        }
        if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(*this)) {
            applyState(GestureState::Failed);
            return;
        }
        // The first to recognize wins: a peer that already has makes this one fail, unless either
        // delegate allows both.
        for (auto& w : peers_) {
            auto other = w.lock();
            if (!other || other.get() == this) continue;
            if (other->hasRecognized() && !allowsSimultaneous(*other)) {
                applyState(GestureState::Failed);
                return;
            }
        }
        applyState(state);
        // The recognizers this one wins over give up.
        for (auto& w : peers_) {
            auto other = w.lock();
            if (!other || other.get() == this || other->state_ != GestureState::Possible) continue;
            if (other->allowsSimultaneous(*this)) continue;
            bool waitsForMe = false;
            // A recognizer that requires this one to fail is left alone here: resolveDependents
            // has already failed it if it had a parked request, and otherwise the mustFail_ check
            // in setState stops it when it tries to recognize.
            for (auto& m : other->mustFail_)
                if (m.lock().get() == this) waitsForMe = true;
            if (!waitsForMe) other->applyState(GestureState::Failed);
        }
        return;
    }
    applyState(state);
}

void GestureRecognizer::applyState(GestureState state) {
    // Any applied state replaces a parked request, so a recognizer that fails while waiting cannot
    // recognize later.
    pendingState_.reset();
    state_ = state;
    // Targets are not called for a failure, but they are for Cancelled. Dependents are resolved on
    // failure or recognition, not on cancellation.
    if (state == GestureState::Failed) {
        stopTimer();
    } else {
        fireActions();
    }
    if (state == GestureState::Failed || hasRecognized()) resolveDependents();
}

void GestureRecognizer::fireActions() {
    // The strong reference keeps the recognizer alive if a target drops the last outside one, and
    // the loop runs over a copy so a target may add or remove targets. The recognizer must be
    // owned by a shared_ptr for this to work.
    auto self = std::static_pointer_cast<GestureRecognizer>(shared_from_this());
    for (auto& a : std::vector<Action>(actions_))
        if (a) a(*this);
}

void GestureRecognizer::resolveDependents() {
    // Every recognizer that waits for this one: look through the view tree's recognizers
    // known as peers of this one.
    for (auto& w : peers_) {
        auto other = w.lock();
        if (!other || other.get() == this || !other->pendingState_) continue;
        bool waits = false;
        for (auto& m : other->mustFail_)
            if (m.lock().get() == this) waits = true;
        if (!waits) continue;
        GestureState wanted = *other->pendingState_;
        // Cleared before the decision so that setState starts from a clean request; it is put back
        // below if another required recognizer is still undecided.
        other->pendingState_.reset();
        if (hasRecognized()) {
            other->applyState(GestureState::Failed);
        } else if (!other->blockedByRequiredFailures()) {
            other->setState(wanted);
        } else {
            other->pendingState_ = wanted;
        }
        // The waiting recognizer's touches may be long gone, in which case no later touch would
        // trigger the reset that its parked request held up.
        other->resetIfIdle();
    }
}

void GestureRecognizer::startTimer(double seconds, std::function<void()> fire) {
    stopTimer();
    // The callbacks capture a bare this, so the weak reference is checked first and a timer that
    // outlives its recognizer does nothing.
    std::weak_ptr<platform::Observable> weak = shared_from_this();
    timer_ = Timer::scheduled(platform::seconds(seconds), false, [weak, fire = std::move(fire)](Timer&) {
        if (weak.lock()) fire();
    });
}

void GestureRecognizer::stopTimer() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
}

// --- tap --------------------------------------------------------------------------------

namespace {
double distanceBetween(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

void TapGestureRecognizer::touchesBegan(const TouchSet& touches, const Event& event) {
    // A new finger arrived in time, so the wait for the next tap ends. The start point is fixed
    // during the first tap, which makes later taps of a series count as movement if they land too
    // far from it.
    stopTimer();
    if (tapsSeen_ == 0) start_ = locationInView(nullptr);
    maxFingers_ = std::max<int>(maxFingers_, static_cast<int>(numberOfTouches()));
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    for (auto& t : touches)
        if (distanceBetween(t->windowLocation, start_) > kAllowableMovement) {
            setState(GestureState::Failed);
            return;
        }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, const Event&) {
    // The lifted touches are still tracked here. With two fingers down and one lifting, 2 > 1
    // returns; when the second lifts, 1 > 1 is false and the tap is judged by maxFingers_, which
    // is still 2.
    if (numberOfTouches() > touches.size()) return;  // other fingers still down
    if (maxFingers_ != touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    maxFingers_ = 0;
    ++tapsSeen_;
    if (tapsSeen_ >= tapsRequired_) {
        setState(GestureState::Ended);
        return;
    }
    // No finger is down when this fires, so no touch event would follow to reset the recognizer;
    // the callback does it itself.
    startTimer(kMaximumTapInterval, [this] { setState(GestureState::Failed); resetIfIdle(); });
}

void TapGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    setState(GestureState::Failed);
}

void TapGestureRecognizer::reset() {
    tapsSeen_ = 0;
    maxFingers_ = 0;
}

// --- long press -------------------------------------------------------------------------

void LongPressGestureRecognizer::touchesBegan(const TouchSet&, const Event&) {
    start_ = locationInView(nullptr);
    // Each further finger restarts the wait and moves the start point to the new centroid.
    startTimer(minimumDuration_, [this] {
        if (state() == GestureState::Possible) setState(GestureState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet& touches, const Event&) {
    if (state() == GestureState::Possible) {
        if (distanceBetween(locationInView(nullptr), start_) > allowableMovement_) setState(GestureState::Failed);
    } else if (hasRecognized()) {
        setState(GestureState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    // Lifting any finger ends the press. If Began was only parked, the state is still Possible,
    // and failing discards the request and stops the timer.
    if (hasRecognized()) setState(GestureState::Ended);
    else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void LongPressGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
}

void LongPressGestureRecognizer::reset() {}

// --- pan --------------------------------------------------------------------------------

Point PanGestureRecognizer::translationInView(const View* view) const {
    // Positions are kept in window coordinates and converted on each call, so the answer follows
    // the view's present geometry.
    Point a = startWindow_, b = lastWindow_;
    if (view) {
        a = view->convertPointFrom(a, nullptr);
        b = view->convertPointFrom(b, nullptr);
    }
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::setTranslation(Point translation, const View* view) {
    Point last = view ? view->convertPointFrom(lastWindow_, nullptr) : lastWindow_;
    // Moves the start instead of storing an offset: with the last point at (120, 80) and a
    // translation of (20, 0), the start becomes (100, 80). The last point is untouched, so the
    // velocity does not change.
    Point start{last.x - translation.x, last.y - translation.y};
    startWindow_ = view ? view->convertPoint(start, nullptr) : start;
}

Point PanGestureRecognizer::velocityInView(const View* view) const {
    double dt = std::chrono::duration<double>(lastTime_ - previousTime_).count();
    // Two samples with the same time, as right after touchesBegan, give zero instead of a division
    // by zero. Otherwise 10 points in 0.02 seconds give 500 points per second.
    if (dt <= 0) return {};
    Point a = previousWindow_, b = lastWindow_;
    if (view) {
        a = view->convertPointFrom(a, nullptr);
        b = view->convertPointFrom(b, nullptr);
    }
    return {(b.x - a.x) / dt, (b.y - a.y) / dt};
}

void PanGestureRecognizer::touchesBegan(const TouchSet&, const Event& event) {
    // Another finger shifts the centroid, so all points restart from the new one and the
    // translation returns to zero instead of jumping.
    startWindow_ = lastWindow_ = previousWindow_ = locationInView(nullptr);
    lastTime_ = previousTime_ = event.timestamp;
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, const Event& event) {
    previousWindow_ = lastWindow_;
    previousTime_ = lastTime_;
    lastWindow_ = locationInView(nullptr);
    lastTime_ = event.timestamp;
    if (state() == GestureState::Possible) {
        // A move of (6, 8) is exactly 10 points and begins the pan. The start point stays where
        // the finger landed, so the first translation reported already contains that distance.
        if (distanceBetween(lastWindow_, startWindow_) >= kHysteresis) setState(GestureState::Began);
    } else if (hasRecognized()) {
        setState(GestureState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (hasRecognized()) setState(GestureState::Ended);
    else if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void PanGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    GestureRecognizer::touchesCancelled(touches, event);
}

void PanGestureRecognizer::reset() {
    startWindow_ = lastWindow_ = previousWindow_ = {};
}

// --- swipe ------------------------------------------------------------------------------

void SwipeGestureRecognizer::touchesBegan(const TouchSet&, const Event&) { start_ = locationInView(nullptr); }

void SwipeGestureRecognizer::touchesMoved(const TouchSet&, const Event&) {
    if (state() != GestureState::Possible) return;
    Point p = locationInView(nullptr);
    double dx = p.x - start_.x, dy = p.y - start_.y;
    unsigned dir = 0;
    // One axis must reach 50 points and also dominate: (60, 20) is a swipe right, while (60, 60)
    // leaves dir at 0 and the gesture undecided until a later move.
    if (std::abs(dx) >= kMinimumDistance && std::abs(dx) > std::abs(dy)) dir = dx > 0 ? kSwipeRight : kSwipeLeft;
    if (std::abs(dy) >= kMinimumDistance && std::abs(dy) > std::abs(dx)) dir = dy > 0 ? kSwipeDown : kSwipeUp;
    if (dir == 0) return;
    // direction_ is a bit mask, so 3 accepts both right and left. The first clear direction
    // decides: a wrong one, or a wrong number of fingers, fails the gesture for good.
    if ((dir & direction_) && static_cast<int>(numberOfTouches()) == touchesRequired_) setState(GestureState::Ended);
    else setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet&, const Event&) {
    if (state() == GestureState::Possible) setState(GestureState::Failed);
}

void SwipeGestureRecognizer::touchesCancelled(const TouchSet& touches, const Event& event) {
    setState(GestureState::Failed);
}

void SwipeGestureRecognizer::reset() {}

}  // namespace platform::ui
