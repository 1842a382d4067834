/*
 * Turns each shape into a coverage function asked at pixel centres, and mixes its colour into the
 * bitmap by the answer. The fills, strokes and single-colour text go through cover(), which picks
 * the pixels to visit and weighs each by its share of the clip. Images, gradients and colour
 * glyphs need a colour per pixel, so they run the same loop themselves. These paths end in
 * blend(), which writes an opaque pixel; only blur() also stores pixels directly. Drawing order
 * matters, since each call mixes with what the bitmap already holds.
 */
#include "platform/ui/PixelPainter.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/TextMeasurer.h"

namespace platform::ui {

using graphics::Bitmap;

// Boxes that don't overlap give x1 <= x0 or y1 <= y0, which empty() reports, so callers test the
// result instead of getting a special value.
PixelBox PixelBox::intersected(const PixelBox& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

namespace {

// The signed distance from a point to a rounded box of half size (hw, hh) centred at 0.
double roundedDistance(double qx, double qy, double hw, double hh, double radius) {
    // A radius above half the shorter side would make the corner arcs overlap: half sizes 10 and 5
    // with radius 8 use 5, a pill shape.
    radius = std::min(radius, std::min(hw, hh));
    const double dx = std::abs(qx) - (hw - radius), dy = std::abs(qy) - (hh - radius);
    // The hypot term measures how far the point lies beyond the box shrunk by the radius; the min
    // term is negative inside that box. The result is below 0 inside the shape, 0 on its edge and
    // above 0 outside. With hw 10, hh 5 and radius 5, the point (0, 5) gives 5 + 0 - 5 = 0.
    return std::hypot(std::max(dx, 0.0), std::max(dy, 0.0)) + std::min(std::max(dx, dy), 0.0) - radius;
}

// Projects p on the line through a and b and clamps the foot to the segment, so past an end the
// distance is to that end. For p (5, 3), a (0, 0), b (4, 0), t is 20 / 16, clamped to 1, and the
// distance is hypot(1, 3). Two equal points leave t at 0 and measure to a, without dividing by
// zero.
double segmentDistance(Point p, Point a, Point b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    double t = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * vx), p.y - (a.y + t * vy));
}

// The box starts inside out so that the first point replaces all four sides. `pad` must leave room
// for the coverage that falls outside the points, because cover() visits nothing beyond the box.
PixelBox boxAround(const std::vector<Point>& points, double pad) {
    PixelBox r{1e300, 1e300, -1e300, -1e300};
    for (auto p : points) r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
    return {r.x0 - pad, r.y0 - pad, r.x1 + pad, r.y1 + pad};
}

}  // namespace

double roundedRectCoverage(const PixelBox& r, const CornerRadii& radii, double px, double py) {
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const double qx = px - cx, qy = py - cy;
    // The corner the point is nearest picks the radius.
    const double radius = qy < 0 ? (qx < 0 ? radii[0] : radii[1]) : (qx < 0 ? radii[3] : radii[2]);
    // Coverage falls from 1 to 0 while the centre moves from half a pixel inside the edge to half
    // a pixel outside: 0.25 inside gives 0.75, on the edge gives 0.5.
    return std::clamp(0.5 - roundedDistance(qx, qy, r.width() / 2, r.height() / 2, std::max(0.0, radius)), 0.0, 1.0);
}

// Source-over with a plain, not premultiplied, colour. The bitmap's own alpha is not read and the
// result is stored with alpha 1, so the target is treated as opaque. There is no bounds check
// here; the callers in this class keep x and y inside the bitmap.
void PixelPainter::blend(int x, int y, const Color& c, double coverage) {
    const double a = c.alpha() * std::clamp(coverage, 0.0, 1.0);
    if (a <= 0) return;
    const std::uint32_t dst = b_.pixel(x, y);
    const double keep = 1 - a;
    // Red sits in the lowest byte of the pixel, then green, blue and alpha; the shifts for reading
    // and writing have to agree.
    auto channel = [&](int shift, double src) {
        const double d = ((dst >> shift) & 0xff) / 255.0;
        return static_cast<std::uint32_t>(std::lround(std::clamp(src * a + d * keep, 0.0, 1.0) * 255)) << shift;
    };
    b_.setPixel(x, y, channel(0, c.red()) | channel(8, c.green()) | channel(16, c.blue()) | channel(24, 1.0));
}

