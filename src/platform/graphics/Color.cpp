#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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
    c.r_ = c.g_ = c.b_ = clampUnit(level);
    c.a_ = clampUnit(a);
    return c;
}

double Color::whiteLevel() const {
    if (space_ == Space::White) return r_;
    return 0.299 * r_ + 0.587 * g_ + 0.114 * b_;
}

Color Color::withAlpha(double a) const {
    Color c = *this;
    c.a_ = clampUnit(a);
    return c;
}

unsigned Color::packedPremultiplied() const {
    unsigned r = toByte(r_ * a_), g = toByte(g_ * a_), b = toByte(b_ * a_), a = toByte(a_);
    return r | (g << 8) | (b << 16) | (a << 24);
}

std::string Color::description() const {
    char buffer[64];
    double alpha = std::round(a_ * 1000) / 1000;
    std::snprintf(buffer, sizeof buffer, "rgba(%u,%u,%u,%g)", toByte(r_), toByte(g_), toByte(b_), alpha);
    return buffer;
}

}  // namespace platform::graphics
