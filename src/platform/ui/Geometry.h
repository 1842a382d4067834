#pragma once
// The graphics values the kit speaks in, brought into the kit's namespace, and the affine
// transform of views.

#include <cmath>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform::ui {

using graphics::AttributedString;
using graphics::Color;
using graphics::EdgeInsets;
using graphics::Font;
using graphics::Image;
using graphics::ImagePtr;
using graphics::Point;
using graphics::Rect;
using graphics::Size;
using graphics::TextAttributes;
using graphics::TextRange;

// x' = a x + c y + tx, y' = b x + d y + ty
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), k = std::cos(radians);
        return {k, s, -s, k, 0, 0};
    }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }

    bool isIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && tx == 0 && ty == 0; }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        if (det == 0) return {};
        AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
        r.tx = -(r.a * tx + r.c * ty);
        r.ty = -(r.b * tx + r.d * ty);
        return r;
    }
    // The rotation angle, for dumps.
    double angle() const { return std::atan2(b, a); }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace platform::ui