// `coverage` gets a pixel's centre and returns 0..1. `shape` only limits which pixels are asked,
// so it must enclose everything the function can cover.
template <class Coverage>
void PixelPainter::cover(const PixelBox& shape, const PixelBox& clip, const Color& c, Coverage coverage) {
    // Cutting at bounds() keeps the loops below on pixels that exist, even for shapes partly off
    // the bitmap.
    const PixelBox area = shape.intersected(clip).intersected(bounds());
    if (area.empty() || c.alpha() <= 0) return;
    // Floor and ceil take in pixels the area only touches. A clip starting at x 2.25 still visits
    // pixel 2, with a clip share of 0.75.
    for (int y = static_cast<int>(std::floor(area.y0)); y < static_cast<int>(std::ceil(area.y1)); ++y)
        for (int x = static_cast<int>(std::floor(area.x0)); x < static_cast<int>(std::ceil(area.x1)); ++x) {
            // The part of the pixel inside the clip, for clip edges that fall inside a pixel.
            const double clipCover = std::clamp(std::min(clip.x1, x + 1.0) - std::max(clip.x0, double(x)), 0.0, 1.0) *
                                     std::clamp(std::min(clip.y1, y + 1.0) - std::max(clip.y0, double(y)), 0.0, 1.0);
            if (clipCover <= 0) continue;
            const double k = coverage(x + 0.5, y + 0.5);
            if (k > 0) blend(x, y, c, k * clipCover);
        }
}

void PixelPainter::fillRoundedRect(const PixelBox& r, const CornerRadii& radii, const Color& c, const PixelBox& clip) {
    // Without rounding, the exact overlap of pixel and box is used instead of the distance. At a
    // pixel centred on a corner, overlap gives 0.5 * 0.5 = 0.25 where the distance would give 0.5.
    const bool square = radii[0] <= 0 && radii[1] <= 0 && radii[2] <= 0 && radii[3] <= 0;
    cover(r, clip, c, [&](double px, double py) {
        if (square)
            return std::clamp(std::min(r.x1, px + 0.5) - std::max(r.x0, px - 0.5), 0.0, 1.0) *
                   std::clamp(std::min(r.y1, py + 0.5) - std::max(r.y0, py - 0.5), 0.0, 1.0);
        return roundedRectCoverage(r, radii, px, py);
    });
}

void PixelPainter::strokeRoundedRect(const PixelBox& r, const CornerRadii& radii, double width, const Color& c,
                                     const PixelBox& clip) {
    // The border is the outer shape's coverage minus that of this inset one. Taking `width` off
    // the radii as well keeps both curves concentric: radius 8 with width 2 leaves 6, and a radius
    // smaller than the width becomes a square inner corner.
    const PixelBox inner{r.x0 + width, r.y0 + width, r.x1 - width, r.y1 - width};
    CornerRadii innerRadii;
    for (int i = 0; i < 4; ++i) innerRadii[i] = std::max(0.0, radii[i] - width);
    const bool square = radii[0] <= 0 && radii[1] <= 0 && radii[2] <= 0 && radii[3] <= 0;
    auto boxCover = [](const PixelBox& b, double px, double py) {
        return std::clamp(std::min(b.x1, px + 0.5) - std::max(b.x0, px - 0.5), 0.0, 1.0) *
               std::clamp(std::min(b.y1, py + 0.5) - std::max(b.y0, py - 0.5), 0.0, 1.0);
    };
    cover(r, clip, c, [&](double px, double py) {
        const double outer = square ? boxCover(r, px, py) : roundedRectCoverage(r, radii, px, py);
        // When the border is at least half the box's width or height nothing is left inside, and
        // the whole shape is filled: a box 10 wide with a border of 5 has an empty inner box.
        const double in = inner.empty() ? 0 : square ? boxCover(inner, px, py) : roundedRectCoverage(inner, innerRadii, px, py);
        return std::max(0.0, outer - in);
    });
}

