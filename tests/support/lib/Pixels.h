#pragma once
// Looking at a screen's pixels as the snapshot renderer draws it (KitHarness::render): colours
// compared channel by channel, a translucent colour put over what is under it, the pixels of a
// box in points counted by colour, and a hairline found one pixel thick. At 2 pixels a point a
// half-point line covers one whole pixel row, so its colour is exact and a tight tolerance holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace testsupport::pixels {

using platform::graphics::Bitmap;
using platform::graphics::Color;
using platform::graphics::Rect;

// How far two colours are apart: the largest channel difference, 0 to 255.
inline int distance(const Color& a, const Color& b) {
    auto d = [](double x, double y) { return static_cast<int>(std::lround(std::abs(x - y) * 255)); };
    return std::max({d(a.red(), b.red()), d(a.green(), b.green()), d(a.blue(), b.blue())});
}

// `top` as it shows over the opaque `under`.
inline Color over(const Color& top, const Color& under) {
    const double a = top.alpha();
    return Color::rgba(top.red() * a + under.red() * (1 - a), top.green() * a + under.green() * (1 - a),
                       top.blue() * a + under.blue() * (1 - a), 1);
}

inline std::string describe(const Color& c) {
    std::ostringstream s;
    s << "rgb(" << std::lround(c.red() * 255) << ", " << std::lround(c.green() * 255) << ", " << std::lround(c.blue() * 255)
      << ")";
    return s.str();
}

// The pixels of `box` (in points) that are within `tolerance` of `color`.
inline int count(const Bitmap& shot, const Rect& box, double scale, const Color& color, int tolerance) {
    int n = 0;
    const int x0 = std::max(0, static_cast<int>(std::floor(box.x() * scale)));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.y() * scale)));
    const int x1 = std::min(shot.width(), static_cast<int>(std::ceil(box.maxX() * scale)));
    const int y1 = std::min(shot.height(), static_cast<int>(std::ceil(box.maxY() * scale)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (distance(shot.colorAt(x, y), color) <= tolerance) ++n;
    return n;
}

// The colour of the pixel under the point (x, y).
inline Color at(const Bitmap& shot, double x, double y, double scale) {
    return shot.colorAt(static_cast<int>(std::floor(x * scale)), static_cast<int>(std::floor(y * scale)));
}

// A line of one pixel row at `y` (points, the line's top edge) from `x0` to `x1` in `line`
// (already put over what is under it), with `under` on the pixel rows above and below: drawn,
// one pixel thick, and not longer than asked (the pixel before `x0` is `under` too, when
// `startsAtX0`). Every fourth pixel is looked at, and each must be within `tolerance`.
inline ::testing::AssertionResult hairline(const Bitmap& shot, double scale, double y, double x0, double x1,
                                           const Color& line, const Color& under, int tolerance, bool startsAtX0 = true) {
    const int row = static_cast<int>(std::lround(y * scale));
    if (row < 1 || row + 1 >= shot.height()) return ::testing::AssertionFailure() << "row " << row << " is off the picture";
    const int first = static_cast<int>(std::ceil(x0 * scale)), last = static_cast<int>(std::floor(x1 * scale)) - 1;
    for (int x = first; x <= last; x += 4) {
        const Color on = shot.colorAt(x, row), above = shot.colorAt(x, row - 1), below = shot.colorAt(x, row + 1);
        if (distance(on, line) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << row << ") is " << describe(on) << ", the line is "
                                                 << describe(line);
        if (distance(above, under) > tolerance || distance(below, under) > tolerance)
            return ::testing::AssertionFailure() << "at x " << x << " the line is more than a pixel thick: above "
                                                 << describe(above) << ", below " << describe(below);
    }
    if (startsAtX0 && first >= 2) {
        const Color before = shot.colorAt(first - 2, row);
        if (distance(before, under) > tolerance)
            return ::testing::AssertionFailure() << "the line starts before x " << x0 << ": " << describe(before);
    }
    return ::testing::AssertionSuccess();
}

}  // namespace testsupport::pixels
