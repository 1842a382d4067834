/*
 * Shows and hides a controller's view, keeps track of the first responder and routes finger input.
 * The touch calls all end in deliver(), which turns finger ids into Touch objects, feeds the
 * gesture recognizers first and the hit view second, then forgets touches that ended. A touch's
 * hit view and recognizers are chosen once, when it begins. activeTouches_ holds the window's live
 * touches, while their routes lie in one map shared by all windows.
 */
#include "platform/ui/Window.h"

#include "platform/ui/TreeDump.h"
#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(Rect frame) : View(frame) {
    // Calls the base version, because Window::setHidden needs a shared pointer to the window,
    // which does not exist during construction. A new window stays hidden until it is shown
    // explicitly.
    View::setHidden(true);
    scene_ = Application::shared().phoneScene();
}

Window::~Window() {
    // The keyboard shows for a field of this window, which goes with it.
    if (auto responder = firstResponder_.lock(); responder && responder->isKindOfClass("TextField"))
        Screen::main().setKeyboardFrame({});
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
    if (root_ == controller) return;
    bool visible = !isHidden();
    auto old = root_;
    if (old) {
        // Appearance messages go out here only if the window is visible; for a hidden one,
        // setHidden sends them when it is shown.
        if (visible) old->beginAppearanceTransition(false, false);
        old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
        old->windowHosting_.reset();
    }
    root_ = std::move(controller);
    if (root_) {
        // Set before view() is asked for, since that may load the view, and the loading code can
        // then already find the window.
        root_->windowHosting_ = sharedView();
        auto v = root_->view();
        v->setFrame(bounds());
        v->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
        if (visible) root_->beginAppearanceTransition(true, false);
        addSubview(v);
        if (visible) root_->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void Window::makeKeyWindow() {
    Application::shared().windowDidBecomeKey(std::static_pointer_cast<Window>(sharedView()));
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::setHidden(bool hidden) {
    // Without this, a repeated call would send the controller a second round of appearance
    // messages.
    if (hidden == isHidden()) return;
    auto self = std::static_pointer_cast<Window>(sharedView());
    if (!hidden) {
        View::setHidden(false);
        Application::shared().windowDidBecomeVisible(self);
        if (root_) {
            root_->beginAppearanceTransition(true, false);
            root_->endAppearanceTransition();
        }
    } else {
        // The reverse order of showing: the controller hears that it disappears before the window
        // is hidden and the application told.
        if (root_) {
            root_->beginAppearanceTransition(false, false);
            root_->endAppearanceTransition();
        }
        View::setHidden(true);
        Application::shared().windowDidBecomeHidden(this);
    }
    // The set of windows on the screen changed. A new window's views are marked from birth, so
    // marking them again would tell nobody: say so here.
    rootDrawingChanged();
}

bool Window::makeFirstResponder(Responder* responder) {
    std::shared_ptr<Responder> wanted;
    if (responder) {
        wanted = std::static_pointer_cast<Responder>(responder->weak_from_this().lock());
        // A responder that no shared_ptr owns, or whose last owner is gone, is refused. Null is
        // allowed and only makes the current one resign.
        if (!wanted) return false;
    }
    // The old first responder resigns while it still is one, so that it ends its editing (a
    // text field's did-end-editing and its action) before the new one begins. Whatever a
    // did-end handler makes first responder resigns in its turn: the caller's wins.
    for (int guard = 0;; ++guard) {
        auto old = firstResponder_.lock();
        if (!old || old == wanted) break;
        // Example: A holds the role and B is wanted, but A's handler picks C; C resigns in the
        // next round, then B is set. After eight resignations the call gives up, so handlers that
        // keep passing the role around cannot loop forever. On false, responders that already
        // resigned stay resigned.
        if (guard == 8 || !old->canResignFirstResponder()) return false;
        old->resignFirstResponder();
        // Cleared only if it is still the old one: a handler may have put another in place, which
        // the next round must see.
        if (firstResponder_.lock() == old) firstResponder_.reset();
    }
    firstResponder_ = wanted;
    return true;
}

void Window::clearFirstResponder(Responder* responder) {
    // A responder that resigns late must not take the role from its successor.
    if (firstResponder_.lock().get() == responder) firstResponder_.reset();
}

EdgeInsets Window::windowSafeAreaInsets() const {
    Rect screen = Screen::main().bounds();
    Rect f = frame();
    EdgeInsets s = Screen::main().safeAreaInsets();
    // Each edge keeps the part of the screen's inset that reaches into the window. With a top
    // inset of 47, a window starting 20 points down gets 27, and one starting 100 points down gets
    // 0.
    return {std::max(0.0, s.top - (f.minY() - screen.minY())), std::max(0.0, s.left - (f.minX() - screen.minX())),
            std::max(0.0, s.bottom - (screen.maxY() - f.maxY())), std::max(0.0, s.right - (screen.maxX() - f.maxX()))};
}

Responder* Window::nextResponder() const { return &Application::shared(); }

std::shared_ptr<Window> Window::window() const {
    // During construction and destruction no shared pointer to the window can be had, so it
    // reports no window.
    if (weak_from_this().expired()) return nullptr;
    return std::static_pointer_cast<Window>(const_cast<Window*>(this)->sharedView());
}

void Window::rootDrawingChanged() {
    ++drawingGeneration_;
    if (auto& changed = environment().drawingChanged) changed();
}

// --- touches ----------------------------------------------------------------------------

namespace {

// viewBegan records that the hit view was given the touch, so a recognizer taking over owes it a
// touchesCancelled; viewCancelled silences the view for the rest of the touch. The recognizers are
// held strongly and so live at least as long as the route.
struct TouchRoute {
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
    bool viewBegan = false;
    bool viewCancelled = false;
};

// Keyed by the touch's address, so an entry must go when its touch does: a later Touch could get
// the same address and inherit the route.
std::map<const Touch*, TouchRoute>& touchRoutes() {
    static std::map<const Touch*, TouchRoute> routes;
    return routes;
}

// The recognizers that see a touch: those of the hit view and of every view above it.
std::vector<std::shared_ptr<GestureRecognizer>> recognizersForTouch(const std::shared_ptr<View>& hit,
                                                                     const Touch& touch) {
    std::vector<std::shared_ptr<GestureRecognizer>> out;
    bool belowControl = false;
    for (View* v = hit.get(); v; v = v->superviewPointer()) {
        for (auto& gr : v->gestureRecognizers()) {
            if (!gr->isEnabled()) continue;
            if (belowControl && gr->isSingleTap()) continue;
            if (auto d = gr->delegate(); d && !d->gestureRecognizerShouldReceiveTouch(*gr, touch)) continue;
            out.push_back(gr);
        }
        // Set after the control's own recognizers were collected, so those stay, while single taps
        // further up are left out. A tap on an enabled button inside a tappable row thus goes to
        // the button and not the row; other recognizers above still see the touch.
        if (v->isKindOfClass("Control") && static_cast<Control*>(v)->isEnabled()) belowControl = true;
        if (v->keepsTouchesFromAncestorGestures()) break;
    }
    return out;
}

}  // namespace

void Window::touchesBegan(const std::vector<std::pair<int, Point>>& fingers) { deliver(TouchPhase::Began, fingers); }
void Window::touchesMoved(const std::vector<std::pair<int, Point>>& fingers) { deliver(TouchPhase::Moved, fingers); }
void Window::touchesEnded(const std::vector<std::pair<int, Point>>& fingers) { deliver(TouchPhase::Ended, fingers); }

void Window::touchesCancelledAll() {
    std::vector<std::pair<int, Point>> fingers;
    // Copied first, since deliver() erases from activeTouches_ as it goes; each touch is cancelled
    // at its last known place.
    for (auto& [id, t] : activeTouches_) fingers.push_back({id, t->windowLocation});
    if (!fingers.empty()) deliver(TouchPhase::Cancelled, fingers);
}

void Window::deliver(TouchPhase phase, const std::vector<std::pair<int, Point>>& fingers) {
    auto self = std::static_pointer_cast<Window>(sharedView());
    // Brings pending layout up to date, so that the hit test below works on current frames.
    layoutIfNeeded();
    Event event;
    event.timestamp = Clock::monotonicNow();
    TouchSet changed;
    auto& routes = touchRoutes();
    for (auto& [id, point] : fingers) {
        TouchPtr touch;
        if (phase == TouchPhase::Began) {
            if (activeTouches_.count(id)) continue;
            touch = std::make_shared<Touch>();
            touch->identifier = id;
            touch->windowLocation = touch->previousWindowLocation = point;
            touch->window = self;
            auto hit = hitTest(convertPointFrom(point, nullptr));
            // A finger that lands on nothing is not stored, so its later moves and its end are
            // skipped by the lookup below.
            if (!hit) continue;
            touch->view = hit;
            activeTouches_[id] = touch;
            routes[touch.get()].recognizers = recognizersForTouch(hit, *touch);
        } else {
            auto it = activeTouches_.find(id);
            if (it == activeTouches_.end()) continue;
            touch = it->second;
            touch->previousWindowLocation = touch->windowLocation;
            touch->windowLocation = point;
        }
        touch->phase = phase;
        touch->timestamp = event.timestamp;
        changed.push_back(touch);
    }
    if (changed.empty()) return;
    // Includes fingers that did not change in this call, and those just ending, which are removed
    // further down.
    for (auto& [id, t] : activeTouches_) event.allTouches.push_back(t);

    // Gesture recognizers first.
    std::vector<std::shared_ptr<GestureRecognizer>> involved;
    // A recognizer that sees two changed fingers is listed once and gets both in a single call.
    for (auto& t : changed)
        for (auto& gr : routes[t.get()].recognizers)
            if (std::find(involved.begin(), involved.end(), gr) == involved.end()) involved.push_back(gr);
    std::vector<std::weak_ptr<GestureRecognizer>> peers(involved.begin(), involved.end());
    for (auto& gr : involved) {
        gr->setPeers(peers);
        TouchSet mine;
        for (auto& t : changed) {
            auto& rs = routes[t.get()].recognizers;
            if (std::find(rs.begin(), rs.end(), gr) != rs.end()) mine.push_back(t);
        }
        if (phase == TouchPhase::Began) gr->addTrackedTouches(mine);
        bool live = gr->state() == GestureState::Possible || gr->state() == GestureState::Began ||
                    gr->state() == GestureState::Changed;
        if (live && !gr->isWaiting()) {
            switch (phase) {
                case TouchPhase::Began: gr->touchesBegan(mine, event); break;
                case TouchPhase::Moved:
                case TouchPhase::Stationary: gr->touchesMoved(mine, event); break;
                case TouchPhase::Ended: gr->touchesEnded(mine, event); break;
                case TouchPhase::Cancelled: gr->touchesCancelled(mine, event); break;
            }
        }
        // Done after touchesEnded, so the recognizer still tracks the lifting fingers while it
        // handles them.
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) gr->removeTrackedTouches(mine);
    }

    // Then the hit views, unless a recognizer took the touches.
    for (auto& t : changed) {
        auto& route = routes[t.get()];
        auto view = t->view.lock();
        bool taken = false;
        for (auto& gr : route.recognizers)
            if (gr->hasRecognized() && gr->cancelsTouchesInView()) taken = true;
        if (view && !route.viewCancelled) {
            TouchSet one{t};
            if (taken) {
                // If the touch is taken as it begins, the view never heard of it and gets no
                // cancel either.
                if (route.viewBegan) view->touchesCancelled(one, event);
                route.viewCancelled = true;
            } else {
                switch (phase) {
                    case TouchPhase::Began:
                        route.viewBegan = true;
                        view->touchesBegan(one, event);
                        break;
                    case TouchPhase::Moved:
                    case TouchPhase::Stationary: view->touchesMoved(one, event); break;
                    case TouchPhase::Ended: view->touchesEnded(one, event); break;
                    case TouchPhase::Cancelled: view->touchesCancelled(one, event); break;
                }
            }
        }
        // Runs even if the view is gone or was cancelled; otherwise the finger's id would stay
        // taken and its next Began be ignored.
        if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
            activeTouches_.erase(t->identifier);
            routes.erase(t.get());
        }
    }
    // Left until now because the loop above still asks the recognizers whether they recognized.
    for (auto& gr : involved) gr->resetIfIdle();
}

void Window::describe(Dictionary& out) const {
    View::describe(out);
    Rect f = frame();
    out.set("frame", TreeDump::rect(f.x(), f.y(), f.width(), f.height()));
    out.set("local", TreeDump::rect(f.x(), f.y(), f.width(), f.height()));
    out.set("level", Value(TreeDump::round(level_)));
    out.set("key", Value(isKeyWindow()));
    if (root_) out.set("rootController", Value(root_->className()));
}

}  // namespace platform::ui
