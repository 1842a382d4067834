#pragma once
// One font face for the shaping measurer: FreeType reads the file, its vertical metrics and
// its glyphs; HarfBuzz shapes with the face's own OpenType tables at one unit per design
// unit, so advances are exact integers. A colour face (emoji) holds bitmaps at a fixed size,
// which are scaled to the size asked for.
//
// Threads: the owner locks around `render` (the face's size and transform are shared state).

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::graphics {

class FtLibrary {
public:
    FtLibrary();
    ~FtLibrary();
    FtLibrary(const FtLibrary&) = delete;
    FtLibrary& operator=(const FtLibrary&) = delete;
    FT_Library get() const { return library_; }

private:
    FT_Library library_ = nullptr;
};

// The ink of one glyph: coverage per pixel, and for a colour glyph its premultiplied colour
// per pixel (0xAARRGGBB).
struct GlyphInk {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> alpha;
    std::vector<std::uint32_t> color;
};

class ShapingFace {
public:
    ShapingFace() = default;
    ~ShapingFace();
    ShapingFace(const ShapingFace&) = delete;
    ShapingFace& operator=(const ShapingFace&) = delete;

    // False, with `problem` naming the file, when it cannot be read.
    bool open(FT_Library library, const std::string& path, int faceIndex, std::string& problem);
    bool isOpen() const { return font_ != nullptr; }
    bool isColor() const { return color_; }
    bool covers(char32_t c) const { return ft_ && FT_Get_Char_Index(ft_, c) != 0; }

    double unitsPerEm() const { return unitsPerEm_; }
    // Design units; the descender positive.
    double ascender() const { return ascender_; }
    double descender() const { return descender_; }
    double height() const { return height_; }

    // Shapes text[from, to) with the whole text as context; the caller destroys the buffer.
    hb_buffer_t* shape(std::u16string_view text, std::size_t from, std::size_t to, bool rightToLeft) const;

    // Gets ready to render glyphs `pixelSize` pixels per em; false when the face cannot.
    bool setPixelSize(double pixelSize);
    // A glyph with its pen at (x, y) in pixels (y the baseline), at the size set last.
    bool render(unsigned glyph, double x, double y, GlyphInk& out);

private:
    // A colour glyph's bitmap as the face holds it (premultiplied BGRA, rows of `width`),
    // decoded once: decoding is most of drawing one.
    struct StrikeBitmap {
        int left = 0, top = 0, width = 0, height = 0;
        std::vector<unsigned char> bgra;
    };
    bool renderOutline(unsigned glyph, double x, double y, GlyphInk& out);
    bool renderBitmap(unsigned glyph, double x, double y, GlyphInk& out);
    const StrikeBitmap* strikeBitmap(unsigned glyph);

    FT_Face ft_ = nullptr;
    hb_font_t* font_ = nullptr;
    bool color_ = false;
    double unitsPerEm_ = 2048;
    double ascender_ = 0, descender_ = 0, height_ = 0;
    double pixelSize_ = 0, strikePixels_ = 0;  // the size asked for; a colour face's bitmap size
    std::unordered_map<unsigned, StrikeBitmap> strikes_;
};

}  // namespace platform::graphics