void PixelPainter::fillEllipse(const PixelBox& r, const Color& c, const PixelBox& clip) {
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2, rx = r.width() / 2, ry = r.height() / 2;
    if (rx <= 0 || ry <= 0) return;
    cover(r, clip, c, [&](double px, double py) {
        // n is 1 on the ellipse's edge. Multiplying n - 1 by the shorter radius turns it into
        // pixels, exactly for a circle and approximately otherwise: with radii 20 and 10, a point
        // 2 pixels beyond the long end counts as 1, so the edge is softer there.
        const double n = std::hypot((px - cx) / rx, (py - cy) / ry);
        return std::clamp(0.5 - (n - 1) * std::min(rx, ry), 0.0, 1.0);
    });
}

// The line is centred on the ellipse's edge, unlike strokeRoundedRect, whose border stays inside.
// For width 2, coverage is full up to 0.5 pixels from the edge and reaches 0 at 1.5.
void PixelPainter::strokeEllipse(const PixelBox& r, double width, const Color& c, const PixelBox& clip) {
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2, rx = r.width() / 2, ry = r.height() / 2;
    if (rx <= 0 || ry <= 0) return;
    // The stroke reaches half its width outside the rectangle.
    const PixelBox outside{r.x0 - width, r.y0 - width, r.x1 + width, r.y1 + width};
    cover(outside, clip, c, [&](double px, double py) {
        const double n = std::hypot((px - cx) / rx, (py - cy) / ry);
        const double d = std::abs((n - 1) * std::min(rx, ry));
        return std::clamp(width / 2 + 0.5 - d, 0.0, 1.0);
    });
}

// Each pixel takes its distance to the nearest segment and is blended once, so a translucent line
// does not darken where segments meet. Measuring to segment ends also makes joints and open ends
// round.
void PixelPainter::strokePolyline(const std::vector<Point>& points, bool closed, double width, const Color& c,
                                  const PixelBox& clip) {
    if (points.size() < 2 || width <= 0) return;
    cover(boxAround(points, width), clip, c, [&](double px, double py) {
        double d = 1e300;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) d = std::min(d, segmentDistance({px, py}, points[i], points[i + 1]));
        if (closed) d = std::min(d, segmentDistance({px, py}, points.back(), points.front()));
        // Thin lines are drawn fainter instead of thinner than a pixel, as browsers do.
        const double w = std::max(width, 1.0), fade = std::min(width, 1.0);
        return std::clamp(w / 2 + 0.5 - d, 0.0, 1.0) * fade;
    });
}

// Fills by the even-odd rule, so regions a self-crossing outline winds around twice stay empty.
// The outline closes itself: j starts at the last point, which pairs it with the first.
void PixelPainter::fillPolygon(const std::vector<Point>& points, const Color& c, const PixelBox& clip) {
    if (points.size() < 3) return;
    cover(boxAround(points, 1), clip, c, [&](double px, double py) {
        bool inside = false;
        double d = 1e300;
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const Point a = points[i], b = points[j];
            // Comparing with > on both ends counts a vertex shared by two edges once, and rules
            // out horizontal edges before the division by b.y - a.y.
            if ((a.y > py) != (b.y > py) && px < (b.x - a.x) * (py - a.y) / (b.y - a.y) + a.x) inside = !inside;
            d = std::min(d, segmentDistance({px, py}, a, b));
        }
        // The crossing test only gives the side; the distance to the nearest edge gives the ramp.
        // Both branches meet at 0.5 on the edge, so there is no jump.
        return std::clamp(inside ? 0.5 + d : 0.5 - d, 0.0, 1.0);
    });
}

