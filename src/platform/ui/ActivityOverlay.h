#pragma once
// The activity overlay of any view: a dark rounded square with a large spinning indicator,
// centred on the view, over its content, until hidden. A view shows at most one; showing it
// again while shown changes nothing.
//
// Threads: main thread only.

#include <memory>

#include "platform/ui/View.h"

namespace platform::ui {

class ActivityOverlay {
public:
    static constexpr double kSize = 100;

    static void show(View& view);
    static void hide(View& view);
    // The overlay on the view, or null.
    static std::shared_ptr<View> overlay(View& view);
};

}  // namespace platform::ui
