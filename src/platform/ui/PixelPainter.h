#pragma once
// Anti-aliased drawing of the description's shapes into a bitmap, in pixels: rounded
// rectangles (with a corner mask), ellipses, stroked polylines and filled polygons, text runs,
// images and gradients, each cut at a clip box. Coverage comes from the distance of a pixel's
// centre to the shape's edge, which gives edges about one pixel wide, as a browser draws them.
//
// Threads: any thread, one painter per bitmap.

#include <array>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Font.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

struct PixelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    PixelBox intersected(const PixelBox& o) const;
    PixelBox offset(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
};

// Radii of the corners: top left, top right, bottom right, bottom left.
using CornerRadii = std::array<double, 4>;

class PixelPainter {
public:
    explicit PixelPainter(graphics::Bitmap& bitmap) : b_(bitmap) {}

    PixelBox bounds() const { return {0, 0, double(b_.width()), double(b_.height())}; }
    void fillRoundedRect(const PixelBox& r, const CornerRadii& radii, const Color& c, const PixelBox& clip);
    // A border of `width` pixels inside `r`.
    void strokeRoundedRect(const PixelBox& r, const CornerRadii& radii, double width, const Color& c,
                           const PixelBox& clip);
    void fillEllipse(const PixelBox& r, const Color& c, const PixelBox& clip);
    void strokeEllipse(const PixelBox& r, double width, const Color& c, const PixelBox& clip);
    void strokePolyline(const std::vector<Point>& points, bool closed, double width, const Color& c,
                        const PixelBox& clip);
    void fillPolygon(const std::vector<Point>& points, const Color& c, const PixelBox& clip);
    // One run of text with its pen at (x, baseline).
    void text(const std::string& utf8, const graphics::Font& font, double scale, double x, double baseline,
              const Color& c, const PixelBox& clip);
    // `source` stretched over `r`.
    void image(const graphics::Bitmap& source, const PixelBox& r, double opacity, const PixelBox& clip);
    // A linear gradient from `start` to `end` (pixels) with colours at locations 0..1, in `r`
    // with rounded corners.
    void gradient(const PixelBox& r, const CornerRadii& radii, Point start, Point end, const std::vector<Color>& colors,
                  const std::vector<double>& locations, const PixelBox& clip);
    // Blends `layer` (same size as the bitmap) over it with `opacity`, where `mask` (same size,
    // may be empty for none) has coverage.
    void composite(const graphics::Bitmap& layer, double opacity, const graphics::Bitmap* mask);
    // Blurs what is drawn inside `r` (a backdrop).
    void blur(const PixelBox& r, const CornerRadii& radii, double sigma);

    void blend(int x, int y, const Color& c, double coverage);

private:
    template <class Coverage>
    void cover(const PixelBox& area, const PixelBox& clip, const Color& c, Coverage coverage);
    graphics::Bitmap& b_;
};

// How much of the pixel at centre (px, py) lies inside the rounded rectangle.
double roundedRectCoverage(const PixelBox& r, const CornerRadii& radii, double px, double py);

}  // namespace platform::ui
