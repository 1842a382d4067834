#pragma once
// A bitmap of 8-bit RGBA pixels, premultiplied by alpha, row by row from the top. Drawing
// composites source-over; scaled drawing samples bilinearly.
//
// Threads: a bitmap is a value; one thread at a time.

#include <cstdint>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

namespace platform::graphics {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class Bitmap {
public:
    Bitmap() = default;
    // A transparent bitmap; sizes below 0 count as 0.
    Bitmap(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ == 0 || height_ == 0; }

    // Premultiplied pixel as r | g << 8 | b << 16 | a << 24.
    std::uint32_t pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    void setPixel(int x, int y, std::uint32_t premultiplied) {
        pixels_[static_cast<std::size_t>(y) * width_ + x] = premultiplied;
    }
    // The colour at a pixel, not premultiplied.
    Color colorAt(int x, int y) const;
    const std::vector<std::uint32_t>& pixels() const { return pixels_; }

    // Fills a rectangle (pixels, clipped to the bitmap): Copy replaces, SourceOver blends.
    enum class Blend { Copy, SourceOver };
    void fill(const Rect& area, const Color& color, Blend blend = Blend::SourceOver);
    void fill(const Color& color, Blend blend = Blend::Copy) { fill(Rect(0, 0, width_, height_), color, blend); }

    // Draws `source` scaled into `destination` (pixels, may be fractional and partly outside),
    // sampling bilinearly with edge pixels extended, blended source-over with `opacity`.
    void draw(const Bitmap& source, const Rect& destination, double opacity = 1);

    // Keeps every pixel's coverage and gives it `color` (the source-in blend of a colour
    // fill over the bitmap): the shape stays, every visible pixel takes the colour.
    void tintSourceIn(const Color& color);

    // The pixels inside `area` (clipped to the bitmap).
    Bitmap subBitmap(const PixelRect& area) const;

    // A Gaussian blur with standard deviation `sigma` pixels over an edge-extended copy,
    // cut back to the bitmap's extent.
    Bitmap gaussianBlurred(double sigma) const;

    friend bool operator==(const Bitmap&, const Bitmap&) = default;

private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace platform::graphics
