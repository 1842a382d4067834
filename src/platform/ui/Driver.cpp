#include "platform/ui/Driver.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

bool matchesQuery(const View& v, const ViewQuery& q) {
    switch (q.kind) {
        case ViewQuery::Kind::AccessibilityId: return v.accessibilityIdentifier() == q.value;
        case ViewQuery::Kind::Label: return v.accessibilityLabel() == q.value;
        case ViewQuery::Kind::Text:
            if (v.isKindOfClass("Label")) return static_cast<const Label&>(v).text() == q.value;
            return false;
        case ViewQuery::Kind::Class: return v.isKindOfClass(q.value);
        case ViewQuery::Kind::DumpId: return v.dumpId() == q.value;
    }
    return false;
}

void collectMatches(const std::shared_ptr<View>& v, const ViewQuery& q, std::vector<std::shared_ptr<View>>& out) {
    if (v->isHidden() || v->alpha() <= 0.01) return;
    if (matchesQuery(*v, q)) out.push_back(v);
    for (auto& sub : v->subviews()) collectMatches(sub, q, out);
}

std::string describeView(const View& v) {
    std::string s = std::string(v.className()) + " " + v.dumpId();
    if (!v.accessibilityIdentifier().empty()) s += " \"" + v.accessibilityIdentifier() + "\"";
    return s;
}

}  // namespace

std::string ViewQuery::description() const {
    switch (kind) {
        case Kind::AccessibilityId: return "accessibility id \"" + value + "\"";
        case Kind::Label: return "label \"" + value + "\"";
        case Kind::Text: return "text \"" + value + "\"";
        case Kind::Class: return "class " + value;
        case Kind::DumpId: return "id " + value;
    }
    return value;
}

std::vector<std::shared_ptr<View>> Driver::findAll(const ViewQuery& query) const {
    settle();
    Application::shared().layoutAllWindows();
    std::vector<std::shared_ptr<View>> out;
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) collectMatches(*it, query, out);
    return out;
}

std::shared_ptr<View> Driver::find(const ViewQuery& query) const {
    auto all = findAll(query);
    return all.empty() ? nullptr : all.front();
}

std::shared_ptr<Window> Driver::windowAt(Point p) const {
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto& w = *it;
        if (w->isHidden() || !w->isUserInteractionEnabled()) continue;
        if (w->frame().contains(p)) return w;
    }
    return nullptr;
}

std::shared_ptr<View> Driver::hitViewAt(Point p) const {
    auto w = windowAt(p);
    if (!w) return nullptr;
    w->layoutIfNeeded();
    Rect f = w->frame();
    return w->hitTest(w->convertPointFrom({p.x - f.x(), p.y - f.y()}, nullptr));
}

DriverStatus Driver::touchSequence(Point start, const std::vector<Point>& moves, double holdSeconds,
                                   double moveSeconds) {
    settle();
    auto window = windowAt(start);
    if (!window) return DriverStatus::failure("no window takes a touch at (" + std::to_string(start.x) + ", " +
                                              std::to_string(start.y) + ")");
    Rect f = window->frame();
    auto local = [&](Point p) { return Point{p.x - f.x(), p.y - f.y()}; };
    int finger = nextFinger_++;
    window->touchesBegan({{finger, local(start)}});
    settle();
    if (holdSeconds > 0) {
        auto status = advance(holdSeconds);
        if (!status) return status;
    }
    Point last = start;
    for (auto& p : moves) {
        if (moveSeconds > 0 && Clock::current()->isVirtual())
            static_cast<VirtualClock&>(*Clock::current()).advance(platform::seconds(moveSeconds / moves.size()));
        window->touchesMoved({{finger, local(p)}});
        settle();
        last = p;
    }
    window->touchesEnded({{finger, local(last)}});
    settle();
    return DriverStatus::success();
}

DriverStatus Driver::tap(const ViewQuery& query) {
    auto v = find(query);
    if (!v) return DriverStatus::failure("no visible view with " + query.description());
    return tap(v);
}

DriverStatus Driver::tap(const std::shared_ptr<View>& view) {
    if (!view || !view->window()) return DriverStatus::failure("the view is not on screen");
    auto w = view->window();
    Rect inWindow = view->frameInWindow();
    Point p{w->frame().x() + inWindow.midX(), w->frame().y() + inWindow.midY()};
    auto hit = hitViewAt(p);
    auto status = touchSequence(p, {}, 0, 0);
    if (!status) return status;
    if (!hit || !hit->isDescendantOf(view.get()))
        return DriverStatus::failure("the tap on " + describeView(*view) + " landed on " +
                                     (hit ? describeView(*hit) : std::string("nothing")));
    return status;
}

DriverStatus Driver::tapAt(Point p, int taps) {
    for (int i = 0; i < taps; ++i) {
        auto status = touchSequence(p, {}, 0, 0);
        if (!status) return status;
    }
    return DriverStatus::success();
}

