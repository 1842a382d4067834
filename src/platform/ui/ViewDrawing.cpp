/*
 * Paints dump entries, not live views, into a bitmap. The entry points size the bitmap and hand an
 * entry to TreePainter, whose view() settles place, shadow and grouping and whose content() paints
 * the inside, calling view() again for the subviews. Entries hold points while boxes, radii and
 * clips are in pixels, so values are multiplied by the scale as they are read. Shadows, groups and
 * transforms are first drawn by temporary painters into scratch bitmaps and then merged into the
 * target.
 */
#include "platform/ui/ViewDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Json.h"
#include "platform/graphics/Image.h"
#include "platform/ui/PixelPainter.h"
#include "platform/ui/TreeDump.h"

namespace platform::ui {

namespace {

using graphics::Bitmap;

// A missing or non-numeric value becomes the fallback, so the painter can read optional entries
// without testing for them first.
double num(const Value& v, double fallback = 0) { return v.getDouble().value_or(fallback); }

// A colour as the dump writes it: "rgba(r,g,b,a)", r, g, b 0..255 and a 0..1.
Color colorOf(const Value& v) {
    // All four numbers must parse, otherwise the colour is clear and paints nothing.
    // "rgba(255,51,0,0.5)" becomes red 1, green 0.2, blue 0 and alpha 0.5.
    const std::string* s = v.getString();
    double r = 0, g = 0, b = 0, a = 0;
    if (!s || std::sscanf(s->c_str(), "rgba(%lf,%lf,%lf,%lf)", &r, &g, &b, &a) != 4) return Color::clearColor();
    return Color::rgba(r / 255, g / 255, b / 255, a);
}

bool has(const Value& v) { return !v.isNone() && !v.isNull(); }

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};

// Anything but an array of at least four values gives a box of zeros, which transformed() rejects
// by its size.
Box boxOf(const Value& v) {
    const Array* a = v.getArray();
    if (!a || a->size() < 4) return {};
    return {num((*a)[0]), num((*a)[1]), num((*a)[2]), num((*a)[3])};
}

// Corner radii in pixels from a radius (points) and an optional corner mask [tl, tr, br, bl].
CornerRadii radiiOf(double radius, const Value& corners, double scale) {
    CornerRadii r{radius * scale, radius * scale, radius * scale, radius * scale};
    // Only an explicit false squares a corner; other values leave it round. A radius of 10 at
    // scale 2 with [true, true, false, false] gives 20, 20, 0, 0.
    if (const Array* a = corners.getArray(); a && a->size() == 4)
        for (int i = 0; i < 4; ++i)
            if (!(*a)[i].getBool().value_or(true)) r[i] = 0;
    return r;
}

// Turns points relative to (ox, oy) into bitmap pixels; ox and oy are already pixels and are not
// scaled. An entry that is not a pair is dropped and its neighbours become adjacent.
std::vector<Point> pointsOf(const Value& v, double ox, double oy, double scale) {
    std::vector<Point> out;
    if (const Array* a = v.getArray())
        for (auto& p : *a)
            if (const Array* xy = p.getArray(); xy && xy->size() == 2)
                out.push_back({ox + num((*xy)[0]) * scale, oy + num((*xy)[1]) * scale});
    return out;
}

Color faded(const Color& c, double opacity) { return c.withAlpha(c.alpha() * opacity); }

class TreePainter {
public:
    TreePainter(Bitmap& b, double scale) : b_(b), p_(b), scale_(scale) {}

