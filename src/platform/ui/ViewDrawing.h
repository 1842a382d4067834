#pragma once
// Draws a view hierarchy into pixels, as the screen shows it: each view's background colour
// (with its rounded corners) and border, an image view's image placed by its content mode
// (template images in the view's tint colour), a layer gradient, a label's text (and so a
// button's title), every view's alpha carried down to its subviews, hidden views left out and
// subviews cut at bounds that clip. A label's text is set by the shared text measurer in the
// label's fonts and colours, wrapped as the label lays it out at its width, aligned in it,
// centred vertically and cut at its frame. Views are placed by their frames and the bounds
// origins of their superviews (scrolling); transforms other than moves are not drawn, nor are
// shadows, shapes and an attributed string's background colours.
//
// Threads: main thread only.

#include "platform/graphics/Bitmap.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A transparent bitmap of `size` points at `scale` with `view` and its subviews drawn into it,
// the view's top left corner at `origin` (points) and the view drawn at `drawnSize` (its own
// size when empty). An empty size or a scale that is not above 0 gives an empty bitmap.
graphics::Bitmap drawViewHierarchy(const View& view, Size size, double scale, Point origin = {0, 0},
                                   Size drawnSize = {0, 0});

}  // namespace platform::ui
