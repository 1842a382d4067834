#pragma once
// The phone's status bar as the screen shows it: a pseudo window of the tree dump ("class":
// "StatusBar") over the windows, with the clock's time on the left and the network and battery
// marks on the right, in black on a light screen and white on a dark one, so that the browser
// page and the snapshot renderer draw it like any other window. None where the screen has no
// status bar (a notched phone held sideways).
//
// Threads: main thread only.

#include <chrono>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

Value statusBarEntry(Rect frame, bool dark, std::chrono::system_clock::time_point now);

// Whether the status bar shows white content now. The controller that decides is found as the
// phone finds it: from the key window's root through full-screen presentations, the selected
// tab and the navigation stack. A navigation bar on screen decides by its style (a black bar
// asks for white); otherwise the controller's preferred style does, and its default follows
// the interface style its view has (a night theme makes it dark). Without a window the
// screen's own style decides.
bool statusBarShowsLightContent();

}  // namespace platform::ui
