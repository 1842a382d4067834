#pragma once
// Draws a view hierarchy into pixels, as the screen shows it: each view's background colour
// (with its rounded corners) and border, an image view's image placed by its content mode
// (template images in the view's tint colour), a layer gradient, every view's alpha carried
// down to its subviews, hidden views left out and subviews cut at bounds that clip. Views are
// placed by their frames and the bounds origins of their superviews (scrolling); transforms
// other than moves are not drawn, nor are text, shadows and shapes.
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