    // Draws a view entry whose superview's content origin is at (pox, poy) pixels.
    void view(const Value& e, double pox, double poy, double opacity, const PixelBox& clip) {
        // Leaving here for a hidden or fully transparent view skips its subviews and its shadow
        // too.
        const Value& style = e["style"];
        if (style["hidden"].getBool().value_or(false)) return;
        const double alpha = num(style["alpha"], 1);
        if (alpha <= 0) return;
        const Box local = boxOf(e["local"]);
        // Tested before anything is painted, because transformed() comes back to view() with a
        // copy of the entry that has no transform, and shadow, background and subviews are drawn
        // on that second pass.
        if (has(style["transform"])) {
            transformed(e, pox, poy, opacity * alpha, clip);
            return;
        }
        // With pox 20, a local x of 10, a width of 50 and scale 2, the box runs from 40 to 140
        // pixels.
        const PixelBox box{pox + local.x * scale_, poy + local.y * scale_, pox + (local.x + local.w) * scale_,
                           poy + (local.y + local.h) * scale_};
        const CornerRadii radii = radiiOf(num(style["cornerRadius"]), style["corners"], scale_);
        // The shadow goes straight onto the target before any grouping, so the mask that cuts the
        // content below does not cut the shadow. A view with no shadow also takes the first
        // branch, where shadow() returns at once.
        if (has(style["background"]) || !has(style["shadow"]))
            shadow(style, box, radii, opacity * alpha, clip);
        else
            contentShadow(e, box, radii, opacity * alpha, clip);
        const bool clips = style["clips"].getBool().value_or(false);
        const bool rounded = radii[0] > 0 || radii[1] > 0 || radii[2] > 0 || radii[3] > 0;
        // A faded view with subviews must be flattened first, or overlapping subviews would show
        // through one another. Rounded clipping needs a group as well, since a PixelBox clip can
        // cut only straight edges. A faded view without subviews just passes its opacity on to
        // what it draws.
        const bool group = (alpha < 1 && e["subviews"].getArray()) || has(style["mask"]) || has(style["maskView"]) ||
                           (clips && rounded);
        if (!group) {
            content(e, box, radii, opacity * alpha, clip);
            return;
        }
        // The scratch bitmaps have the target's size, so box and clip hold in them unchanged. The
        // content is drawn at opacity 1 because composite() applies the opacity once for the whole
        // group.
        Bitmap layer(b_.width(), b_.height());
        TreePainter(layer, scale_).content(e, box, radii, 1, clip);
        Bitmap mask(b_.width(), b_.height());
        PixelPainter m(mask);
        const Color solid = Color::blackColor();
        if (has(style["mask"]) || has(style["maskView"])) {
            TreePainter masker(mask, scale_);
            // Mask items are placed from the view's corner like its draw items, and the mask view
            // is placed like a subview there. When both exist they are drawn into the same mask.
            if (const Array* items = style["mask"].getArray())
                for (auto& item : *items) masker.item(item, e, box, clip, 1);
            if (has(style["maskView"])) masker.view(style["maskView"], box.x0, box.y0, 1, clip);
        } else {
            m.fillRoundedRect(box, radii, solid, clip);
        }
        p_.composite(layer, opacity * alpha, &mask);
    }

