#pragma once
// The phone's status bar as the screen shows it: a pseudo window of the tree dump ("class":
// "StatusBar") over the windows, with the clock's time on the left and the network and battery
// marks on the right, in black or white as the controller in front asks (a dark theme's black
// navigation bar asks for white), so that the browser page and the snapshot renderer draw it
// like any other window. None where the screen has no status bar (a notched phone held
// sideways).
//
// Threads: main thread only.

#include <chrono>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

Value statusBarEntry(Rect frame, bool dark, std::chrono::system_clock::time_point now);

// Whether the status bar's marks are light (for a dark screen): as the key window's controller
// for the status bar asks (light or dark content), else as the screen's interface style.
bool statusBarMarksAreLight();

}  // namespace platform::ui
