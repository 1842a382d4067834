/*
 * Drives the interface as a user would: it finds views by query, works out screen points on them,
 * sends touches to the window there and reports success or a message naming the cause. Taps,
 * presses, drags and swipes end in touchSequence, which carries one touch from down to up;
 * touchDown, touchMove and touchUp spread the same over separate calls and share the live window
 * and finger. Points are screen coordinates, made local by subtracting the origin of the window's
 * frame. Around these steps settle runs queued work, so that lookups and results reflect it.
 */
#include "platform/ui/Driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ValueControls.h"
#include "platform/ui/TreeDump.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

bool matchesQuery(const View& v, const ViewQuery& q) {
    switch (q.kind) {
        case ViewQuery::Kind::AccessibilityId: return v.accessibilityIdentifier() == q.value;
        case ViewQuery::Kind::Label: return v.accessibilityLabel() == q.value;
        case ViewQuery::Kind::Text:
            // The class test must come before the cast, which is undefined for a view that is not
            // a label.
            if (v.isKindOfClass("Label")) return static_cast<const Label&>(v).text() == q.value;
            return false;
        case ViewQuery::Kind::Class: return v.isKindOfClass(q.value);
        case ViewQuery::Kind::DumpId: return v.dumpId() == q.value;
    }
    return false;
}

void collectMatches(const std::shared_ptr<View>& v, const ViewQuery& q, std::vector<std::shared_ptr<View>>& out) {
    // Leaving here skips the whole subtree, so a visible view inside a hidden or almost
    // transparent one is not found either.
    if (v->isHidden() || v->alpha() <= 0.01) return;
    // A parent is added before its subviews, so when both match, find returns the outer one.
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
    // Queued work may add or remove views, so it runs first; the layout then gives the views their
    // frames before a caller reads them.
    settle();
    Application::shared().layoutAllWindows();
    std::vector<std::shared_ptr<View>> out;
    auto windows = Application::shared().windows();
    // Walks the windows from the last to the first, as windowAt does, so the first match comes
    // from the front-most window that has one.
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
        // Such a window is passed over, and the touch can reach one behind it.
        if (w->isHidden() || !w->isUserInteractionEnabled()) continue;
        if (w->frame().contains(p)) return w;
    }
    return nullptr;
}

std::shared_ptr<View> Driver::hitViewAt(Point p) const {
    auto w = windowAt(p);
    if (!w) return nullptr;
    // Brings the frames up to date, as the hit test depends on them.
    w->layoutIfNeeded();
    Rect f = w->frame();
    return w->hitTest(w->convertPointFrom({p.x - f.x(), p.y - f.y()}, nullptr));
}

DriverStatus Driver::touchSequence(Point start, const std::vector<Point>& moves, double holdSeconds,
                                   double moveSeconds) {
    settle();
    // The window under the starting point gets the whole touch, even when a drag leaves its frame.
    auto window = windowAt(start);
    if (!window) return DriverStatus::failure("no window takes a touch at (" + std::to_string(start.x) + ", " +
                                              std::to_string(start.y) + ")");
    // Read once, so every point of this touch is offset alike even if the window moves meanwhile.
    Rect f = window->frame();
    auto local = [&](Point p) { return Point{p.x - f.x(), p.y - f.y()}; };
    // The counter is shared with touchDown, so each touch has a number of its own.
    int finger = nextFinger_++;
    window->touchesBegan({{finger, local(start)}});
    settle();
    // The hold moves the clock while the finger is down, which lets timers that wait for a long
    // press come due before the lift.
    if (holdSeconds > 0) {
        auto status = advance(holdSeconds);
        if (!status) return status;
    }
    Point last = start;
    for (auto& p : moves) {
        // The time is shared evenly among the moves: 0.5 seconds over 10 moves is 0.05 before
        // each. With a clock that is not virtual the moves follow one another without a wait. An
        // empty list never gets here, so nothing is divided by zero.
        if (moveSeconds > 0 && Clock::current()->isVirtual())
            static_cast<VirtualClock&>(*Clock::current()).advance(platform::seconds(moveSeconds / moves.size()));
        window->touchesMoved({{finger, local(p)}});
        settle();
        last = p;
    }
    // Lifts where the last move ended, or at the start when there were none, as in a tap.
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
    // Looked up before the touch is sent, because the tap itself may remove or cover the view.
    auto hit = hitViewAt(p);
    auto status = touchSequence(p, {}, 0, 0);
    if (!status) return status;
    // A hit on a descendant counts, such as a label inside the button asked for. On a miss the
    // touch has already been delivered to the other view; the failure tells the caller so.
    if (!hit || !hit->isDescendantOf(view.get()))
        return DriverStatus::failure("the tap on " + describeView(*view) + " landed on " +
                                     (hit ? describeView(*hit) : std::string("nothing")));
    return status;
}

