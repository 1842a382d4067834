/*
 * Runs animation blocks immediately and passes their completions on to the main run loop or to an
 * open capture. The timed calls share one order: record the animation, run the block, then hand
 * over the completion. One static state holds the log, the switched-off depth, the stack of
 * captures and the haptics, and the log and haptics grow until they are cleared.
 */
#include "platform/ui/Animation.h"

#include "platform/foundation/RunLoop.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {
struct AnimationState {
    std::vector<AnimationRecord> records;
    // A depth rather than a flag, so that leaving an inner performWithoutAnimation does not switch
    // animations back on inside an outer one.
    int disabled = 0;
    // A stack: the innermost open capture receives the completions.
    std::vector<std::vector<Animation::Completion>> captures;
    std::vector<HapticKind> haptics;
};
AnimationState& animationState() {
    static AnimationState state;
    return state;
}
}  // namespace

const char* animationKindName(AnimationKind kind) {
    switch (kind) {
        case AnimationKind::Basic: return "basic";
        case AnimationKind::Spring: return "spring";
        case AnimationKind::Keyframes: return "keyframes";
        case AnimationKind::Transition: return "transition";
        case AnimationKind::Presentation: return "presentation";
        case AnimationKind::Navigation: return "navigation";
        case AnimationKind::LayerAnimation: return "layer";
    }
    return "basic";
}

void Animation::record(AnimationRecord record) {
    if (animationState().disabled > 0) return;
    animationState().records.push_back(std::move(record));
}

const std::vector<AnimationRecord>& Animation::recorded() { return animationState().records; }
void Animation::clearRecorded() { animationState().records.clear(); }

void Animation::beginCapture() { animationState().captures.emplace_back(); }

std::vector<Animation::Completion> Animation::endCapture() {
    auto& s = animationState();
    // An end without a matching begin yields an empty list.
    if (s.captures.empty()) return {};
    auto out = std::move(s.captures.back());
    s.captures.pop_back();
    return out;
}

// A captured completion is stored without the finished value; whoever ends the capture must call
// it and choose that value. Otherwise it is posted, so it does not run inside the call that
// started the animation.
void Animation::finishCompletion(Completion completion, bool finished) {
    if (!completion) return;
    auto& s = animationState();
    if (!s.captures.empty()) {
        s.captures.back().push_back(std::move(completion));
        return;
    }
    RunLoop::main().post([completion = std::move(completion), finished] { completion(finished); });
}

void Animation::animate(double duration, Block animations, Completion completion) {
    animate(duration, 0, std::move(animations), std::move(completion));
}

namespace {
// Runs an animation block with its timing current, so that the views it changes keep it for
// the renderers (the changes themselves are in place when the block returns).
void runTimed(const Animation::Block& animations, MotionTiming timing, bool disabled) {
    if (!animations) return;
    if (disabled) {
        animations();
        return;
    }
    // Saved and put back, so that after a nested animation the rest of the outer block gets the
    // outer timing again.
    auto outer = View::currentMotion();
    View::setCurrentMotion(std::move(timing));
    animations();
    View::setCurrentMotion(std::move(outer));
}
}  // namespace

void Animation::animate(double duration, double delay, Block animations, Completion completion) {
    record({AnimationKind::Basic, duration, delay, "", "", "easeInOut"});
    runTimed(animations, {duration, delay, "easeInOut"}, animationState().disabled > 0);
    finishCompletion(std::move(completion));
}

void Animation::animateSpring(double duration, double delay, double damping, double velocity, Block animations,
                              Completion completion) {
    record({AnimationKind::Spring, duration, delay, "damping " + std::to_string(damping), "", "spring"});
    runTimed(animations, {duration, delay, "spring"}, animationState().disabled > 0);
    finishCompletion(std::move(completion));
}

// The block runs without a timing of its own, so the fade belongs to the view as a whole and not
// to each change inside it.
void Animation::transition(View& view, double duration, const std::string& style, Block animations,
                           Completion completion) {
    record({AnimationKind::Transition, duration, 0, style, view.dumpId(), "easeInOut"});
    if (animations) animations();
    // A cross-dissolve fades the new content in; other styles (flips) show as a fade too.
    if (animationState().disabled == 0) view.recordEntrance({0, 0}, 0, {duration, 0, "easeInOut"});
    finishCompletion(std::move(completion));
}

// Clears the current motion as well as raising the depth, so changes made here take no timing even
// inside an animate block. Completions of animations started within are still delivered.
void Animation::performWithoutAnimation(Block block) {
    ++animationState().disabled;
    auto outer = View::currentMotion();
    View::setCurrentMotion(std::nullopt);
    if (block) block();
    View::setCurrentMotion(std::move(outer));
    --animationState().disabled;
}

void Haptics::play(HapticKind kind) { animationState().haptics.push_back(kind); }
const std::vector<HapticKind>& Haptics::played() { return animationState().haptics; }
void Haptics::clear() { animationState().haptics.clear(); }

}  // namespace platform::ui
