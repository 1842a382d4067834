#pragma once
// A finger on the screen and the event that carries the fingers of one moment.

#include <memory>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch {
public:
    int identifier = 0;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;
    Point windowLocation;
    Point previousWindowLocation;
    Clock::TimePoint timestamp;
    std::weak_ptr<View> view;      // the view that was hit when the touch began
    std::weak_ptr<Window> window;

    // The location in a view's coordinates (window coordinates for null).
    Point locationIn(const View* view) const;
    Point previousLocationIn(const View* view) const;
};

using TouchPtr = std::shared_ptr<Touch>;
using TouchSet = std::vector<TouchPtr>;

struct Event {
    TouchSet allTouches;
    Clock::TimePoint timestamp;
};

}  // namespace platform::ui
