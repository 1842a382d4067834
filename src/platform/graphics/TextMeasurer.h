#pragma once
// Measures text and breaks it into lines, for labels, buttons and the tree dump.
//
// Lines break at the opportunities of ICU's line-break rules (between words, after hyphens,
// wherever CJK text allows) and always at line feeds; a word longer than the line is broken
// between characters. Spaces at the end of a line do not count towards its width. With a
// line limit the last line is cut at the tail with an ellipsis ("…") when text is left over.
//
// Two measurers: `ShapingTextMeasurer` shapes with HarfBuzz over FreeType using DejaVu Sans
// (regular, bold and their oblique faces, hinting off) and the fallback faces of FontFiles.h,
// which gives the same widths on every Debian 12 machine;
// `FixedMetricTextMeasurer` uses a formula for tests that want hand-checkable numbers.
// `TextMeasurer::shared()` is the shaping one unless a test installed another.
//
// Threads: any; measurers are immutable apart from an internal width cache (locked).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/FontFiles.h"
#include "platform/graphics/Geometry.h"

namespace platform::graphics {

struct TextLineRun {
    TextRange range;            // UTF-16 range in the source string
    std::string text;           // what the line shows of that range (the ellipsis included)
    Font font;                  // the run's font, else the base font
    std::optional<Color> color; // the run's colour; unset means the base colour
    std::optional<std::string> link;  // the run's link address
    double width = 0;
};

struct TextLine {
    TextRange range;   // UTF-16 range of the source text on this line (no line feed)
    std::string text;  // the shown text, trailing spaces dropped, ellipsis added when cut
    double width = 0;  // without trailing spaces
    double top = 0;    // y of the line's top
    double height = 0;
    double baseline = 0;  // y of the baseline
    bool truncated = false;
    std::vector<TextLineRun> runs;
};

struct TextLayout {
    std::vector<TextLine> lines;
    Size size;  // widest line x total height, not rounded
    bool truncated = false;
};

// The ink of a piece of text: how much of each pixel (0..255) inside a box of pixels it covers.
// Colour glyphs (emoji) bring their own colours; every other pixel takes the text's colour.
struct TextCoverage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> alpha;  // row by row from the top
    // Empty when the text has no colour glyphs; else per pixel a colour glyph's premultiplied
    // colour (0xAARRGGBB), or 0 where the pixel takes the text's colour.
    std::vector<std::uint32_t> color;

    bool empty() const { return width <= 0 || height <= 0; }
    // The coverage at a pixel of the target; 0 outside the box.
    std::uint8_t at(int x, int y) const {
        x -= left, y -= top;
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return alpha[static_cast<std::size_t>(y) * width + x];
    }
    std::uint32_t colorAt(int x, int y) const {
        x -= left, y -= top;
        if (color.empty() || x < 0 || y < 0 || x >= width || y >= height) return 0;
        return color[static_cast<std::size_t>(y) * width + x];
    }
};

class TextMeasurer {
public:
    virtual ~TextMeasurer() = default;

    virtual LineMetrics lineMetrics(const Font& font) const = 0;
    // The advance of a piece of text set in one font.
    virtual double advance(std::u16string_view text, const Font& font) const = 0;
    virtual std::string name() const = 0;
    // The ink of `text` set in `font` at `scale` pixels per point, the pen starting at `x` on
    // the baseline `baseline` (both in pixels). Glyphs are placed as `advance` measures them.
    virtual TextCoverage rasterize(std::u16string_view text, const Font& font, double scale, double x,
                                   double baseline) const = 0;

    // Lays `text` out. A `maxWidth` of 0 or less means no width limit; a `maxLines` of 0 no
    // line limit. Characters without a font attribute are set in `baseFont`.
    TextLayout layout(const AttributedString& text, const Font& baseFont, double maxWidth = 0,
                      int maxLines = 0) const;
    Size size(const AttributedString& text, const Font& baseFont, double maxWidth = 0, int maxLines = 0) const {
        return layout(text, baseFont, maxWidth, maxLines).size;
    }

    static std::shared_ptr<TextMeasurer> shared();
    // Installs a measurer for the whole process (tests); returns the previous one.
    static std::shared_ptr<TextMeasurer> setShared(std::shared_ptr<TextMeasurer> measurer);
};

// Every UTF-16 unit advances 0.5 x the point size (0.6 x for bold); ascender 0.8 x size,
// descender 0.2 x size, line height 1.2 x size. Its ink is a block per unit that is not a
// space: the middle 80 % of the unit's advance, from the baseline up to 0.7 x size.
class FixedMetricTextMeasurer final : public TextMeasurer {
public:
    LineMetrics lineMetrics(const Font& font) const override;
    double advance(std::u16string_view text, const Font& font) const override;
    TextCoverage rasterize(std::u16string_view text, const Font& font, double scale, double x,
                           double baseline) const override;
    std::string name() const override { return "fixed-metric"; }
};

// HarfBuzz shaping over FreeType faces of DejaVu Sans, falling back per character to the faces
// of FontFiles.h for what DejaVu Sans has no glyph for. Widths are the unhinted advances of the
// shaped glyphs (kerning included), scaled linearly from the fonts' design units; the ink is
// the same shaped glyphs rendered unhinted by FreeType, anti-aliased, at their fractional
// positions, emoji in their own colours. Right-to-left scripts are shaped and drawn right to
// left inside a left-to-right line. Lines take their height from DejaVu Sans.
class ShapingTextMeasurer final : public TextMeasurer {
public:
    // Opens the DejaVu Sans files in `fontDirectory` (default: Debian's fonts-dejavu-core
    // folder) and the fallback faces. `ok()` is false, with `problem()` naming the file, when
    // a DejaVu face cannot be read; a fallback that cannot be read is left out and named by
    // `missingFallbacks()` (its characters then show as missing glyphs).
    explicit ShapingTextMeasurer(std::string fontDirectory = "/usr/share/fonts/truetype/dejavu",
                                 std::vector<FontFile> fallbacks = defaultFallbackFonts());
    ~ShapingTextMeasurer() override;

    bool ok() const;
    std::string problem() const;
    std::vector<std::string> missingFallbacks() const;

    LineMetrics lineMetrics(const Font& font) const override;
    double advance(std::u16string_view text, const Font& font) const override;
    TextCoverage rasterize(std::u16string_view text, const Font& font, double scale, double x,
                           double baseline) const override;
    std::string name() const override { return "harfbuzz-dejavu"; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::graphics
