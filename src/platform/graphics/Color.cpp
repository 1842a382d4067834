/*
 * Builds colours whose components are limited to 0 to 1 and converts them to packed numbers and
 * CSS-like text, and back from some of these. The factories do the limiting, so later arithmetic
 * can rely on the range. The two packed forms are not interchangeable: the pixel form is
 * premultiplied with red in the lowest byte, the ARGB form is not premultiplied and has blue
 * there.
 */
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::graphics {

namespace {
double clampUnit(double v) { return std::clamp(v, 0.0, 1.0); }
unsigned toByte(double v) { return static_cast<unsigned>(std::lround(clampUnit(v) * 255.0)); }
}  // namespace

Color Color::rgba(double r, double g, double b, double a) {
    Color c;
    c.space_ = Space::Rgb;
    c.r_ = clampUnit(r);
    c.g_ = clampUnit(g);
    c.b_ = clampUnit(b);
    c.a_ = clampUnit(a);
    return c;
}

Color Color::rgb255(int r, int g, int b, double a) { return rgba(r / 255.0, g / 255.0, b / 255.0, a); }

Color Color::white(double level, double a) {
    Color c;
    c.space_ = Space::White;
    // A grey fills all three components, so code reading red, green and blue needs no special case
    // for it.
    c.r_ = c.g_ = c.b_ = clampUnit(level);
    c.a_ = clampUnit(a);
    return c;
}

double Color::whiteLevel() const {
    // A grey returns its level exactly, without the rounding a weighted sum could bring in.
    if (space_ == Space::White) return r_;
    return 0.299 * r_ + 0.587 * g_ + 0.114 * b_;
}

Color Color::withAlpha(double a) const {
    Color c = *this;
    c.a_ = clampUnit(a);
    return c;
}

unsigned Color::packedPremultiplied() const {
    // Multiplying before rounding keeps each component at or below alpha: white at alpha 0.5 gives
    // 128 in all four bytes.
    unsigned r = toByte(r_ * a_), g = toByte(g_ * a_), b = toByte(b_ * a_), a = toByte(a_);
    return r | (g << 8) | (b << 16) | (a << 24);
}

std::string Color::description() const {
    char buffer[64];
    double alpha = std::round(a_ * 1000) / 1000;
    std::snprintf(buffer, sizeof buffer, "rgba(%u,%u,%u,%g)", toByte(r_), toByte(g_), toByte(b_), alpha);
    return buffer;
}

namespace {
// A component as a byte: times 255 in single precision, rounded half away from zero.
unsigned cssComponentByte(double v) { return static_cast<unsigned>(std::lround(static_cast<float>(clampUnit(v)) * 255.0f)); }

// A number the way integer text is read: blanks skipped, digits up to the first other
// character, no digits at all read as 0.
long long cssLeadingInteger(std::string_view part) {
    // " 12px" reads as 12 and "-5" as -5, which fromCss then refuses as out of range.
    size_t i = 0;
    while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
    long long value = 0;
    for (; i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i) {
        value = value * 10 + (part[i] - '0');
        if (value > 100000) break;  // far out of range already; stop before it can overflow
    }
    return negative ? -value : value;
}
}  // namespace

// Alpha is written as a byte, not as a fraction as in description. Red at alpha 0.5 becomes
// "rgba(255,0,0,128)", which fromCss reads back to the same bytes.
std::string Color::toCss() const {
    const unsigned r = cssComponentByte(r_), g = cssComponentByte(g_), b = cssComponentByte(b_),
                   a = cssComponentByte(a_);
    char buffer[48];
    if (a == 255)
        std::snprintf(buffer, sizeof buffer, "rgb(%u,%u,%u)", r, g, b);
    else
        std::snprintf(buffer, sizeof buffer, "rgba(%u,%u,%u,%u)", r, g, b, a);
    return buffer;
}

// Either prefix may carry three or four numbers, and a missing alpha counts as 255. An empty part
// reads as 0, so "rgb(,,)" is opaque black, while one value outside 0 to 255 refuses the whole
// text.
std::optional<Color> Color::fromCss(std::string_view text) {
    if (text.empty() || text.back() != ')') return std::nullopt;
    size_t start;
    if (text.starts_with("rgb("))
        start = 4;
    else if (text.starts_with("rgba("))
        start = 5;
    else
        return std::nullopt;
    if (text.size() < start + 1) return std::nullopt;
    const std::string_view inside = text.substr(start, text.size() - 1 - start);
    std::vector<long long> values;
    size_t from = 0;
    while (true) {
        const size_t comma = inside.find(',', from);
        values.push_back(cssLeadingInteger(inside.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from)));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    if (values.size() != 3 && values.size() != 4) return std::nullopt;
    if (values.size() == 3) values.push_back(255);
    for (long long v : values)
        if (v < 0 || v > 255) return std::nullopt;
    return rgba(values[0] / 255.0, values[1] / 255.0, values[2] / 255.0, values[3] / 255.0);
}

std::uint32_t Color::toARGB() const {
    return (cssComponentByte(a_) << 24) | (cssComponentByte(r_) << 16) | (cssComponentByte(g_) << 8) | cssComponentByte(b_);
}

Color Color::fromARGB(std::uint32_t argb) {
    return rgba(((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0, (argb >> 24) / 255.0);
}

double Color::perceptiveLuminance() const { return 0.299 * r_ + 0.587 * g_ + 0.114 * b_; }

// Alpha has no influence: pure green, at 0.587, gets black text and pure red, at 0.299, gets
// white.
Color Color::contrastingTextColor() const { return perceptiveLuminance() >= 0.5 ? blackColor() : whiteColor(); }

}  // namespace platform::graphics