    // Paints one draw or mask item, with its rect measured from the corner of box. The entry is
    // needed only for text items that carry no text of their own and use the view's. An unknown
    // shape paints nothing.
    void item(const Value& item, const Value& entry, const PixelBox& box, const PixelBox& clip, double opacity) {
        const std::string shape = item["shape"].string();
        const Box r = boxOf(item["rect"]);
        const PixelBox at{box.x0 + r.x * scale_, box.y0 + r.y * scale_, box.x0 + (r.x + r.w) * scale_,
                          box.y0 + (r.y + r.h) * scale_};
        const double lineWidth = num(item["lineWidth"]) * scale_;
        if (shape == "rect") {
            const CornerRadii radii = radiiOf(num(item["radius"]), item["corners"], scale_);
            // Fill comes before stroke so that the outline stays visible over it; either may be
            // missing.
            if (has(item["fill"])) p_.fillRoundedRect(at, radii, faded(colorOf(item["fill"]), opacity), clip);
            if (has(item["stroke"]))
                p_.strokeRoundedRect(at, radii, lineWidth, faded(colorOf(item["stroke"]), opacity), clip);
        } else if (shape == "ellipse") {
            if (has(item["fill"])) p_.fillEllipse(at, faded(colorOf(item["fill"]), opacity), clip);
            if (has(item["stroke"]))
                p_.strokeEllipse(at, lineWidth, faded(colorOf(item["stroke"]), opacity), clip);
        } else if (shape == "path") {
            const auto points = pointsOf(item["points"], box.x0, box.y0, scale_);
            const bool closed = item["closed"].getBool().value_or(false);
            if (has(item["fill"])) p_.fillPolygon(points, faded(colorOf(item["fill"]), opacity), clip);
            if (has(item["stroke"]))
                p_.strokePolyline(points, closed, lineWidth, faded(colorOf(item["stroke"]), opacity), clip);
        } else if (shape == "text") {
            text(has(item["text"]) ? item["text"] : entry["text"], at, r.h, clip, opacity);
        } else if (shape == "image") {
            image(item, at, clip, opacity);
        } else if (shape == "gradient") {
            std::vector<Color> colors;
            std::vector<double> locations;
            if (const Array* a = item["colors"].getArray())
                for (auto& c : *a) colors.push_back(faded(colorOf(c), opacity));
            if (const Array* a = item["locations"].getArray())
                for (auto& l : *a) locations.push_back(num(l));
            // Gradient ends are fractions of the item's box, so (0.5, 1) in a box 200 wide and 100
            // high is 100 across and 100 down from its corner. Without ends of its own the
            // gradient runs from top middle to bottom middle.
            auto unit = [&](const Value& v, Point fallback) {
                const Array* a = v.getArray();
                Point u = a && a->size() == 2 ? Point{num((*a)[0]), num((*a)[1])} : fallback;
                return Point{at.x0 + u.x * at.width(), at.y0 + u.y * at.height()};
            };
            p_.gradient(at, radiiOf(num(item["radius"]), Value(), scale_), unit(item["start"], {0.5, 0}),
                        unit(item["end"], {0.5, 1}), colors, locations, clip);
        }
    }

private:
    // The order here is the stacking order: effect, background, draw items, subviews, border. The
    // clip is taken by value because a clipping view narrows it for what follows, leaving the
    // caller's clip as it was for the next sibling.
    void content(const Value& e, const PixelBox& box, const CornerRadii& radii, double opacity, PixelBox clip) {
        const Value& style = e["style"];
        if (has(style["effect"])) {
            const Value& effect = style["effect"];
            // Blurs the pixels already in the bitmap, so it must run before anything of this view
            // is painted. The blur depth is halved to a sigma: 20 points at scale 2 give 20
            // pixels.
            p_.blur(box.intersected(clip), radii, num(effect["blur"]) / 2 * scale_);
            p_.fillRoundedRect(box, radii, faded(colorOf(effect["tint"]), opacity), clip);
        }
        if (has(style["background"])) p_.fillRoundedRect(box, radii, faded(colorOf(style["background"]), opacity), clip);
        if (style["clips"].getBool().value_or(false)) clip = clip.intersected(box);
        if (const Array* items = e["draw"].getArray())
            for (auto& i : *items) item(i, e, box, clip, opacity);
        double bx = 0, by = 0;
        // Subviews are placed in the bounds' coordinates, so the bounds origin is taken off. With
        // an origin of (0, 50) a subview whose local y is 60 appears 10 points below the view's
        // top.
        if (const Array* o = e["boundsOrigin"].getArray(); o && o->size() == 2) bx = num((*o)[0]), by = num((*o)[1]);
        if (const Array* subs = e["subviews"].getArray())
            for (auto& sub : *subs) view(sub, box.x0 - bx * scale_, box.y0 - by * scale_, opacity, clip);
        if (num(style["borderWidth"]) > 0)
            p_.strokeRoundedRect(box, radii, num(style["borderWidth"]) * scale_, faded(colorOf(style["borderColor"]), opacity),
                                 clip);
    }

