#pragma once
// What a view draws, as data: a list of items in the view's own coordinates (points from the
// top left corner of its bounds), back to front, drawn above the view's background and below
// its subviews. Each class adds its items in its own `describe`; the browser page and the
// snapshot renderer both draw from this list, so a visual is added here once and both show it.
//
//   {"shape": "rect", "rect": [x, y, w, h], "fill": c, "radius": r, "corners": [tl, tr, br, bl],
//    "stroke": c, "lineWidth": w}
//   {"shape": "ellipse", "rect": ..., "fill": c, "stroke": c, "lineWidth": w}
//   {"shape": "path", "points": [[x, y], ...], "closed": b, "fill": c, "stroke": c, "lineWidth": w}
//                             strokes have round caps and joins
//   {"shape": "text", "rect": ..., "text": {"alignment", "lines": [...]}}  lines as the kit laid
//                             them out, centred vertically in the rectangle
//   {"shape": "image", "rect": ..., "image": {...}, "tint": c}  the image stretched over the
//                             rectangle (already placed by the content mode); a template image
//                             is drawn in the tint
//   {"shape": "gradient", "rect": ..., "colors": [...], "locations": [...], "start": [x, y],
//    "end": [x, y], "radius": r}     start and end in unit coordinates of the rectangle
//
// Threads: main thread only.

#include <optional>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

namespace platform::ui {

enum class TextAlignment;

// Which corners a rounded rectangle rounds (the layer's corner mask).
enum RectCorner : unsigned {
    kCornerTopLeft = 1,
    kCornerTopRight = 2,
    kCornerBottomLeft = 4,
    kCornerBottomRight = 8,
    kAllCorners = 15,
};

class DrawList {
public:
    void rect(Rect r, const Color& fill, double radius = 0, unsigned corners = kAllCorners);
    void strokedRect(Rect r, const Color& stroke, double lineWidth, double radius = 0);
    void ellipse(Rect r, std::optional<Color> fill, std::optional<Color> stroke = std::nullopt, double lineWidth = 0);
    void path(const std::vector<Point>& points, bool closed, std::optional<Color> fill, std::optional<Color> stroke,
              double lineWidth);
    void text(Rect r, const graphics::TextLayout& layout, const Color& baseColor, TextAlignment alignment);
    // The text of the entry itself (a label's "text"), drawn in `r`.
    void entryText(Rect r);
    void image(Rect r, const ImagePtr& image, std::optional<Color> tint);
    void gradient(Rect r, const LayerGradient& gradient, double radius = 0);
    // A layer's shape (rounded rectangle or polygon, filled and stroked).
    void shape(const LayerShape& shape);

    // Marks drawn as strokes of the given colour, fitted into `box`.
    enum class Direction { Left, Right, Up, Down };
    void chevron(Rect box, const Color& color, double lineWidth, Direction pointing);
    void checkmark(Rect box, const Color& color, double lineWidth);
    // A magnifying glass: a ring and its handle.
    void magnifier(Rect box, const Color& color, double lineWidth);
    // A filled circle with a cross cut out of it in `cross` (a text field's clear button).
    void clearMark(Rect box, const Color& circle, const Color& cross);

    bool empty() const { return items_.empty(); }
    // Appends the items to the dump entry's "draw" list.
    void addTo(Dictionary& entry);

private:
    Array items_;
};

// The rectangle an image of `imageSize` points takes in `box` by a view's content mode
// (ContentMode as an int, to keep View.h out of this header).
Rect placeImage(int contentMode, Rect box, Size imageSize);

}  // namespace platform::ui