DriverStatus Driver::longPress(const ViewQuery& query, double seconds) {
    auto v = find(query);
    if (!v) return DriverStatus::failure("no visible view with " + query.description());
    auto w = v->window();
    Rect r = v->frameInWindow();
    return longPressAt({w->frame().x() + r.midX(), w->frame().y() + r.midY()}, seconds);
}

DriverStatus Driver::longPressAt(Point p, double seconds) { return touchSequence(p, {}, seconds, 0); }

DriverStatus Driver::dragFrom(Point from, Point to, int steps, double seconds) {
    steps = std::max(1, steps);
    std::vector<Point> moves;
    for (int i = 1; i <= steps; ++i)
        moves.push_back({from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
    return touchSequence(from, moves, 0, seconds);
}

DriverStatus Driver::swipe(const ViewQuery& query, SwipeDirection direction, double distance) {
    auto v = find(query);
    if (!v) return DriverStatus::failure("no visible view with " + query.description());
    auto w = v->window();
    Rect r = v->frameInWindow();
    Point c{w->frame().x() + r.midX(), w->frame().y() + r.midY()};
    Point to = c;
    if (direction & kSwipeLeft) to.x -= distance;
    if (direction & kSwipeRight) to.x += distance;
    if (direction & kSwipeUp) to.y -= distance;
    if (direction & kSwipeDown) to.y += distance;
    return dragFrom(c, to, 6, 0.1);
}

namespace {
// The alerts on screen, front-most first.
std::vector<std::shared_ptr<AlertController>> alertsOnScreen() {
    std::vector<std::shared_ptr<AlertController>> out;
    auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        for (auto& sub : (*it)->subviews())
            if (auto* vc = sub->owningViewController(); vc && vc->isKindOfClass(AlertController::kClassName) && !sub->isHidden())
                out.push_back(std::static_pointer_cast<AlertController>(vc->sharedController()));
    return out;
}
}  // namespace

std::vector<std::string> Driver::alertTitles() const {
    settle();
    std::vector<std::string> titles;
    for (auto& a : alertsOnScreen()) titles.push_back(a->alertTitle().value_or(""));
    return titles;
}

DriverStatus Driver::answerAlert(const std::string& action, const std::string& alertTitle) {
    settle();
    auto alerts = alertsOnScreen();
    std::shared_ptr<AlertController> alert;
    for (auto& a : alerts)
        if (alertTitle.empty() || a->alertTitle().value_or("") == alertTitle) {
            alert = a;
            break;
        }
    if (!alert) {
        std::string shown;
        for (auto& a : alerts) shown += (shown.empty() ? "\"" : ", \"") + a->alertTitle().value_or("") + "\"";
        return DriverStatus::failure("no alert " + (alertTitle.empty() ? std::string("is") : "titled \"" + alertTitle + "\" is") +
                                     " on screen" + (shown.empty() ? "" : " (alerts: " + shown + ")"));
    }
    std::string known;
    for (std::size_t i = 0; i < alert->actions().size(); ++i) {
        if (alert->actions()[i].title != action) {
            known += (known.empty() ? "\"" : ", \"") + alert->actions()[i].title + "\"";
            continue;
        }
        auto button = alert->buttonForAction(i);
        if (!button) return DriverStatus::failure("the alert \"" + alert->alertTitle().value_or("") + "\" shows no button for \"" + action + "\"");
        return tap(button);
    }
    return DriverStatus::failure("the alert \"" + alert->alertTitle().value_or("") + "\" has no action \"" + action +
                                 "\" (actions: " + known + ")");
}

DriverStatus Driver::type(const std::string& text) {
    settle();
    auto key = Application::shared().keyWindow();
    Responder* responder = nullptr;
    for (auto& w : Application::shared().windows())
        if (w->firstResponder()) responder = w->firstResponder();
    if (key && key->firstResponder()) responder = key->firstResponder();
    if (!responder) return DriverStatus::failure("nothing to type into: no first responder");
    responder->insertText(text);
    settle();
    return DriverStatus::success();
}

DriverStatus Driver::deleteBackward(int count) {
    auto key = Application::shared().keyWindow();
    if (!key || !key->firstResponder()) return DriverStatus::failure("nothing to delete in: no first responder");
    for (int i = 0; i < count; ++i) key->firstResponder()->deleteBackward();
    settle();
    return DriverStatus::success();
}

void Driver::settle() const { RunLoop::main().runUntilIdle(); }

DriverStatus Driver::advance(double seconds) {
    auto clock = Clock::current();
    if (!clock->isVirtual()) return DriverStatus::failure("the clock is not virtual; time cannot be advanced");
    static_cast<VirtualClock&>(*clock).advance(platform::seconds(seconds));
    settle();
    return DriverStatus::success();
}

Value Driver::dump() const {
    settle();
    return TreeDump::screen();
}

std::string Driver::dumpJson(bool pretty) const {
    settle();
    return TreeDump::screenJson(pretty);
}

}  // namespace platform::ui