    // Casts the shadow of the rounded box. The colour's alpha and the shadow's opacity go into the
    // shape and the view's opacity is applied at the end: alpha 1, shadow opacity 0.3 and view
    // opacity 0.5 give 0.15.
    void shadow(const Value& style, const PixelBox& box, const CornerRadii& radii, double opacity, const PixelBox& clip) {
        const Value& sh = style["shadow"];
        if (!has(sh)) return;
        const Array* offset = sh["offset"].getArray();
        const double dx = offset && offset->size() == 2 ? num((*offset)[0]) * scale_ : 0;
        const double dy = offset && offset->size() == 2 ? num((*offset)[1]) * scale_ : 0;
        const double sigma = num(sh["radius"]) / 2 * scale_;
        Bitmap shape(b_.width(), b_.height());
        // Filled without the caller's clip, which is applied only after the blur. Cutting the
        // shape first would make the shadow fade along the clip's edge as if the box ended there.
        PixelPainter(shape).fillRoundedRect(box.offset(dx, dy), radii, faded(colorOf(sh["color"]), num(sh["opacity"])),
                                            {0, 0, double(b_.width()), double(b_.height())});
        const Bitmap soft = sigma > 0 ? shape.gaussianBlurred(sigma) : shape;
        Bitmap clipped(b_.width(), b_.height());
        PixelPainter(clipped).image(soft, {0, 0, double(b_.width()), double(b_.height())}, 1, clip);
        p_.composite(clipped, opacity, nullptr);
    }

    // A view without a background of its own casts the shadow of what it draws (a label's
    // glyphs), not of its box.
    void contentShadow(const Value& e, const PixelBox& box, const CornerRadii& radii, double opacity, const PixelBox& clip) {
        const Value& sh = e["style"]["shadow"];
        const Array* offset = sh["offset"].getArray();
        const double dx = offset && offset->size() == 2 ? num((*offset)[0]) * scale_ : 0;
        const double dy = offset && offset->size() == 2 ? num((*offset)[1]) * scale_ : 0;
        const double sigma = num(sh["radius"]) / 2 * scale_;
        Bitmap drawn(b_.width(), b_.height());
        // Calls content() and not view(), which would find the same shadow without a background
        // and come back here without end. The whole bitmap is the clip, as parts of the content
        // outside the caller's clip can still throw a shadow into it.
        TreePainter(drawn, scale_).content(e, box, radii, 1, {0, 0, double(b_.width()), double(b_.height())});
        // Recolours the drawing with the shadow's colour while keeping its coverage, so that
        // glyphs of different colours cast one even shadow.
        drawn.tintSourceIn(faded(colorOf(sh["color"]), num(sh["opacity"])));
        Bitmap shape(b_.width(), b_.height());
        shape.draw(drawn, {dx, dy, double(b_.width()), double(b_.height())});
        const Bitmap soft = sigma > 0 ? shape.gaussianBlurred(sigma) : shape;
        Bitmap clipped(b_.width(), b_.height());
        PixelPainter(clipped).image(soft, {0, 0, double(b_.width()), double(b_.height())}, 1, clip);
        p_.composite(clipped, opacity, nullptr);
    }