DriverStatus Driver::tapAt(Point p, int taps) {
    for (int i = 0; i < taps; ++i) {
        // Each tap is a complete touch with its own finger number, and the first failure stops the
        // rest.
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
    // Presses the middle of the view. Unlike tap, this does not check which view takes the touch.
    return longPressAt({w->frame().x() + r.midX(), w->frame().y() + r.midY()}, seconds);
}

DriverStatus Driver::longPressAt(Point p, double seconds) { return touchSequence(p, {}, seconds, 0); }

DriverStatus Driver::dragFrom(Point from, Point to, int steps, double seconds) {
    // At least one step, as the count is divided by below.
    steps = std::max(1, steps);
    std::vector<Point> moves;
    // Counting from 1 leaves out the starting point, which the touch down covers, and ends exactly
    // on the target: 0 to 100 in 4 steps gives 25, 50, 75 and 100.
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
    // The directions are tested as separate bits, so left and up together would move the finger
    // diagonally.
    if (direction & kSwipeLeft) to.x -= distance;
    if (direction & kSwipeRight) to.x += distance;
    if (direction & kSwipeUp) to.y -= distance;
    if (direction & kSwipeDown) to.y += distance;
    return dragFrom(c, to, 6, 0.1);
}

namespace {

// A point of a view in screen coordinates.
Point screenPointOf(const View& view, Point local) {
    auto w = view.window();
    Point inWindow = view.convertPoint(local, nullptr);
    // Adds the window's origin, which touchSequence takes off again. A view without a window has
    // no such offset, so callers check for a window first where it matters.
    return w ? Point{inWindow.x + w->frame().x(), inWindow.y + w->frame().y()} : inWindow;
}

}  // namespace

namespace {
// The visible cell of a row after scrolling it into view, or a failure naming why.
DriverStatus rowOnScreen(TableView& table, const IndexPath& row, TableViewCellPtr& cell) {
    if (!table.window()) return DriverStatus::failure("the table is not on screen");
    table.layoutIfNeeded();
    // The section is tested before the row, since the number of rows can be asked only of a
    // section that exists.
    if (row.section < 0 || row.section >= table.numberOfSections() || row.row < 0 ||
        row.row >= table.numberOfRows(row.section))
        return DriverStatus::failure("the table has no row " + row.description());
    // Scrolls without animation, so the row is at its final place when the layout below runs.
    table.scrollToRow(row, TableScrollPosition::None, false);
    // The second layout lets the table put cells in the rows that the scroll has brought into
    // view; only then is the cell asked for.
    table.layoutIfNeeded();
    cell = table.cellForRow(row);
    if (!cell) return DriverStatus::failure("row " + row.description() + " has no cell on screen");
    return DriverStatus::success();
}
}  // namespace

DriverStatus Driver::tapRow(TableView& table, const IndexPath& row) {
    TableViewCellPtr cell;
    if (auto s = rowOnScreen(table, row, cell); !s) return s;
    return tapAt(screenPointOf(*cell, cell->bounds().center()));
}

DriverStatus Driver::swipeRow(TableView& table, const IndexPath& row) {
    TableViewCellPtr cell;
    if (auto s = rowOnScreen(table, row, cell); !s) return s;
    Rect b = cell->bounds();
    // Starts 20 points inside the right edge and goes 160 to the left: in a cell 375 wide at the
    // screen's left edge, from x 355 to 195.
    Point from = screenPointOf(*cell, {b.maxX() - 20, b.midY()});
    auto status = dragFrom(from, {from.x - 160, from.y}, 8, 0.2);
    if (!status) return status;
    // The drag can succeed as a touch without opening anything, so the outcome is read back from
    // the table.
    if (table.rowShowingActions() != row) return DriverStatus::failure("row " + row.description() + " shows no row actions");
    return status;
}

DriverStatus Driver::longPressRow(TableView& table, const IndexPath& row) {
    TableViewCellPtr cell;
    if (auto s = rowOnScreen(table, row, cell); !s) return s;
    // The hold goes through advance, which fails unless the clock is virtual.
    return longPressAt(screenPointOf(*cell, cell->bounds().center()), 1.0);
}

DriverStatus Driver::dragRow(TableView& table, const IndexPath& from, const IndexPath& to) {
    TableViewCellPtr cell;
    if (auto s = rowOnScreen(table, from, cell); !s) return s;
    auto grip = cell->reorderControl();
    // The drag has to start on the cell's reorder control, so a row that shows none cannot be
    // moved.
    if (!grip || grip->isHidden()) return DriverStatus::failure("row " + from.description() + " shows no reorder control");
    Point start = screenPointOf(*grip, grip->bounds().center());
    Rect target = table.rectForRow(to);
    // An empty rectangle is taken to mean that the table has no such row.
    if (target.size == Size{0, 0}) return DriverStatus::failure("the table has no row " + to.description());
    // The target's y is in the table's coordinates and needs converting, while start.x is already
    // a screen coordinate. The next line therefore puts the original x back, and the finger moves
    // straight up or down.
    Point end = screenPointOf(table, {start.x, target.midY()});
    end.x = start.x;
    return dragFrom(start, end, 10, 0.5);
}

DriverStatus Driver::tapSectionIndex(TableView& table, const std::string& title) {
    table.layoutIfNeeded();
    auto index = table.sectionIndexView();
    if (!index) return DriverStatus::failure("the table shows no section index");
    // The entries are found by the labels' text; with equal titles the first one is tapped.
    for (auto& v : index->subviews())
        if (v->isKindOfClass(Label::kClassName) && static_cast<Label&>(*v).text() == title)
            return tapAt(screenPointOf(*v, v->bounds().center()));
    return DriverStatus::failure("the section index has no entry \"" + title + "\"");
}

DriverStatus Driver::scroll(ScrollView& scrollView, double dy, double dx) {
    if (!scrollView.window()) return DriverStatus::failure("the scroll view is not on screen");
    Point c = screenPointOf(scrollView, scrollView.bounds().center());
    // The finger goes against the scroll: a dy of 100 drags it 100 points up, which brings content
    // from further down into view.
    return dragFrom(c, {c.x - dx, c.y - dy}, 10, 0.3);
}

DriverStatus Driver::slide(Slider& slider, double value) {
    if (!slider.window()) return DriverStatus::failure("the slider is not on screen");
    if (value < slider.minimumValue() || value > slider.maximumValue())
        return DriverStatus::failure("the value " + std::to_string(value) + " is outside the slider's range");
    // The thumb is measured before the touch, as the drag must begin on it where it stands now.
    Rect thumb = slider.thumbRect();
    Rect track = slider.trackRectForBounds(slider.bounds());
    // The thumb's centre can travel the track less one thumb width. On a track of 200 with a thumb
    // of 30, the value 2.5 in a range of 0 to 10 puts it at 15 + 170 * 0.25 = 57.5 from the
    // track's left end.
    double usable = track.width() - thumb.width();
    double span = slider.maximumValue() - slider.minimumValue();
    // A slider whose ends are equal has no span to divide by, so the thumb's target is the start
    // of the track.
    double fraction = span > 0 ? (value - slider.minimumValue()) / span : 0;
    Point target{track.x() + thumb.width() / 2 + usable * fraction, thumb.midY()};
    return dragFrom(screenPointOf(slider, thumb.center()), screenPointOf(slider, target), 10, 0.3);
}

DriverStatus Driver::pickSegment(SegmentedControl& control, int index) {
    if (index < 0 || index >= control.numberOfSegments())
        return DriverStatus::failure("the segmented control has no segment " + std::to_string(index));
    if (!control.window()) return DriverStatus::failure("the segmented control is not on screen");
    return tapAt(screenPointOf(control, control.segmentRect(index).center()));
}

DriverStatus Driver::step(Stepper& stepper, bool up) {
    if (!stepper.window()) return DriverStatus::failure("the stepper is not on screen");
    Rect b = stepper.bounds();
    // Aims at the middle of one half: in a stepper 100 wide, x 75 steps up and x 25 steps down.
    return tapAt(screenPointOf(stepper, {up ? b.maxX() - b.width() / 4 : b.minX() + b.width() / 4, b.midY()}));
}

DriverStatus Driver::tapSheetBackground() {
    auto background = find(ViewQuery::id("FormSheetBackground"));
    if (!background) return DriverStatus::failure("no form sheet is on screen");
    // The last sibling lies above the background and is taken for the card. If that is the
    // background itself, there is nothing to avoid.
    auto card = background->superview() ? background->superview()->subviews().back() : nullptr;
    Rect b = background->bounds();
    // With a card from y 100 to 500 over a background 667 high, the tap goes to 583.5. If the card
    // reached down to 660, fewer than 10 points would be left and the tap would go to 50, above
    // it.
    Rect avoid = card && card != background ? card->frame() : Rect{};
    // Below the card if there is room, else above it.
    Point p = avoid.maxY() + 10 < b.maxY() ? Point{b.midX(), (avoid.maxY() + b.maxY()) / 2} : Point{b.midX(), avoid.minY() / 2};
    return tapAt(screenPointOf(*background, p));
}

DriverStatus Driver::pressReturn() { return type("\n"); }

DriverStatus Driver::pressTab() {
    settle();
    auto key = Application::shared().keyWindow();
    auto current = key ? key->firstResponder() : nullptr;
    if (!current) return DriverStatus::failure("nothing to move on from: no first responder");
    // The fields are ordered by position below, so their frames must be current.
    key->layoutIfNeeded();
    std::vector<std::shared_ptr<View>> fields;
    collectMatches(key, ViewQuery::ofClass(TextField::kClassName), fields);
    // Fields that cannot take input are left out before the order is made, so Tab passes over
    // them.
    std::erase_if(fields, [](const std::shared_ptr<View>& f) {
        return !f->isUserInteractionEnabled() || !static_cast<Control&>(*f).isEnabled();
    });
    // Fields may have different superviews, so their origins are compared in the key window's
    // coordinates.
    auto origin = [&](const std::shared_ptr<View>& v) { return v->convertRect(v->bounds(), key.get()).origin; };
    // Reading order: top to bottom, then left to right for equal y. Fields at the same point keep
    // their order in the view tree.
    std::stable_sort(fields.begin(), fields.end(), [&](const auto& a, const auto& b) {
        Point pa = origin(a), pb = origin(b);
        return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
    });
    if (fields.empty()) return DriverStatus::failure("no text field to move to");
    auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.get() == current.get(); });
    // Goes round to the first field after the last one, and also starts there when the first
    // responder is not among the fields.
    auto next = at == fields.end() || std::next(at) == fields.end() ? fields.front() : *std::next(at);
    // With a single field there is nowhere to go, which counts as success and leaves the focus
    // alone.
    if (next.get() == current.get()) return DriverStatus::success();
    if (!next->becomeFirstResponder()) return DriverStatus::failure("the next text field " + describeView(*next) + " refused the keyboard");
    settle();
    return DriverStatus::success();
}

