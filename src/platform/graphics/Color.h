#pragma once
// A colour value: red, green, blue and alpha from 0 to 1, or a white level and alpha (a
// grey made in the white colour space, which remembers that it was given as a white level).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::graphics {

class Color {
public:
    enum class Space { Rgb, White };

    Color() = default;  // clear (white 0, alpha 0)
    static Color rgba(double r, double g, double b, double a = 1);
    // Components given as n/255, the way colour tables are written.
    static Color rgb255(int r, int g, int b, double a = 1);
    static Color white(double level, double a = 1);

    Space space() const { return space_; }
    double red() const { return r_; }
    double green() const { return g_; }
    double blue() const { return b_; }
    double alpha() const { return a_; }
    // The white level of a white-space colour; for an RGB colour its perceived grey.
    double whiteLevel() const;

    Color withAlpha(double a) const;
    bool isOpaque() const { return a_ >= 1; }
    // Premultiplied 8-bit RGBA, as bitmaps store pixels.
    unsigned packedPremultiplied() const;

    // "rgba(r,g,b,a)" with components 0..255 (alpha a fraction), for dumps and logs.
    std::string description() const;

    // The stored colour text: "rgb(R,G,B)" for an opaque colour, else "rgba(R,G,B,A)", each a
    // whole number from 0 to 255 (a white level stands for all three). Configuration files
    // written for the widget keep colours this way, so the format may not change.
    std::string toCss() const;
    // The colour of such a text, or nothing: it begins with "rgb(" or "rgba(", ends with ")",
    // holds 3 or 4 comma-separated numbers (a fourth is the alpha, whatever the prefix; blanks
    // before a number are skipped), each from 0 to 255.
    static std::optional<Color> fromCss(std::string_view text);
    // 0xAARRGGBB.
    std::uint32_t toARGB() const;
    static Color fromARGB(std::uint32_t argb);
    // 0.299 R + 0.587 G + 0.114 B (a white level counts for all three).
    double perceptiveLuminance() const;
    // Black on a light colour (luminance at least 0.5), white on a dark one.
    Color contrastingTextColor() const;

    friend bool operator==(const Color& a, const Color& b) = default;

    // The platform colours the screens name.
    static Color clearColor() { return white(0, 0); }
    static Color blackColor() { return white(0); }
    static Color whiteColor() { return white(1); }
    static Color lightGrayColor() { return white(2.0 / 3.0); }
    static Color darkGrayColor() { return white(1.0 / 3.0); }
    static Color grayColor() { return white(0.5); }
    static Color redColor() { return rgba(1, 0, 0); }
    static Color greenColor() { return rgba(0, 1, 0); }
    static Color blueColor() { return rgba(0, 0, 1); }
    static Color yellowColor() { return rgba(1, 1, 0); }
    static Color orangeColor() { return rgba(1, 0.5, 0); }
    // The default tint of controls when nothing sets one.
    static Color systemBlue() { return rgb255(0, 122, 255); }
    static Color systemRed() { return rgb255(255, 59, 48); }

private:
    Space space_ = Space::White;
    double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

}  // namespace platform::graphics