    void transformed(const Value& e, double pox, double poy, double opacity, const PixelBox& clip) {
        const Box local = boxOf(e["local"]);
        const Array* t = e["style"]["transform"].getArray();
        // Without six numbers or with an empty box nothing is drawn, the subviews included.
        if (!t || t->size() != 6 || local.w <= 0 || local.h <= 0) return;
        // Only the two offsets are lengths and need scaling; the first four values are ratios, the
        // same in points and pixels.
        const AffineTransform m{num((*t)[0]), num((*t)[1]), num((*t)[2]), num((*t)[3]), num((*t)[4]) * scale_,
                                num((*t)[5]) * scale_};
        // Drawn untransformed into a layer of its own size, then mapped about its centre.
        const int lw = static_cast<int>(std::ceil(local.w * scale_)), lh = static_cast<int>(std::ceil(local.h * scale_));
        Bitmap layer(lw, lh);
        Dictionary plain = *e.getDictionary();
        Dictionary style = *e["style"].getDictionary();
        // Leaving the transform in would make view() call this method again without end. The alpha
        // is already part of opacity, so leaving it in would turn 0.5 into 0.25.
        style.remove("transform");
        style.remove("alpha");
        plain.set("style", Value(std::move(style)));
        // Moves the copy to (0, 0) so that the view fills the layer from its corner; its real
        // place returns through centre below.
        plain.set("local", TreeDump::rect(0, 0, local.w, local.h));
        TreePainter(layer, scale_).view(Value(std::move(plain)), 0, 0, 1, {0, 0, double(lw), double(lh)});
        const Point centre{pox + (local.x + local.w / 2) * scale_, poy + (local.y + local.h / 2) * scale_};
        const AffineTransform back = m.inverted();
        // The box the turned layer covers.
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        // The corners are taken relative to the centre. A layer of 100 by 40 turned a quarter has
        // corners at 20 either way across and 50 either way down, so the area is 40 wide and 100
        // high.
        for (Point c : {Point{-lw / 2.0, -lh / 2.0}, Point{lw / 2.0, -lh / 2.0}, Point{-lw / 2.0, lh / 2.0}, Point{lw / 2.0, lh / 2.0}}) {
            const Point q = m.apply(c);
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
        const PixelBox area = PixelBox{centre.x + x0, centre.y + y0, centre.x + x1, centre.y + y1}.intersected(clip).intersected(p_.bounds());
        // Walks the target's pixels and maps each back into the layer. Going the other way would
        // leave gaps wherever the transform enlarges.
        for (int y = static_cast<int>(std::floor(area.y0)); y < static_cast<int>(std::ceil(area.y1)); ++y)
            for (int x = static_cast<int>(std::floor(area.x0)); x < static_cast<int>(std::ceil(area.x1)); ++x) {
                // Samples at pixel centres, hence the 0.5 added here and taken off again below. In
                // a layer 4 wide, a q.x of 0.5 gives u = 0.5 + 2 - 0.5 = 2, the third column.
                const Point q = back.apply({x + 0.5 - centre.x, y + 0.5 - centre.y});
                const double u = q.x + lw / 2.0 - 0.5, v = q.y + lh / 2.0 - 0.5;
                const int ix = static_cast<int>(std::lround(u)), iy = static_cast<int>(std::lround(v));
                // The area is an upright box around a possibly turned layer, so some of its pixels
                // map outside the layer and are left as they are.
                if (ix < 0 || iy < 0 || ix >= lw || iy >= lh) continue;
                const Color c = layer.colorAt(ix, iy);
                if (c.alpha() > 0) p_.blend(x, y, c, opacity);
            }
    }

    void text(const Value& t, const PixelBox& at, double heightPoints, const PixelBox& clip, double opacity) {
        const Array* lines = t["lines"].getArray();
        if (!lines || lines->empty()) return;
        const Value& last = lines->back();
        // Centres the lines vertically using the bottom of the last one. In a box 44 high with a
        // last line at top 20 and height 20 the offset is 2; text taller than the box starts at
        // the top instead of above it.
        const double offset = std::max(0.0, (heightPoints - (num(last["top"]) + num(last["height"]))) / 2);
        const std::string alignment = t["alignment"].string();
        const PixelBox area = at.intersected(clip);
        const double width = at.width() / scale_;
        for (auto& line : *lines) {
            double left = 0;
            if (alignment == "center") left = (width - num(line["width"])) / 2;
            else if (alignment == "right") left = width - num(line["width"]);
            double pen = left;
            if (const Array* runs = line["runs"].getArray())
                for (auto& run : *runs) {
                    const double runX = pen;
                    // Advances by the width stored in the dump, not by one measured here, so the
                    // runs stay where the layout placed them.
                    pen += num(run["width"]);
                    const double size = num(run["font"]["size"], 17);
                    const std::string name = run["font"]["name"].string();
                    // Only weight and slant are read from the name; the glyphs come from the
                    // system font at the run's size.
                    const auto font = graphics::Font::systemFont(size)
                                          .withBold(name.find("Bold") != std::string::npos)
                                          .withItalic(name.find("Oblique") != std::string::npos);
                    p_.text(run["text"].string(), font, scale_, at.x0 + runX * scale_,
                            at.y0 + (offset + num(line["baseline"])) * scale_, faded(colorOf(run["color"]), opacity), area);
                }
        }
    }

    void image(const Value& item, const PixelBox& at, const PixelBox& clip, double opacity) {
        const auto image = graphics::Image::lookup(item["image"]["ref"].string());
        if (!image) return;
        // A snapshot holds a tree as JSON and is painted through view() at the current scale.
        // Taking off the tree's own local position puts its corner on the item's, and the clip
        // keeps it within the item's box.
        if (image->isSnapshot()) {
            const Value tree = parseJson(image->snapshotTree());
            if (!tree.isDictionary()) return;
            const Box local = boxOf(tree["local"]);
            view(tree, at.x0 - local.x * scale_, at.y0 - local.y * scale_, opacity, clip.intersected(at));
            return;
        }
        if (image->bitmap().empty()) return;
        Bitmap pixels = image->bitmap();
        if (has(item["tint"])) pixels.tintSourceIn(colorOf(item["tint"]));
        p_.image(pixels, at, opacity, clip);
    }

    // Held by reference, so the bitmap must outlive the painter. p_ paints into the same bitmap,
    // and b_ supplies the size for the scratch bitmaps.
    Bitmap& b_;
    PixelPainter p_;
    double scale_;
};

}  // namespace

void drawDescription(graphics::Bitmap& bitmap, const Value& entry, double scale, Point originPixels) {
    TreePainter(bitmap, scale).view(entry, originPixels.x, originPixels.y, 1, {0, 0, double(bitmap.width()), double(bitmap.height())});
}

namespace {

// The view's entry drawn into a bitmap of `size` points, as drawViewHierarchy says.
graphics::Bitmap drawHierarchyEntry(const Value& entry, Size size, double scale, Point origin, Size drawnSize) {
    // Rounds up so that a partly covered last row or column still has pixels: 33.5 points at scale
    // 1.5 is 50.25 and becomes 51.
    Bitmap b(static_cast<int>(std::ceil(size.width * scale)), static_cast<int>(std::ceil(size.height * scale)));
    Dictionary d = *entry.getDictionary();
    const Box local = boxOf(d["local"]);
    // If either side is not above 0, both come from the view's own box.
    if (!(drawnSize.width > 0 && drawnSize.height > 0)) drawnSize = {local.w, local.h};
    d.set("local", TreeDump::rect(local.x, local.y, drawnSize.width, drawnSize.height));
    // view() adds the local position again, so it is taken off here. For origin 10, local x 30 and
    // scale 2 this passes -40, and view() adds 60 to reach 20, which is 10 points.
    drawDescription(b, Value(std::move(d)), scale, {(origin.x - local.x) * scale, (origin.y - local.y) * scale});
    return b;
}

}  // namespace

graphics::Bitmap drawViewHierarchy(const View& view, Size size, double scale, Point origin, Size drawnSize) {
    if (!(size.width > 0 && size.height > 0 && scale > 0)) return {};
    return drawHierarchyEntry(TreeDump::view(view), size, scale, origin, drawnSize);
}

graphics::ImagePtr imageOfViewHierarchy(const View& view, Size size, double scale, Point origin, Size drawnSize) {
    if (!(size.width > 0 && size.height > 0 && scale > 0)) return nullptr;
    // The entry is built now and kept in the closure, which holds no reference to the view, so the
    // view may change or go away before the pixels are drawn.
    return graphics::Image::drawnWhenNeeded(size, scale, [entry = TreeDump::view(view), size, scale, origin, drawnSize] {
        return drawHierarchyEntry(entry, size, scale, origin, drawnSize);
    });
}

graphics::Bitmap drawScreenDescription(const Value& screen, double scale) {
    const double w = num(screen["screen"]["width"]), h = num(screen["screen"]["height"]);
    // Written as a negated test so that a NaN size or scale is also refused, as a comparison with
    // NaN is false.
    if (!(w > 0 && h > 0 && scale > 0)) return {};
    Bitmap b(static_cast<int>(std::ceil(w * scale)), static_cast<int>(std::ceil(h * scale)));
    b.fill(Color::blackColor());
    if (const Array* windows = screen["windows"].getArray())
        for (auto& window : *windows) drawDescription(b, window, scale, {0, 0});
    return b;
}

}  // namespace platform::ui
