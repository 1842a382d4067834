#pragma once
// What a bar draws behind its items: its bar tint, else the system's light or dark bar colour
// (slightly see-through over a blurred backdrop when translucent), reaching up under the status
// bar for a bar at the top of the screen, and a hairline on the edge that faces the content.
//
// Threads: main thread only.

#include "platform/foundation/Value.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/DrawList.h"

namespace platform::ui {

class View;

enum class BarEdge { Top, Bottom };

// Adds the backdrop to `draw` and, for a translucent bar, the blur to the entry's "style".
void describeBarBackdrop(const View& bar, const BarLook& look, BarEdge hairline, double reachUp, DrawList& draw,
                         Dictionary& entry);

}  // namespace platform::ui
