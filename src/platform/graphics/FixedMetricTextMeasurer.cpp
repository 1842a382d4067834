/*
 * Measures and draws text without reading a font: widths and line metrics are fixed fractions of
 * the point size, and each UTF-16 unit that is not blank is drawn as a solid box. rasterize spaces
 * its boxes by the same advance that measuring uses, scaled to pixels, so drawn text takes up the
 * width it was measured at.
 */
#include <algorithm>
#include <cmath>

#include "platform/graphics/TextMeasurer.h"

namespace platform::graphics {

namespace {

bool isBlankUnit(char16_t c) { return c == u' ' || c == u'\t' || c == 0xa0 || c == 0x3000 || c == u'\n'; }

// How much of [a0, a1) the interval [b0, b1) covers.
double overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

}  // namespace

LineMetrics FixedMetricTextMeasurer::lineMetrics(const Font& font) const {
    double size = font.pointSize();
    return {0.8 * size, 0.2 * size, 1.2 * size};
}

double FixedMetricTextMeasurer::advance(std::u16string_view text, const Font& font) const {
    // Three units at 10 points measure 15, or 18 in bold. A character stored as a surrogate pair
    // counts as two units.
    return static_cast<double>(text.size()) * font.pointSize() * (font.isBold() ? 0.6 : 0.5);
}

TextCoverage FixedMetricTextMeasurer::rasterize(std::u16string_view text, const Font& font, double scale, double x,
                                                double baseline) const {
    TextCoverage out;
    // Written as "not greater than zero" so that a NaN is turned away too.
    if (text.empty() || !(scale > 0) || !(font.pointSize() > 0)) return out;
    const double unit = advance(u"x", font) * scale;
    const double inkTop = baseline - 0.7 * font.pointSize() * scale;
    // The edges go outwards to whole pixels: a box from 2.5 to 7.5 gives left 2 and width 6.
    out.left = static_cast<int>(std::floor(x));
    out.top = static_cast<int>(std::floor(inkTop));
    out.width = static_cast<int>(std::ceil(x + unit * static_cast<double>(text.size()))) - out.left;
    out.height = static_cast<int>(std::ceil(baseline)) - out.top;
    if (out.empty()) return out;
    out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isBlankUnit(text[i])) continue;
        // A tenth of the advance stays clear on both sides: with a unit of 10 from x 0, the boxes
        // run from 1 to 9 and from 11 to 19.
        const double x0 = x + unit * (static_cast<double>(i) + 0.1), x1 = x + unit * (static_cast<double>(i) + 0.9);
        for (int py = out.top; py < out.top + out.height; ++py) {
            const double cy = overlap(py, py + 1.0, inkTop, baseline);
            if (cy <= 0) continue;
            for (int px = static_cast<int>(std::floor(x0)); px < static_cast<int>(std::ceil(x1)); ++px) {
                auto& a = out.alpha[static_cast<std::size_t>(py - out.top) * out.width + (px - out.left)];
                // Coverage is the share of the pixel's width times the share of its height, added
                // to what a neighbouring box left there. The cap at 1 keeps the sum within a byte.
                const double cover = a / 255.0 + overlap(px, px + 1.0, x0, x1) * cy;
                a = static_cast<std::uint8_t>(std::lround(std::min(1.0, cover) * 255));
            }
        }
    }
    return out;
}

}  // namespace platform::graphics
