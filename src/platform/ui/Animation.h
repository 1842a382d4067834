#pragma once
// Animations complete at once: the animation block runs immediately (so the end state is in
// place before the call returns) and the completion runs on the next run-loop turn with
// "finished". Each animation is recorded with its duration and kind, so tests and the
// renderer can see that something animated and how. Haptic feedback is recorded the same way.
//
// Inside an interactive transition, completions are held until the transition finishes or
// is cancelled (see Transition.h).
//
// Threads: main thread only.

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

class View;

enum class AnimationKind {
    Basic,            // animate(duration, ...)
    Spring,           // with damping and initial velocity
    Keyframes,
    Transition,       // transition(with view, ...): cross-dissolve, flips
    Presentation,     // a controller presented or dismissed by the kit's own transition
    Navigation,       // a push or pop
    LayerAnimation,   // a keyed layer animation (recorded by the layer)
};
const char* animationKindName(AnimationKind kind);

struct AnimationRecord {
    AnimationKind kind = AnimationKind::Basic;
    double duration = 0;
    double delay = 0;
    std::string detail;  // e.g. "crossDissolve", "push", "present coverVertical"
    std::string viewId;  // the view a transition ran on, if any
    // The timing curve the renderers play it with: "easeInOut", "easeOut", "linear", "spring".
    std::string curve = "easeInOut";
};

class Animation {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    static void animate(double duration, Block animations, Completion completion = {});
    static void animate(double duration, double delay, Block animations, Completion completion = {});
    static void animateSpring(double duration, double delay, double damping, double velocity, Block animations,
                              Completion completion = {});
    // Transitions of one view's content ("crossDissolve", "flipFromLeft", ...).
    static void transition(View& view, double duration, const std::string& style, Block animations,
                           Completion completion = {});
    // Runs the block with animations switched off (nothing is recorded inside).
    static void performWithoutAnimation(Block block);

    // Records without running anything (used by the kit's own transitions).
    static void record(AnimationRecord record);
    static const std::vector<AnimationRecord>& recorded();
    static void clearRecorded();

    // Completions reaching `finishCompletion` go here while a capture is open.
    static void beginCapture();
    static std::vector<Completion> endCapture();
    // Runs a completion on the next turn (or hands it to an open capture).
    static void finishCompletion(Completion completion, bool finished = true);
};

enum class HapticKind { Selection, ImpactLight, ImpactMedium, ImpactHeavy, NotificationSuccess, NotificationWarning, NotificationError };

class Haptics {
public:
    static void play(HapticKind kind);
    static const std::vector<HapticKind>& played();
    static void clear();
};

}  // namespace platform::ui