void PixelPainter::text(const std::string& utf8, const graphics::Font& font, double scale, double x, double baseline,
                        const Color& c, const PixelBox& clip) {
    if (utf8.empty() || c.alpha() <= 0) return;
    // The ink is rasterized for this exact pen position and comes back placed in bitmap pixels, so
    // it is read with the same coordinates it is drawn at.
    const auto ink = graphics::TextMeasurer::shared()->rasterize(graphics::toUtf16(utf8), font, scale, x, baseline);
    if (ink.empty()) return;
    const PixelBox inkBox{double(ink.left), double(ink.top), double(ink.left + ink.width), double(ink.top + ink.height)};
    if (ink.color.empty()) {
        // cover() passes centres, and truncating 7.5 gives back pixel 7.
        cover(inkBox, clip, c, [&](double px, double py) { return ink.at(int(px), int(py)) / 255.0; });
        return;
    }
    // Colour glyphs keep their own colours; the rest of the ink takes the text's.
    const PixelBox area = inkBox.intersected(clip).intersected(bounds());
    for (int y = static_cast<int>(std::floor(area.y0)); y < static_cast<int>(std::ceil(area.y1)); ++y)
        for (int x = static_cast<int>(std::floor(area.x0)); x < static_cast<int>(std::ceil(area.x1)); ++x) {
            const double clipCover = std::clamp(std::min(clip.x1, x + 1.0) - std::max(clip.x0, double(x)), 0.0, 1.0) *
                                     std::clamp(std::min(clip.y1, y + 1.0) - std::max(clip.y0, double(y)), 0.0, 1.0);
            const double k = ink.at(x, y) / 255.0 * clipCover;
            if (k <= 0) continue;
            const std::uint32_t own = ink.colorAt(x, y);
            const double a = (own >> 24) / 255.0;
            // Alpha 0 in the colour layer marks ink without a colour of its own.
            if (a <= 0) {
                blend(x, y, c, k);
                continue;
            }
            // Dividing by the alpha undoes premultiplication. The colour is then passed as opaque
            // because k already carries the ink's coverage. Here red is at bit 16 and blue at bit
            // 0, the reverse of the order in blend().
            auto channel = [&](int shift) { return ((own >> shift) & 0xff) / 255.0 / a; };
            blend(x, y, Color::rgba(channel(16), channel(8), channel(0), 1), k);
        }
}

void PixelPainter::image(const Bitmap& source, const PixelBox& r, double opacity, const PixelBox& clip) {
    const PixelBox area = r.intersected(clip).intersected(bounds());
    if (area.empty() || source.empty()) return;
    // Drawn on a layer of its own over the clipped area first, so that the clip cuts it.
    const int ax = static_cast<int>(std::floor(area.x0)), ay = static_cast<int>(std::floor(area.y0));
    Bitmap layer(static_cast<int>(std::ceil(area.x1)) - ax, static_cast<int>(std::ceil(area.y1)) - ay);
    // The target is the full rectangle moved into the layer's coordinates, not the clipped area,
    // so clipping cuts the picture and does not squeeze it.
    layer.draw(source, Rect(r.x0 - ax, r.y0 - ay, r.width(), r.height()), opacity);
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x) {
            const auto c = layer.colorAt(x, y);
            if (c.alpha() <= 0) continue;
            const int tx = ax + x, ty = ay + y;
            const double clipCover = std::clamp(std::min(clip.x1, tx + 1.0) - std::max(clip.x0, double(tx)), 0.0, 1.0) *
                                     std::clamp(std::min(clip.y1, ty + 1.0) - std::max(clip.y0, double(ty)), 0.0, 1.0);
            blend(tx, ty, c, clipCover);
        }
}

