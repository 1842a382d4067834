#pragma once
// Points, sizes, rectangles and edge insets in points (double precision), the way the view
// tree and the graphics values measure them. Origins are top-left, y grows downwards.

#include <algorithm>
#include <cmath>

namespace platform::graphics {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    friend bool operator==(const Rect&, const Rect&) = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return size.isEmpty(); }

    // Half-open on the far edges, as hit testing counts them.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    // The overlap, or an empty rectangle at the origin when there is none.
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect unionWith(const Rect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        return {x0, y0, std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
};

// The largest rectangle of `content`'s aspect ratio that fits in `bounds`, centred in it.
inline Rect aspectFitRect(Size content, const Rect& bounds) {
    if (content.width <= 0 || content.height <= 0) return {bounds.midX(), bounds.midY(), 0, 0};
    double scale = std::min(bounds.width() / content.width, bounds.height() / content.height);
    double w = content.width * scale, h = content.height * scale;
    return {bounds.midX() - w / 2, bounds.midY() - h / 2, w, h};
}

// The smallest rectangle of `content`'s aspect ratio that covers `bounds`, centred on it.
inline Rect aspectFillRect(Size content, const Rect& bounds) {
    if (content.width <= 0 || content.height <= 0) return {bounds.midX(), bounds.midY(), 0, 0};
    double scale = std::max(bounds.width() / content.width, bounds.height() / content.height);
    double w = content.width * scale, h = content.height * scale;
    return {bounds.midX() - w / 2, bounds.midY() - h / 2, w, h};
}

// Rounds a length up to the next multiple of 1/scale (a whole device pixel).
inline double ceilToPixel(double v, double scale = 1) {
    if (scale <= 0) scale = 1;
    return std::ceil(v * scale - 1e-9) / scale;
}

}  // namespace platform::graphics
