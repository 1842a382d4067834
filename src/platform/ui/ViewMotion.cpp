// The motion a view's last change should be shown with. The kit puts every change in place at
// once (tests run on a virtual clock); the timing of an animation block, a transition or a
// presentation is kept on the views it changed so that the browser page can play it.
#include <utility>
#include <vector>

#include "platform/ui/TreeDump.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {
std::optional<MotionTiming>& current() {
    static std::optional<MotionTiming> timing;
    return timing;
}
}  // namespace

const std::optional<MotionTiming>& View::currentMotion() { return current(); }

void View::setCurrentMotion(std::optional<MotionTiming> timing) { current() = std::move(timing); }

void View::noteMotion() {
    const auto& now = current();
    if (!now) {
        // A change outside an animation is shown at once, unless the view is still entering.
        if (motion_ && !motion_->enterOffset) motion_.reset();
        return;
    }
    if (!motion_) motion_.emplace();
    motion_->timing = *now;
}

void View::recordEntrance(Point offset, double fromAlpha, MotionTiming timing) {
    motion_ = Motion{std::move(timing), offset, fromAlpha};
    if (needsDisplay_) return;
    setNeedsDisplay();
}

namespace {
std::vector<Value>& exits() {
    static std::vector<Value> list;
    return list;
}
}  // namespace

void View::recordExit(const View& view, Point offset, double toAlpha, MotionTiming timing) {
    Dictionary e;
    e.set("id", Value(view.dumpId()));
    e.set("to", Value(Array{Value(TreeDump::round(offset.x)), Value(TreeDump::round(offset.y))}));
    if (toAlpha != 1) e.set("alpha", Value(TreeDump::round(toAlpha)));
    e.set("duration", Value(timing.duration));
    e.set("curve", Value(timing.curve));
    exits().push_back(Value(std::move(e)));
    const_cast<View&>(view).setNeedsDisplay();
}

std::vector<Value> View::takeExits() { return std::exchange(exits(), {}); }

Value View::pendingMotionValue() const {
    if (!motion_ || motion_->timing.duration <= 0) return Value();
    Dictionary m;
    m.set("duration", Value(motion_->timing.duration));
    if (motion_->timing.delay > 0) m.set("delay", Value(motion_->timing.delay));
    m.set("curve", Value(motion_->timing.curve));
    if (motion_->enterOffset) {
        m.set("enterFrom", Value(Array{Value(TreeDump::round(motion_->enterOffset->x)),
                                       Value(TreeDump::round(motion_->enterOffset->y))}));
        if (motion_->enterAlpha != 1) m.set("enterAlpha", Value(TreeDump::round(motion_->enterAlpha)));
    }
    return Value(std::move(m));
}

}  // namespace platform::ui