void PixelPainter::gradient(const PixelBox& r, const CornerRadii& radii, Point start, Point end,
                            const std::vector<Color>& colors, const std::vector<double>& locations, const PixelBox& clip) {
    if (colors.empty()) return;
    const double dx = end.x - start.x, dy = end.y - start.y, length2 = dx * dx + dy * dy;
    const std::size_t n = colors.size();
    // Stops without a location are spread evenly by index: three colours fall at 0, 0.5 and 1.
    auto location = [&](std::size_t i) { return i < locations.size() ? locations[i] : (n == 1 ? 0.0 : double(i) / double(n - 1)); };
    const PixelBox area = r.intersected(clip).intersected(bounds());
    for (int y = static_cast<int>(std::floor(area.y0)); y < static_cast<int>(std::ceil(area.y1)); ++y)
        for (int x = static_cast<int>(std::floor(area.x0)); x < static_cast<int>(std::ceil(area.x1)); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // t is the pixel's position projected on the line from start to end: for a line from x
            // 0 to 100, the centre 25.5 gives 0.255. If both points are equal, t is 0 everywhere.
            const double t = length2 > 0 ? ((px - start.x) * dx + (py - start.y) * dy) / length2 : 0;
            // The first colour remains when t lies before the first stop, as no interval below
            // matches.
            Color c = colors.front();
            if (t >= location(n - 1)) c = colors.back();
            else
                for (std::size_t i = 0; i + 1 < n; ++i)
                    if (t >= location(i) && t <= location(i + 1)) {
                        const double span = location(i + 1) - location(i);
                        const double f = span > 0 ? (t - location(i)) / span : 0;
                        const auto &a = colors[i], &z = colors[i + 1];
                        // Mixed premultiplied, as browsers interpolate gradient stops.
                        const double al = a.alpha() + (z.alpha() - a.alpha()) * f;
                        auto mix = [&](double ca, double cz) {
                            // Halfway from opaque red to fully clear blue, alpha is 0.5 and red is
                            // 0.5 / 0.5 = 1 while blue stays 0, so the fade remains pure red.
                            const double v = ca * a.alpha() + (cz * z.alpha() - ca * a.alpha()) * f;
                            return al > 0 ? v / al : 0.0;
                        };
                        c = Color::rgba(mix(a.red(), z.red()), mix(a.green(), z.green()), mix(a.blue(), z.blue()), al);
                        break;
                    }
            const double clipCover = std::clamp(std::min(clip.x1, x + 1.0) - std::max(clip.x0, double(x)), 0.0, 1.0) *
                                     std::clamp(std::min(clip.y1, y + 1.0) - std::max(clip.y0, double(y)), 0.0, 1.0);
            blend(x, y, c, clipCover * roundedRectCoverage(r, radii, px, py));
        }
}

// Only the mask's alpha counts, multiplied into the opacity; its colours are ignored. A null mask
// means opacity alone, and a layer of another size is drawn only where both overlap from the top
// left.
void PixelPainter::composite(const Bitmap& layer, double opacity, const Bitmap* mask) {
    for (int y = 0; y < std::min(b_.height(), layer.height()); ++y)
        for (int x = 0; x < std::min(b_.width(), layer.width()); ++x) {
            if ((layer.pixel(x, y) >> 24) == 0) continue;
            double k = opacity;
            if (mask) k *= (mask->pixel(x, y) >> 24) / 255.0;
            if (k > 0) blend(x, y, layer.colorAt(x, y), k);
        }
}

void PixelPainter::blur(const PixelBox& r, const CornerRadii& radii, double sigma) {
    const PixelBox area = r.intersected(bounds());
    if (area.empty() || sigma <= 0) return;
    const int ax = static_cast<int>(std::floor(area.x0)), ay = static_cast<int>(std::floor(area.y0));
    const int aw = static_cast<int>(std::ceil(area.x1)) - ax, ah = static_cast<int>(std::ceil(area.y1)) - ay;
    // The blurred region is finished in a bitmap of its own before any pixel is written back, so
    // the blur reads only the original backdrop.
    const Bitmap region = b_.subBitmap({ax, ay, aw, ah}).gaussianBlurred(sigma);
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x) {
            const double k = roundedRectCoverage(r, radii, ax + x + 0.5, ay + y + 0.5);
            // Fully covered pixels are replaced, since mixing would let the sharp picture show
            // through; only the rounded edge blends the two.
            if (k >= 1) b_.setPixel(ax + x, ay + y, region.pixel(x, y));
            else if (k > 0) blend(ax + x, ay + y, region.colorAt(x, y), k);
        }
}

}  // namespace platform::ui
