#include "platform/ui/ViewDrawing.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

using graphics::Bitmap;

// A rectangle in pixels with the clip it is drawn under.
struct PixelBox {
    double x0, y0, x1, y1;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    PixelBox intersected(const PixelBox& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// How much of the pixel around (px, py) lies inside the rounded rectangle (an estimate from
// the distance to its edge, which gives soft edges one pixel wide).
double roundedCoverage(const PixelBox& r, double radius, double px, double py) {
    radius = std::min(radius, std::min(r.width(), r.height()) / 2);
    const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    const double qx = std::abs(px - cx) - (r.width() / 2 - radius), qy = std::abs(py - cy) - (r.height() / 2 - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
    return std::clamp(0.5 - outside, 0.0, 1.0);
}

void blendPixel(Bitmap& b, int x, int y, const graphics::Color& c, double coverage) {
    const double a = c.alpha() * coverage;
    if (a <= 0) return;
    const std::uint32_t dst = b.pixel(x, y);
    const double keep = 1 - a;
    auto channel = [&](int shift, double src) {
        const double d = ((dst >> shift) & 0xff) / 255.0;
        return static_cast<std::uint32_t>(std::lround(std::clamp(src * a + d * keep, 0.0, 1.0) * 255)) << shift;
    };
    b.setPixel(x, y, channel(0, c.red()) | channel(8, c.green()) | channel(16, c.blue()) | channel(24, 1.0));
}

// Fills `r` (less the rectangle inside it by `inset` pixels, for borders) under `clip`.
void fillBox(Bitmap& b, const PixelBox& r, double radius, const graphics::Color& c, const PixelBox& clip,
             double inset = -1) {
    const PixelBox area = r.intersected(clip).intersected({0, 0, double(b.width()), double(b.height())});
    if (area.empty() || c.alpha() <= 0) return;
    const PixelBox inner{r.x0 + inset, r.y0 + inset, r.x1 - inset, r.y1 - inset};
    for (int y = static_cast<int>(std::floor(area.y0)); y < static_cast<int>(std::ceil(area.y1)); ++y)
        for (int x = static_cast<int>(std::floor(area.x0)); x < static_cast<int>(std::ceil(area.x1)); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // The part of the pixel inside the clip, for edges that fall inside a pixel.
            const double clipCover = std::clamp(std::min(area.x1, x + 1.0) - std::max(area.x0, double(x)), 0.0, 1.0) *
                                     std::clamp(std::min(area.y1, y + 1.0) - std::max(area.y0, double(y)), 0.0, 1.0);
            double cover = clipCover * (radius > 0 ? roundedCoverage(r, radius, px, py) : 1.0);
            if (inset >= 0 && !inner.empty()) cover *= 1 - roundedCoverage(inner, std::max(0.0, radius - inset), px, py);
            blendPixel(b, x, y, c, cover);
        }
}

// Where the image goes inside the view's box, by the content mode.
PixelBox imagePlacement(ContentMode mode, const PixelBox& box, double w, double h) {
    const double bw = box.width(), bh = box.height();
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return box;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            const double s = mode == ContentMode::ScaleAspectFit ? std::min(bw / w, bh / h) : std::max(bw / w, bh / h);
            w *= s, h *= s;
            break;
        }
        default: break;
    }
    double x = box.x0 + (bw - w) / 2, y = box.y0 + (bh - h) / 2;
    switch (mode) {
        case ContentMode::Top: y = box.y0; break;
        case ContentMode::Bottom: y = box.y1 - h; break;
        case ContentMode::Left: x = box.x0; break;
        case ContentMode::Right: x = box.x1 - w; break;
        case ContentMode::TopLeft: x = box.x0, y = box.y0; break;
        case ContentMode::TopRight: x = box.x1 - w, y = box.y0; break;
        case ContentMode::BottomLeft: x = box.x0, y = box.y1 - h; break;
        case ContentMode::BottomRight: x = box.x1 - w, y = box.y1 - h; break;
        default: break;
    }
    return {x, y, x + w, y + h};
}

void drawImage(Bitmap& b, const ImageView& view, const PixelBox& box, const PixelBox& clip, double opacity, double scale) {
    const auto image = view.shownImage();
    if (!image || image->isSnapshot() || image->bitmap().empty()) return;
    Bitmap pixels = image->bitmap();
    if (image->renderingMode() == graphics::ImageRenderingMode::AlwaysTemplate) pixels.tintSourceIn(view.tintColor());
    const graphics::Size points = image->size();
    const PixelBox at = imagePlacement(view.contentMode(), box, points.width * scale, points.height * scale);
    const PixelBox area = clip.intersected({0, 0, double(b.width()), double(b.height())});
    if (area.empty()) return;
    // Drawn on a layer of its own first, so that the clip cuts it.
    Bitmap layer(b.width(), b.height());
    layer.draw(pixels, Rect(at.x0, at.y0, at.width(), at.height()), opacity);
    for (int y = static_cast<int>(std::floor(area.y0)); y < static_cast<int>(std::ceil(area.y1)); ++y)
        for (int x = static_cast<int>(std::floor(area.x0)); x < static_cast<int>(std::ceil(area.x1)); ++x) {
            const auto c = layer.colorAt(x, y);
            if (c.alpha() > 0) blendPixel(b, x, y, c, 1);
        }
}

void drawGradient(Bitmap& b, const LayerGradient& g, const PixelBox& box, const PixelBox& clip, double opacity) {
    if (g.colors.empty()) return;
    const double dx = (g.endPoint.x - g.startPoint.x) * box.width(), dy = (g.endPoint.y - g.startPoint.y) * box.height();
    const double length2 = dx * dx + dy * dy;
    const PixelBox area = box.intersected(clip).intersected({0, 0, double(b.width()), double(b.height())});
    if (area.empty()) return;
    const std::size_t n = g.colors.size();
    auto location = [&](std::size_t i) {
        return g.locations.size() == n ? g.locations[i] : (n == 1 ? 0.0 : double(i) / double(n - 1));
    };
    for (int y = static_cast<int>(std::floor(area.y0)); y < static_cast<int>(std::ceil(area.y1)); ++y)
        for (int x = static_cast<int>(std::floor(area.x0)); x < static_cast<int>(std::ceil(area.x1)); ++x) {
            const double sx = box.x0 + g.startPoint.x * box.width(), sy = box.y0 + g.startPoint.y * box.height();
            const double t = length2 > 0 ? std::clamp(((x + 0.5 - sx) * dx + (y + 0.5 - sy) * dy) / length2, 0.0, 1.0) : 0;
            graphics::Color c = g.colors.front();
            if (t >= location(n - 1)) c = g.colors.back();
            for (std::size_t i = 0; i + 1 < n; ++i)
                if (t >= location(i) && t <= location(i + 1)) {
                    const double span = location(i + 1) - location(i);
                    const double f = span > 0 ? (t - location(i)) / span : 0;
                    const auto &a = g.colors[i], &z = g.colors[i + 1];
                    c = graphics::Color::rgba(a.red() + (z.red() - a.red()) * f, a.green() + (z.green() - a.green()) * f,
                                              a.blue() + (z.blue() - a.blue()) * f, a.alpha() + (z.alpha() - a.alpha()) * f);
                    break;
                }
            blendPixel(b, x, y, c.withAlpha(c.alpha() * opacity), 1);
        }
}

// A label's lines as the kit lays them out at the drawn width, centred vertically in its box
// (as the browser shows them), each line placed by the alignment, each run in its own font and
// colour, cut at the label's box.
void drawText(Bitmap& b, const Label& label, const PixelBox& box, Size size, const PixelBox& clip, double opacity,
              double scale) {
    if (label.attributedText().empty()) return;
    const PixelBox area = box.intersected(clip).intersected({0, 0, double(b.width()), double(b.height())});
    if (area.empty()) return;
    const auto measurer = graphics::TextMeasurer::shared();
    const auto layout = measurer->layout(label.attributedText(), label.font(), size.width, label.numberOfLines());
    if (layout.lines.empty()) return;
    const auto& last = layout.lines.back();
    const double offset = std::max(0.0, (size.height - (last.top + last.height)) / 2);
    for (const auto& line : layout.lines) {
        double left = 0;
        if (label.textAlignment() == TextAlignment::Center) left = (size.width - line.width) / 2;
        else if (label.textAlignment() == TextAlignment::Right) left = size.width - line.width;
        double pen = left;
        for (const auto& run : line.runs) {
            const double runX = pen;
            pen += run.width;
            if (run.text.empty()) continue;
            const graphics::Color color = run.color.value_or(label.textColor());
            if (color.alpha() <= 0) continue;
            const auto ink = measurer->rasterize(graphics::toUtf16(run.text), run.font, scale, box.x0 + runX * scale,
                                                 box.y0 + (offset + line.baseline) * scale);
            if (ink.empty()) continue;
            const PixelBox inkArea = area.intersected({double(ink.left), double(ink.top), double(ink.left + ink.width),
                                                       double(ink.top + ink.height)});
            if (inkArea.empty()) continue;
            const graphics::Color shown = color.withAlpha(color.alpha() * opacity);
            for (int y = static_cast<int>(std::floor(inkArea.y0)); y < static_cast<int>(std::ceil(inkArea.y1)); ++y)
                for (int x = static_cast<int>(std::floor(inkArea.x0)); x < static_cast<int>(std::ceil(inkArea.x1)); ++x) {
                    const std::uint8_t a = ink.at(x, y);
                    if (a == 0) continue;
                    const double clipCover =
                        std::clamp(std::min(area.x1, x + 1.0) - std::max(area.x0, double(x)), 0.0, 1.0) *
                        std::clamp(std::min(area.y1, y + 1.0) - std::max(area.y0, double(y)), 0.0, 1.0);
                    blendPixel(b, x, y, shown, clipCover * a / 255.0);
                }
        }
    }
}

void drawView(Bitmap& b, const View& view, Point origin, Size size, double scale, double opacity, PixelBox clip) {
    if (view.isHidden() || view.alpha() <= 0) return;
    opacity *= view.alpha();
    const PixelBox box{origin.x * scale, origin.y * scale, (origin.x + size.width) * scale,
                       (origin.y + size.height) * scale};
    const Layer& layer = view.layer();
    const double radius = layer.cornerRadius * scale;
    if (const auto& bg = view.backgroundColor()) fillBox(b, box, radius, bg->withAlpha(bg->alpha() * opacity), clip);
    if (layer.gradient) drawGradient(b, *layer.gradient, box, clip, opacity);
    if (view.isKindOfClass(ImageView::kClassName))
        drawImage(b, static_cast<const ImageView&>(view), box, clip, opacity, scale);
    if (view.isKindOfClass(Label::kClassName))
        drawText(b, static_cast<const Label&>(view), box, size, clip, opacity, scale);
    if (view.clipsToBounds()) clip = clip.intersected(box);
    const Rect bounds = view.bounds();
    for (const auto& sub : view.subviews()) {
        const Rect f = sub->frame();
        drawView(b, *sub, {origin.x + f.x() - bounds.x(), origin.y + f.y() - bounds.y()}, f.size, scale, opacity, clip);
    }
    if (layer.borderWidth > 0 && layer.borderColor)
        fillBox(b, box, radius, layer.borderColor->withAlpha(layer.borderColor->alpha() * opacity), clip,
                layer.borderWidth * scale);
}

}  // namespace

graphics::Bitmap drawViewHierarchy(const View& view, Size size, double scale, Point origin, Size drawnSize) {
    if (!(size.width > 0 && size.height > 0 && scale > 0)) return {};
    Bitmap b(static_cast<int>(std::ceil(size.width * scale)), static_cast<int>(std::ceil(size.height * scale)));
    if (!(drawnSize.width > 0 && drawnSize.height > 0)) drawnSize = view.bounds().size;
    drawView(b, view, origin, drawnSize, scale, 1, {0, 0, double(b.width()), double(b.height())});
    return b;
}

}  // namespace platform::ui
