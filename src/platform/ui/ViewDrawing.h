#pragma once
// The snapshot renderer: draws the kit's description of a view tree (its tree dump, with each
// view's "style" and "draw" items) into pixels, the same description the browser page draws
// from. Views are placed by their untransformed boxes ("local") and the bounds origins of their
// superviews; backgrounds with rounded (masked) corners, shadows, blurred backdrops, the draw
// items, subviews cut at bounds that clip, masks, group opacity, transforms about the centre
// and borders over the subviews are drawn as a browser draws them, to within anti-aliasing.
//
// Threads: main thread only.

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

// A transparent bitmap of `size` points at `scale` with `view` and its subviews drawn into it,
// the view's top left corner at `origin` (points) and the view drawn at `drawnSize` (its own
// size when empty). An empty size or a scale that is not above 0 gives an empty bitmap.
graphics::Bitmap drawViewHierarchy(const View& view, Size size, double scale, Point origin = {0, 0},
                                   Size drawnSize = {0, 0});

// The picture drawViewHierarchy draws, of the views as they are now, as an image whose pixels
// are drawn when first asked for (from the views' description taken now): taking it costs a
// walk of the views, not the drawing. Null where drawViewHierarchy gives an empty bitmap.
graphics::ImagePtr imageOfViewHierarchy(const View& view, Size size, double scale, Point origin = {0, 0},
                                        Size drawnSize = {0, 0});

// Draws a view's dump entry (and its subviews) with its superview's content origin at
// `originPixels`.
void drawDescription(graphics::Bitmap& bitmap, const Value& entry, double scale, Point originPixels);

// The whole screen of a tree dump (TreeDump::screen()), windows in order over black.
graphics::Bitmap drawScreenDescription(const Value& screen, double scale);

}  // namespace platform::ui