namespace {
// The alerts on screen, front-most first.
std::vector<std::shared_ptr<AlertController>> alertsOnScreen() {
    std::vector<std::shared_ptr<AlertController>> out;
    // Only the direct subviews of each window are looked at; an alert is recognised by the view
    // controller that owns such a subview.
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
    // An empty title takes the first alert, which is the front-most.
    for (auto& a : alerts)
        if (alertTitle.empty() || a->alertTitle().value_or("") == alertTitle) {
            alert = a;
            break;
        }
    if (!alert) {
        // The titles on screen go into the message, so a misspelt one can be told from an alert
        // that never appeared.
        std::string shown;
        for (auto& a : alerts) shown += (shown.empty() ? "\"" : ", \"") + a->alertTitle().value_or("") + "\"";
        return DriverStatus::failure("no alert " + (alertTitle.empty() ? std::string("is") : "titled \"" + alertTitle + "\" is") +
                                     " on screen" + (shown.empty() ? "" : " (alerts: " + shown + ")"));
    }
    std::string known;
    // Titles passed over are gathered for the failure message. The index matters as well as the
    // title, since the button is looked up by it, and the first of two equal titles wins.
    for (std::size_t i = 0; i < alert->actions().size(); ++i) {
        if (alert->actions()[i].title != action) {
            known += (known.empty() ? "\"" : ", \"") + alert->actions()[i].title + "\"";
            continue;
        }
        auto button = alert->buttonForAction(i);
        if (!button) return DriverStatus::failure("the alert \"" + alert->alertTitle().value_or("") + "\" shows no button for \"" + action + "\"");
        // Goes through the checked tap, so a button covered by another view gives a failure.
        return tap(button);
    }
    return DriverStatus::failure("the alert \"" + alert->alertTitle().value_or("") + "\" has no action \"" + action +
                                 "\" (actions: " + known + ")");
}

std::shared_ptr<Responder> Driver::currentFirstResponder() const {
    auto key = Application::shared().keyWindow();
    // The key window comes first. Without a first responder there, the loop below keeps
    // overwriting its result, so the last window in the list that has one wins.
    if (auto responder = key ? key->firstResponder() : nullptr) return responder;
    std::shared_ptr<Responder> responder;
    for (auto& w : Application::shared().windows())
        if (auto r = w->firstResponder()) responder = std::move(r);
    return responder;
}

DriverStatus Driver::type(const std::string& text) {
    // A change of focus may still be queued, so it runs before the responder is looked up.
    settle();
    // Held while it types: a return may close the screen the field is on.
    auto responder = currentFirstResponder();
    if (!responder) return DriverStatus::failure("nothing to type into: no first responder");
    responder->insertText(text);
    settle();
    return DriverStatus::success();
}

DriverStatus Driver::deleteBackward(int count) {
    // Looks in the key window alone, without the search through the other windows that typing
    // makes.
    auto key = Application::shared().keyWindow();
    auto responder = key ? key->firstResponder() : nullptr;
    if (!responder) return DriverStatus::failure("nothing to delete in: no first responder");
    for (int i = 0; i < count; ++i) responder->deleteBackward();
    settle();
    return DriverStatus::success();
}

DriverStatus Driver::pressEscape() {
    auto responder = currentFirstResponder();
    if (!responder) return DriverStatus::failure("nothing to leave: no first responder");
    responder->resignFirstResponder();
    settle();
    return DriverStatus::success();
}

namespace {
std::string driverPointText(Point p) {
    char text[64];
    // snprintf stops at the size of the buffer, so a huge coordinate is cut short in the message
    // and does not overrun it.
    std::snprintf(text, sizeof text, "(%.1f, %.1f)", p.x, p.y);
    return text;
}
}  // namespace

DriverStatus Driver::touchDown(Point p) {
    // A finger still down from an earlier call is cancelled, so that its window is not left
    // waiting for a lift. A finger number of 0 means that no touch is live.
    if (auto previous = liveWindow_.lock(); previous && liveFinger_ != 0) previous->touchesCancelledAll();
    liveWindow_.reset();
    liveFinger_ = 0;
    // Work queued before the finger came down goes first: a transition that ends on the next
    // turn (a pop after "back") would otherwise still show the leaving screen on top, and the
    // touch would land on it instead of the screen the user sees.
    settle();
    Application::shared().layoutAllWindows();
    auto window = windowAt(p);
    if (!window) return DriverStatus::failure("no window takes a touch at " + driverPointText(p));
    // Recorded before the touch is delivered, so that the live state is already in place for
    // whatever the touch sets off.
    liveWindow_ = window;
    liveFinger_ = nextFinger_++;
    Rect f = window->frame();
    window->touchesBegan({{liveFinger_, {p.x - f.x(), p.y - f.y()}}});
    settle();
    return DriverStatus::success();
}

DriverStatus Driver::touchMove(Point p) {
    // The window is held weakly: if it has gone since the touch down, the lock is empty and the
    // move fails.
    auto window = liveWindow_.lock();
    if (!window || liveFinger_ == 0) return DriverStatus::failure("no touch is down");
    // Read anew for each call, as the window may have moved between them.
    Rect f = window->frame();
    window->touchesMoved({{liveFinger_, {p.x - f.x(), p.y - f.y()}}});
    settle();
    return DriverStatus::success();
}

DriverStatus Driver::touchUp(Point p) {
    auto window = liveWindow_.lock();
    int finger = liveFinger_;
    // Cleared before the lift is delivered, so the live touch is over even when this call fails,
    // and a touch started by what the lift sets off is not wiped out afterwards.
    liveWindow_.reset();
    liveFinger_ = 0;
    if (!window || finger == 0) return DriverStatus::failure("no touch is down");
    Rect f = window->frame();
    window->touchesEnded({{finger, {p.x - f.x(), p.y - f.y()}}});
    settle();
    return DriverStatus::success();
}

DriverStatus Driver::scrollAt(Point p, double dx, double dy) {
    settle();  // as for a touch: the screen a transition leaves must not take the wheel
    Application::shared().layoutAllWindows();
    // Goes outward from the view under the point until a scroll view can move, so an inner one
    // that is disabled or at its end passes the wheel to the one around it.
    for (auto v = hitViewAt(p); v; v = v->superview()) {
        if (!v->isKindOfClass(ScrollView::kClassName)) continue;
        auto& scroll = static_cast<ScrollView&>(*v);
        if (!scroll.isScrollEnabled()) continue;
        Point lo = scroll.minimumContentOffset(), hi = scroll.maximumContentOffset();
        Point at = scroll.contentOffset();
        // With a range of 0 to 500, an offset of 450 and a dy of 120 stop at 500. The inner max
        // keeps the upper limit from falling below the lower one, which clamp does not allow.
        Point to{std::clamp(at.x + dx, lo.x, std::max(lo.x, hi.x)), std::clamp(at.y + dy, lo.y, std::max(lo.y, hi.y))};
        if (to.x == at.x && to.y == at.y) continue;  // at its end: the scroll view around it may move
        // Sets the offset directly; no finger goes down, so a live touch is not disturbed.
        scroll.setContentOffset(to);
        settle();
        return DriverStatus::success();
    }
    return DriverStatus::failure("nothing scrolls at " + driverPointText(p));
}

void Driver::settle() const {
    // The waits of the gestures and queries pass through here, so this one setting decides how run
    // loop work is done between their steps.
    if (settling_ == Settling::PendingOnly) {
        RunLoop::main().runPending();
    } else {
        RunLoop::main().runUntilIdle();
    }
}

DriverStatus Driver::advance(double seconds) {
    auto clock = Clock::current();
    // Also guards the cast below, which holds only for a virtual clock.
    if (!clock->isVirtual()) return DriverStatus::failure("the clock is not virtual; time cannot be advanced");
    static_cast<VirtualClock&>(*clock).advance(platform::seconds(seconds));
    // Moving the clock can make work due, so it is run before the caller looks at the result.
    settle();
    return DriverStatus::success();
}

Value Driver::dump() const {
    // Runs queued work first, so the dump shows the screen after it.
    settle();
    return TreeDump::screen();
}

std::string Driver::dumpJson(bool pretty) const {
    settle();
    return TreeDump::screenJson(pretty);
}

}  // namespace platform::ui
