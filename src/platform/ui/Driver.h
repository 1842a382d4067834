#pragma once
// The automation driver: finds views on screen, touches them through the real touch path
// (hit testing, gesture recognizers, controls), types into the first responder, advances the
// clock and reads the screen. Tests use it, and so does the browser renderer.
//
// Every action returns a status; a failure names its cause (no such view, the touch landed
// on another view, nothing to type into).
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class Responder;
class ScrollView;
class SegmentedControl;
class Slider;
class Stepper;
class Storyboard;
class TableView;
class View;
class Window;
struct IndexPath;

struct [[nodiscard]] DriverStatus {
    bool ok = true;
    std::string error;
    static DriverStatus success() { return {}; }
    static DriverStatus failure(std::string why) { return {false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

struct ViewQuery {
    enum class Kind { AccessibilityId, Label, Text, Class, DumpId };
    Kind kind;
    std::string value;
    static ViewQuery id(std::string v) { return {Kind::AccessibilityId, std::move(v)}; }
    static ViewQuery label(std::string v) { return {Kind::Label, std::move(v)}; }
    static ViewQuery text(std::string v) { return {Kind::Text, std::move(v)}; }
    static ViewQuery ofClass(std::string v) { return {Kind::Class, std::move(v)}; }
    static ViewQuery dumpId(std::string v) { return {Kind::DumpId, std::move(v)}; }
    std::string description() const;
};

class Driver {
public:
    // How the driver lets the kit finish what an action started: a test's driver runs the
    // main loop until it is idle; the live driver of a running program (the browser renderer,
    // the control socket) runs only what is queued now, so a busy program never holds it up.
    enum class Settling { UntilIdle, PendingOnly };
    explicit Driver(Settling settling = Settling::UntilIdle) : settling_(settling) {}

    // --- finding --------------------------------------------------------------------------
    // Visible views that match, front-most window first, in tree order within a window.
    std::vector<std::shared_ptr<View>> findAll(const ViewQuery& query) const;
    std::shared_ptr<View> find(const ViewQuery& query) const;

    // --- touching -------------------------------------------------------------------------
    DriverStatus tap(const ViewQuery& query);
    // Taps the view's centre; fails (after touching) when another view takes the touch.
    DriverStatus tap(const std::shared_ptr<View>& view);
    DriverStatus tapAt(Point screenPoint, int taps = 1);
    DriverStatus longPress(const ViewQuery& query, double seconds = 1.0);
    DriverStatus longPressAt(Point screenPoint, double seconds);
    // A straight drag in `steps` moves, `seconds` long in all.
    DriverStatus dragFrom(Point from, Point to, int steps = 10, double seconds = 0.3);
    DriverStatus swipe(const ViewQuery& query, SwipeDirection direction, double distance = 120);

    // --- alerts ---------------------------------------------------------------------------
    // Taps the action titled `action` of the alert on screen whose title is `alertTitle`
    // (the front-most alert when empty), through the touch path; a failure names the
    // alerts or the actions that are there.
    DriverStatus answerAlert(const std::string& action, const std::string& alertTitle = "");
    // The titles of the alerts on screen, front-most first.
    std::vector<std::string> alertTitles() const;

    // --- tables and scroll views ----------------------------------------------------------
    // Scrolls the row into view and taps it.
    DriverStatus tapRow(TableView& table, const IndexPath& row);
    // Scrolls the row into view and swipes it to the left (showing its row actions).
    DriverStatus swipeRow(TableView& table, const IndexPath& row);
    // Scrolls the row into view and presses it long (showing its edit menu).
    DriverStatus longPressRow(TableView& table, const IndexPath& row);
    // Drags a row by its reorder control (the table must be editing) onto another row.
    DriverStatus dragRow(TableView& table, const IndexPath& from, const IndexPath& to);
    // Taps an entry of the table's section index.
    DriverStatus tapSectionIndex(TableView& table, const std::string& title);
    // Drags the content of a scroll view by a distance (positive: towards the end).
    DriverStatus scroll(ScrollView& scrollView, double dy, double dx = 0);

    // --- controls -------------------------------------------------------------------------
    // Drags the slider's thumb to where the value lies, through the touch path.
    DriverStatus slide(Slider& slider, double value);
    DriverStatus pickSegment(SegmentedControl& control, int index);
    // Taps the plus (up) or minus half of a stepper.
    DriverStatus step(Stepper& stepper, bool up);
    // Taps the dimmed background of the front-most form sheet, beside its card.
    DriverStatus tapSheetBackground();
    // Presses the return key of the first responder.
    DriverStatus pressReturn();
    // The tab key: the next text field of the first responder's window, in reading order
    // (top to bottom, then left to right), takes the keyboard; after the last, the first.
    DriverStatus pressTab();

    // --- scenes ---------------------------------------------------------------------------
    // A new controller of the storyboard's scene, presented full screen over what the key
    // window shows (its front-most presented controller). Presenting the scene that is
    // already in front changes nothing; an unknown scene or a refused presentation fails.
    DriverStatus presentScene(Storyboard& storyboard, const std::string& sceneIdentifier);

    // --- typing ---------------------------------------------------------------------------
    DriverStatus type(const std::string& text);
    DriverStatus deleteBackward(int count = 1);

    // --- live input -----------------------------------------------------------------------
    // One finger that a person moves (the browser's pointer): it goes down, moves and comes
    // up at screen points as the pointer does, on the clock as it runs, so a long press is
    // really held. A new touch-down ends a touch still down (cancelled).
    DriverStatus touchDown(Point screenPoint);
    DriverStatus touchMove(Point screenPoint);
    DriverStatus touchUp(Point screenPoint);
    // Scrolls the innermost scroll view under a screen point by a distance (positive: towards
    // the end), within its content.
    DriverStatus scrollAt(Point screenPoint, double dx, double dy);
    // Escape: the first responder resigns, and the keyboard goes.
    DriverStatus pressEscape();

    // --- time and screen ------------------------------------------------------------------
    // Runs the main run loop until nothing is left to do now (layout, completions).
    void settle() const;
    // Advances the virtual clock (required) and settles.
    DriverStatus advance(double seconds);
    Value dump() const;
    std::string dumpJson(bool pretty = true) const;

    // The window that takes a touch at a screen point: the front-most visible one.
    std::shared_ptr<Window> windowAt(Point screenPoint) const;
    // The view a touch at a screen point lands on.
    std::shared_ptr<View> hitViewAt(Point screenPoint) const;

private:
    std::shared_ptr<Responder> currentFirstResponder() const;
    DriverStatus touchSequence(Point start, const std::vector<Point>& moves, double holdSeconds, double moveSeconds);
    int nextFinger_ = 1;
    Settling settling_;
    // The live finger: its window and number while it is down.
    std::weak_ptr<Window> liveWindow_;
    int liveFinger_ = 0;
};

}  // namespace platform::ui
