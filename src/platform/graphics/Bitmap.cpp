/*
 * Fills, scales, tints, crops and blurs bitmaps pixel by pixel. Operations that mix pixels unpack
 * them into floats from 0 to 255, calculate on the premultiplied values and pack the result, which
 * rounds it and limits colour to alpha. Working premultiplied makes blending, sampling and
 * blurring plain weighted sums, in which transparent pixels add no colour. Pixel access indexes
 * the array directly, so the drawing and copying operations first clip or clamp their coordinates.
 */
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace platform::graphics {

namespace {

struct PixelF {
    float r = 0, g = 0, b = 0, a = 0;
};

PixelF unpackPixel(std::uint32_t p) {
    return {float(p & 0xFF), float((p >> 8) & 0xFF), float((p >> 16) & 0xFF), float(p >> 24)};
}

std::uint32_t packPixel(const PixelF& p) {
    auto byte = [](float v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
    std::uint32_t a = byte(p.a);
    // Premultiplied components never exceed alpha.
    std::uint32_t r = std::min(byte(p.r), a), g = std::min(byte(p.g), a), b = std::min(byte(p.b), a);
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Adds the share of `dst` that the source alpha lets through. For black at alpha 128 over opaque
// white, k is about 0.498, so colour becomes 127 and alpha 128 + 127 = 255.
std::uint32_t blendOver(std::uint32_t dst, const PixelF& src) {
    PixelF d = unpackPixel(dst);
    float k = 1.0f - src.a / 255.0f;
    return packPixel({src.r + d.r * k, src.g + d.g * k, src.b + d.b * k, src.a + d.a * k});
}

}  // namespace

Bitmap::Bitmap(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * height_, 0u) {}

Color Bitmap::colorAt(int x, int y) const {
    PixelF p = unpackPixel(pixel(x, y));
    // Keeps the division below from dividing by zero. A stored red of 64 at alpha 128 comes back
    // as 0.5.
    if (p.a <= 0) return Color::rgba(0, 0, 0, 0);
    return Color::rgba(p.r / p.a, p.g / p.a, p.b / p.a, p.a / 255.0);
}

void Bitmap::fill(const Rect& area, const Color& color, Blend blend) {
    Rect clipped = area.intersection(Rect(0, 0, width_, height_));
    // Edges go to the nearest pixel border, without partial coverage: 1.4 to 3.6 fills columns 1,
    // 2 and 3.
    int x0 = static_cast<int>(std::lround(clipped.minX())), x1 = static_cast<int>(std::lround(clipped.maxX()));
    int y0 = static_cast<int>(std::lround(clipped.minY())), y1 = static_cast<int>(std::lround(clipped.maxY()));
    std::uint32_t packed = color.packedPremultiplied();
    PixelF src = unpackPixel(packed);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) setPixel(x, y, blend == Blend::Copy ? packed : blendOver(pixel(x, y), src));
}

void Bitmap::draw(const Bitmap& source, const Rect& destination, double opacity) {
    if (source.empty() || destination.width() <= 0 || destination.height() <= 0 || opacity <= 0) return;
    Rect clipped = destination.intersection(Rect(0, 0, width_, height_));
    if (clipped.isEmpty()) return;
    int x0 = static_cast<int>(std::floor(clipped.minX())), x1 = static_cast<int>(std::ceil(clipped.maxX()));
    int y0 = static_cast<int>(std::floor(clipped.minY())), y1 = static_cast<int>(std::ceil(clipped.maxY()));
    double sx = source.width_ / destination.width(), sy = source.height_ / destination.height();
    float alpha = static_cast<float>(std::clamp(opacity, 0.0, 1.0));
    for (int y = y0; y < y1; ++y) {
        double py = y + 0.5;
        // The floor and ceil above also take in rows the destination only touches; this keeps
        // those whose centre lies inside. As the lower edge is excluded, two destinations sharing
        // that edge do not both paint a row.
        if (py < destination.minY() || py >= destination.maxY()) continue;
        double v = (py - destination.minY()) * sy - 0.5;
        int vy0 = static_cast<int>(std::floor(v));
        float fy = static_cast<float>(v - vy0);
        int ya = std::clamp(vy0, 0, source.height_ - 1), yb = std::clamp(vy0 + 1, 0, source.height_ - 1);
        for (int x = x0; x < x1; ++x) {
            double px = x + 0.5;
            if (px < destination.minX() || px >= destination.maxX()) continue;
            // Pixel centres lie at .5, hence the two shifts by half. With two source pixels over
            // four, column 0 gives u = -0.25, where both clamped neighbours are pixel 0; column 1
            // gives 0.25, three quarters pixel 0 and one quarter pixel 1.
            double u = (px - destination.minX()) * sx - 0.5;
            int ux0 = static_cast<int>(std::floor(u));
            float fx = static_cast<float>(u - ux0);
            int xa = std::clamp(ux0, 0, source.width_ - 1), xb = std::clamp(ux0 + 1, 0, source.width_ - 1);
            PixelF p00 = unpackPixel(source.pixel(xa, ya)), p10 = unpackPixel(source.pixel(xb, ya));
            PixelF p01 = unpackPixel(source.pixel(xa, yb)), p11 = unpackPixel(source.pixel(xb, yb));
            auto lerp2 = [&](float a, float b, float c, float d) {
                return ((a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy) * alpha;
            };
            PixelF s{lerp2(p00.r, p10.r, p01.r, p11.r), lerp2(p00.g, p10.g, p01.g, p11.g),
                     lerp2(p00.b, p10.b, p01.b, p11.b), lerp2(p00.a, p10.a, p01.a, p11.a)};
            setPixel(x, y, blendOver(pixel(x, y), s));
        }
    }
}

// The pixel's old colour plays no part, only its alpha: coverage 128 with opaque red gives red 128
// at alpha 128.
void Bitmap::tintSourceIn(const Color& color) {
    for (auto& p : pixels_) {
        float coverage = static_cast<float>(p >> 24) / 255.0f;
        float a = static_cast<float>(color.alpha()) * coverage;
        p = packPixel({static_cast<float>(color.red()) * a * 255.0f, static_cast<float>(color.green()) * a * 255.0f,
                       static_cast<float>(color.blue()) * a * 255.0f, a * 255.0f});
    }
}

Bitmap Bitmap::subBitmap(const PixelRect& area) const {
    int x0 = std::clamp(area.x, 0, width_), y0 = std::clamp(area.y, 0, height_);
    // The far edges are clamped from x0 and y0 upwards, so an area outside gives an empty bitmap,
    // not a negative size. In ten columns, x = -3 with width 5 gives columns 0 and 1.
    int x1 = std::clamp(area.x + area.width, x0, width_), y1 = std::clamp(area.y + area.height, y0, height_);
    Bitmap out(x1 - x0, y1 - y0);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.setPixel(x - x0, y - y0, pixel(x, y));
    return out;
}

// Blurs along rows into `pass`, then along columns into the result. A Gaussian can be split this
// way, so a pixel costs twice 2 * radius + 1 samples instead of the square of that. Values stay
// floats between the passes and are rounded once.
Bitmap Bitmap::gaussianBlurred(double sigma) const {
    if (empty() || sigma <= 0) return *this;
    // Weights beyond three sigma are negligible; sigma 1.5 gives radius 5 and 11 weights.
    int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> kernel(static_cast<std::size_t>(2 * radius + 1));
    float sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        float w = static_cast<float>(std::exp(-(i * i) / (2 * sigma * sigma)));
        kernel[static_cast<std::size_t>(i + radius)] = w;
        sum += w;
    }
    // Weights that add up to 1 keep an evenly coloured area as it was.
    for (auto& w : kernel) w /= sum;

    std::vector<PixelF> work(pixels_.size()), pass(pixels_.size());
    for (std::size_t i = 0; i < pixels_.size(); ++i) work[i] = unpackPixel(pixels_[i]);
    auto at = [](std::vector<PixelF>& v, int w, int x, int y) -> PixelF& { return v[static_cast<std::size_t>(y) * w + x]; };
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            PixelF acc;
            for (int k = -radius; k <= radius; ++k) {
                const PixelF& s = at(work, width_, std::clamp(x + k, 0, width_ - 1), y);
                float w = kernel[static_cast<std::size_t>(k + radius)];
                acc.r += s.r * w, acc.g += s.g * w, acc.b += s.b * w, acc.a += s.a * w;
            }
            at(pass, width_, x, y) = acc;
        }
    Bitmap out(width_, height_);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            PixelF acc;
            for (int k = -radius; k <= radius; ++k) {
                const PixelF& s = at(pass, width_, x, std::clamp(y + k, 0, height_ - 1));
                float w = kernel[static_cast<std::size_t>(k + radius)];
                acc.r += s.r * w, acc.g += s.g * w, acc.b += s.b * w, acc.a += s.a * w;
            }
            out.setPixel(x, y, packPixel(acc));
        }
    return out;
}

}  // namespace platform::graphics
