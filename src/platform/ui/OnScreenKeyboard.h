#pragma once
// The phone's keyboard as the screen shows it while a text field is focused: a pseudo window
// of the tree dump ("class": "Keyboard") over everything, with its rows of keys, so that the
// browser page and the snapshot renderer draw it like any other window.
//
// Threads: main thread only.

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

Value onScreenKeyboardEntry(Rect frame, bool dark);

}  // namespace platform::ui
