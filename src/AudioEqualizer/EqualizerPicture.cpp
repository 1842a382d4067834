// The picture of a preset's gain curve: a dashed axis at 0 dB and a two-pixel line through the
// ten band gains, +6 dB at the top edge and -6 dB at the bottom (the preamp is not drawn).
#include "AudioEqualizer/Equalizer.h"

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>

namespace tonaric {

namespace {

using platform::graphics::Bitmap;
using platform::graphics::Color;

struct CurvePoint {
    double x, y;
};

// Paints the pixels whose centres lie within half the width of the segment a-b; `dash` keeps
// only the columns where the dash pattern is on.
void strokeSegment(Bitmap& bitmap, CurvePoint a, CurvePoint b, double width, const Color& color,
                   double dashOn = 0, double dashOff = 0) {
    const double half = width / 2;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - half)));
    const int x1 = std::min(bitmap.width() - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + half)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - half)));
    const int y1 = std::min(bitmap.height() - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + half)));
    const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double t = len2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0;
            const double ex = a.x + t * dx - px, ey = a.y + t * dy - py;
            if (ex * ex + ey * ey > half * half) continue;
            if (dashOn > 0 && std::fmod(t * std::sqrt(len2), dashOn + dashOff) >= dashOn) continue;
            bitmap.fill(platform::graphics::Rect(x, y, 1, 1), color);
        }
    }
}

}  // namespace

std::shared_ptr<const platform::graphics::Image> Equalizer::imageWithSize(const platform::graphics::Size& size,
                                                                          const Color& lineColor,
                                                                          const Color& axisColor, bool) const {
    const double scale = 1;  // the screen's scale on Linux
    const int w = std::max(0, static_cast<int>(std::lround(size.width * scale)));
    const int h = std::max(0, static_cast<int>(std::lround(size.height * scale)));
    Bitmap bitmap(w, h);
    const double lineWidth = 2 * scale;
    strokeSegment(bitmap, {0, h / 2.0}, {w - 1.0, h / 2.0}, lineWidth, axisColor, scale, 4 * scale);
    const size_t n = bands_.size();
    CurvePoint previous{};
    for (size_t i = 0; i < n; ++i) {
        const double x = n > 1 ? static_cast<double>(w) / static_cast<double>(n - 1) * static_cast<double>(i) : 0;
        const double y = std::clamp(h / 2.0 + (h / 2.0) * (bands_[i]->gain() / -6.0), 0.0, h - 1.0);
        if (i > 0) strokeSegment(bitmap, previous, {x, y}, lineWidth, lineColor);
        previous = {x, y};
    }
    return platform::graphics::Image::withBitmap(std::move(bitmap), 1);
}

}  // namespace tonaric
