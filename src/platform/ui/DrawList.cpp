/*
 * Records drawing as a list of dictionaries, one per item, and later moves them into a dump entry.
 * The primitive methods drop what could not show in some cases and push one item each; layer
 * shapes and the marks, such as the chevron and the magnifier, are composed from these primitives.
 * Items keep the order of the calls, which is the order they are painted in, so whatever must lie
 * on top is added last. placeImage stands apart: it only computes a rectangle, which a caller can
 * hand to an image item.
 */
#include "platform/ui/DrawList.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/TreeDump.h"
#include "platform/ui/View.h"

namespace platform::ui {

namespace {

Value rectValue(Rect r) { return TreeDump::rect(r.x(), r.y(), r.width(), r.height()); }
Value pointValue(Point p) { return Value(Array{Value(TreeDump::round(p.x)), Value(TreeDump::round(p.y))}); }

Dictionary item(const char* shape) {
    Dictionary d;
    d.set("shape", Value(shape));
    return d;
}

// Leaves out the keys of colours that would not show, so a missing "fill" or "stroke" means there
// is none. A stroke needs both a visible colour and a width above zero.
void paint(Dictionary& d, const std::optional<Color>& fill, const std::optional<Color>& stroke, double lineWidth) {
    if (fill && fill->alpha() > 0) d.set("fill", TreeDump::color(*fill));
    if (stroke && stroke->alpha() > 0 && lineWidth > 0) {
        d.set("stroke", TreeDump::color(*stroke));
        d.set("lineWidth", Value(TreeDump::round(lineWidth)));
    }
}

}  // namespace

void DrawList::rect(Rect r, const Color& fill, double radius, unsigned corners) {
    if (fill.alpha() <= 0 || r.width() <= 0 || r.height() <= 0) return;
    auto d = item("rect");
    d.set("rect", rectValue(r));
    paint(d, fill, std::nullopt, 0);
    if (radius > 0) {
        d.set("radius", Value(TreeDump::round(radius)));
        // Written only when some corner stays square. The array runs clockwise from the top left,
        // so bottom right comes before bottom left, unlike the order of the bits: a mask of 3
        // gives true, true, false, false.
        if ((corners & kAllCorners) != kAllCorners)
            d.set("corners", Value(Array{Value(bool(corners & kCornerTopLeft)), Value(bool(corners & kCornerTopRight)),
                                         Value(bool(corners & kCornerBottomRight)),
                                         Value(bool(corners & kCornerBottomLeft))}));
    }
    items_.push_back(Value(std::move(d)));
}

void DrawList::strokedRect(Rect r, const Color& stroke, double lineWidth, double radius) {
    // The size is not tested here as it is for a filled rectangle, so one of zero height is still
    // recorded.
    if (stroke.alpha() <= 0 || lineWidth <= 0) return;
    auto d = item("rect");
    d.set("rect", rectValue(r));
    paint(d, std::nullopt, stroke, lineWidth);
    if (radius > 0) d.set("radius", Value(TreeDump::round(radius)));
    items_.push_back(Value(std::move(d)));
}

void DrawList::ellipse(Rect r, std::optional<Color> fill, std::optional<Color> stroke, double lineWidth) {
    auto d = item("ellipse");
    d.set("rect", rectValue(r));
    paint(d, fill, stroke, lineWidth);
    items_.push_back(Value(std::move(d)));
}

void DrawList::path(const std::vector<Point>& points, bool closed, std::optional<Color> fill,
                    std::optional<Color> stroke, double lineWidth) {
    // A single point makes no line.
    if (points.size() < 2) return;
    auto d = item("path");
    Array pts;
    for (auto p : points) pts.push_back(pointValue(p));
    d.set("points", Value(std::move(pts)));
    if (closed) d.set("closed", Value(true));
    paint(d, fill, stroke, lineWidth);
    items_.push_back(Value(std::move(d)));
}

void DrawList::text(Rect r, const graphics::TextLayout& layout, const Color& baseColor, TextAlignment alignment) {
    if (layout.lines.empty()) return;
    auto d = item("text");
    d.set("rect", rectValue(r));
    d.set("text", TreeDump::textLayout(layout, baseColor, alignment));
    items_.push_back(Value(std::move(d)));
}

void DrawList::entryText(Rect r) {
    auto d = item("text");
    d.set("rect", rectValue(r));
    items_.push_back(Value(std::move(d)));
}

void DrawList::image(Rect r, const ImagePtr& image, std::optional<Color> tint) {
    if (!image) return;
    auto d = item("image");
    d.set("rect", rectValue(r));
    d.set("image", TreeDump::image(image));
    // Other rendering modes keep their own colours, so a tint passed for them is dropped.
    if (tint && image->renderingMode() == graphics::ImageRenderingMode::AlwaysTemplate) d.set("tint", TreeDump::color(*tint));
    items_.push_back(Value(std::move(d)));
}

void DrawList::gradient(Rect r, const LayerGradient& g, double radius) {
    if (g.colors.empty()) return;
    auto d = item("gradient");
    d.set("rect", rectValue(r));
    Array colors, locations;
    for (auto& c : g.colors) colors.push_back(TreeDump::color(c));
    // Evenly spread when the layer gives no locations, so that both renderers place the stops alike.
    for (std::size_t i = 0; i < g.colors.size(); ++i) {
        // Given locations count only when there is one for each colour. Otherwise three colours
        // get 0, 0.5 and 1, and a single colour gets 0, which avoids dividing by zero.
        double at = g.locations.size() == g.colors.size() ? g.locations[i]
                    : g.colors.size() == 1                ? 0.0
                                                          : double(i) / double(g.colors.size() - 1);
        locations.push_back(Value(TreeDump::round(at)));
    }
    d.set("colors", Value(std::move(colors)));
    d.set("locations", Value(std::move(locations)));
    d.set("start", pointValue(g.startPoint));
    d.set("end", pointValue(g.endPoint));
    if (radius > 0) d.set("radius", Value(TreeDump::round(radius)));
    items_.push_back(Value(std::move(d)));
}

void DrawList::shape(const LayerShape& s) {
    // A polygon takes precedence: the shape's rectangle and corner radius are then ignored.
    if (!s.polygon.empty()) {
        path(s.polygon, true, s.fillColor, s.strokeColor, s.lineWidth);
        return;
    }
    // Fill and stroke become two items, the fill first so that the stroke lies over it.
    if (s.fillColor) rect(s.rect, *s.fillColor, s.cornerRadius);
    if (s.strokeColor) strokedRect(s.rect, *s.strokeColor, s.lineWidth, s.cornerRadius);
}

void DrawList::chevron(Rect box, const Color& color, double lineWidth, Direction pointing) {
    const double x0 = box.x(), y0 = box.y(), x1 = box.maxX(), y1 = box.maxY();
    const double cx = box.midX(), cy = box.midY();
    switch (pointing) {
        // The middle point is the tip. A box 8 wide and 12 high at the origin gives (0, 0), (8,
        // 6), (0, 12).
        case Direction::Right: path({{x0, y0}, {x1, cy}, {x0, y1}}, false, std::nullopt, color, lineWidth); break;
        case Direction::Left: path({{x1, y0}, {x0, cy}, {x1, y1}}, false, std::nullopt, color, lineWidth); break;
        case Direction::Down: path({{x0, y0}, {cx, y1}, {x1, y0}}, false, std::nullopt, color, lineWidth); break;
        case Direction::Up: path({{x0, y1}, {cx, y0}, {x1, y1}}, false, std::nullopt, color, lineWidth); break;
    }
}

void DrawList::checkmark(Rect box, const Color& color, double lineWidth) {
    // In a 20 by 20 box at the origin the stroke runs from (0, 11) down to (7.2, 20) and up to
    // (20, 0).
    path({{box.x(), box.y() + box.height() * 0.55}, {box.x() + box.width() * 0.36, box.maxY()}, {box.maxX(), box.y()}},
         false, std::nullopt, color, lineWidth);
}

void DrawList::magnifier(Rect box, const Color& color, double lineWidth) {
    const double d = std::min(box.width(), box.height()) * 0.72;
    // Half the line width is taken off on each side, so the outer edge of the ring's stroke, not
    // its middle, spans d.
    ellipse({box.x() + lineWidth / 2, box.y() + lineWidth / 2, d - lineWidth, d - lineWidth}, std::nullopt, color,
            lineWidth);
    // Where the handle leaves the ring on the diagonal. With a 20 point box and a line of 2, d is
    // 14.4 and k is 11.39, just short of the middle of the ring's line at about 11.58, so the two
    // strokes overlap without a gap.
    const double k = (d - lineWidth / 2) * 0.85;
    path({{box.x() + k, box.y() + k}, {box.maxX() - lineWidth / 2, box.maxY() - lineWidth / 2}}, false, std::nullopt,
         color, lineWidth * 1.3);
}

void DrawList::clearMark(Rect box, const Color& circle, const Color& cross) {
    ellipse(box, circle);
    // The cross takes the middle 36% of the width: from 6.4 to 13.6 in a 20 point box. The same
    // inset is used for the height, so the box is expected to be square.
    const double inset = box.width() * 0.32;
    const Rect c{box.x() + inset, box.y() + inset, box.width() - 2 * inset, box.height() - 2 * inset};
    const double w = std::max(1.0, box.width() / 10);
    path({{c.x(), c.y()}, {c.maxX(), c.maxY()}}, false, std::nullopt, cross, w);
    path({{c.maxX(), c.y()}, {c.x(), c.maxY()}}, false, std::nullopt, cross, w);
}

void DrawList::addTo(Dictionary& entry) {
    if (items_.empty()) return;
    if (const Value* existing = entry.find("draw"); existing && existing->getArray()) {
        // The entry's list is only readable through find, so it is copied, extended and set again.
        // Items already there stay first and are painted below the new ones.
        Array all = *existing->getArray();
        for (auto& i : items_) all.push_back(std::move(i));
        entry.set("draw", Value(std::move(all)));
    } else {
        entry.set("draw", Value(std::move(items_)));
    }
    // The values were moved out, so the list is emptied and can be filled afresh.
    items_.clear();
}

Rect placeImage(int contentMode, Rect box, Size size) {
    const auto mode = static_cast<ContentMode>(contentMode);
    double w = size.width, h = size.height;
    const double bw = box.width(), bh = box.height();
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return box;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // An image without a size would divide by zero below, so it takes the whole box.
            if (w <= 0 || h <= 0) return box;
            // An image of 200 by 100 in a box of 100 by 100 is scaled by 0.5 to 100 by 50 to fit,
            // or by 1 to fill, where its width goes past the box.
            const double s = mode == ContentMode::ScaleAspectFit ? std::min(bw / w, bh / h) : std::max(bw / w, bh / h);
            w *= s, h *= s;
            break;
        }
        default: break;
    }
    // Centred unless a mode below says otherwise. An image wider than the box gets an x left of
    // it: 200 in 100 starts at -50.
    double x = box.x() + (bw - w) / 2, y = box.y() + (bh - h) / 2;
    switch (mode) {
        case ContentMode::Top: y = box.y(); break;
        case ContentMode::Bottom: y = box.maxY() - h; break;
        case ContentMode::Left: x = box.x(); break;
        case ContentMode::Right: x = box.maxX() - w; break;
        case ContentMode::TopLeft: x = box.x(), y = box.y(); break;
        case ContentMode::TopRight: x = box.maxX() - w, y = box.y(); break;
        case ContentMode::BottomLeft: x = box.x(), y = box.maxY() - h; break;
        case ContentMode::BottomRight: x = box.maxX() - w, y = box.maxY() - h; break;
        default: break;
    }
    return {x, y, w, h};
}

}  // namespace platform::ui
