/*
 * Opens a font file with FreeType, shapes text with HarfBuzz in font units and draws single glyphs
 * at a pixel size. `open` must succeed before anything else, and `setPixelSize` before `render`.
 * Outline faces are rasterised at the pen's fraction of a pixel; colour faces go through a cache
 * of unscaled bitmaps and a box filter. Drawing changes the size, transform and glyph slot of the
 * shared FreeType face, so two threads must not draw from one face at once.
 */
#include "platform/graphics/ShapingFace.h"

#include <hb-ft.h>

#include <algorithm>
#include <cmath>

namespace platform::graphics {

FtLibrary::FtLibrary() {
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
}

FtLibrary::~FtLibrary() {
    if (library_) FT_Done_FreeType(library_);
}

// FT_Done_FreeType also frees the faces of its library, so a ShapingFace must be destroyed before
// the FtLibrary it was opened from.
ShapingFace::~ShapingFace() {
    if (font_) hb_font_destroy(font_);
    if (ft_) FT_Done_Face(ft_);
}

bool ShapingFace::open(FT_Library library, const std::string& path, int faceIndex, std::string& problem) {
    if (!library) {
        problem = "FreeType could not start";
        return false;
    }
    if (FT_New_Face(library, path.c_str(), faceIndex, &ft_) != 0) {
        ft_ = nullptr;
        problem = "cannot read the font file " + path;
        return false;
    }
    // The em size can be 0 in a face without outlines; 2048 then keeps the shaping scale from
    // being zero.
    unitsPerEm_ = ft_->units_per_EM ? ft_->units_per_EM : 2048;
    ascender_ = ft_->ascender;
    // FreeType gives the descender as negative below the baseline; it is kept here as a positive
    // depth.
    descender_ = -static_cast<double>(ft_->descender);
    height_ = ft_->height;
    // A face that has outlines is drawn from them even if it also has colour.
    color_ = FT_HAS_COLOR(ft_) && !FT_IS_SCALABLE(ft_) && ft_->num_fixed_sizes > 0;
    // HarfBuzz takes its own reference to the FreeType face, and the font one to the HarfBuzz
    // face, so the local reference can be dropped at once.
    hb_face_t* face = hb_ft_face_create_referenced(ft_);
    font_ = hb_font_create(face);
    hb_face_destroy(face);
    // One em is unitsPerEm_ units, so advances come in font units and do not depend on
    // setPixelSize: with 1000 units, 500 is half an em.
    hb_font_set_scale(font_, static_cast<int>(unitsPerEm_), static_cast<int>(unitsPerEm_));
    return true;
}

// The caller owns the returned buffer and must destroy it. The whole text is passed as context, so
// letters at the edges of the run can join with their neighbours, and clusters count UTF-16 units
// from the start of `text`: from 4 to 7 gives clusters within 4 to 6.
hb_buffer_t* ShapingFace::shape(std::u16string_view text, std::size_t from, std::size_t to, bool rightToLeft) const {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()),
                        static_cast<unsigned>(from), static_cast<int>(to - from));
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is still unset, here script and language; the direction set above stays.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font_, buffer, nullptr, 0);
    return buffer;
}

bool ShapingFace::setPixelSize(double pixelSize) {
    pixelSize_ = pixelSize;
    // Sizes are in 64ths of a point, and 72 dpi makes a point one pixel: 16.5 becomes 1056.
    if (!color_) return FT_Set_Char_Size(ft_, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72) == 0;
    // A colour face draws from its largest bitmaps, scaled down.
    int best = 0;
    // The choice ignores pixelSize, so cached bitmaps stay valid when the size changes.
    for (int i = 1; i < ft_->num_fixed_sizes; ++i)
        if (ft_->available_sizes[i].y_ppem > ft_->available_sizes[best].y_ppem) best = i;
    if (FT_Select_Size(ft_, best) != 0) return false;
    // y_ppem is in 64ths too. renderBitmap divides by this value, so zero is refused.
    strikePixels_ = ft_->available_sizes[best].y_ppem / 64.0;
    return strikePixels_ > 0;
}

bool ShapingFace::render(unsigned glyph, double x, double y, GlyphInk& out) {
    return color_ ? renderBitmap(glyph, x, y, out) : renderOutline(glyph, x, y, out);
}

// FreeType draws the outline moved by the fraction of a pixel the pen stands at, so glyphs
// sit where the measured advances put them.
bool ShapingFace::renderOutline(unsigned glyph, double x, double y, GlyphInk& out) {
    const double ox = std::floor(x), oy = std::floor(y);
    // y grows downwards here but upwards in FreeType, hence the minus. An x of 10.25 gives a shift
    // of 16; a fraction of 0.995 rounds to 64, a whole pixel, which bitmap_left then carries.
    FT_Vector delta{static_cast<FT_Pos>(std::lround((x - ox) * 64)), -static_cast<FT_Pos>(std::lround((y - oy) * 64))};
    FT_Set_Transform(ft_, nullptr, &delta);
    const bool loaded = FT_Load_Glyph(ft_, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) == 0;
    // The face keeps its transform, so it is reset before the result is tested and a failed load
    // leaves no shift behind.
    FT_Set_Transform(ft_, nullptr, nullptr);
    if (!loaded) return false;
    const FT_GlyphSlot slot = ft_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // A glyph without ink, such as a space, also ends here, so false can simply mean nothing to
    // draw.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return false;
    out.left = static_cast<int>(ox) + slot->bitmap_left;
    out.top = static_cast<int>(oy) - slot->bitmap_top;
    out.width = static_cast<int>(bm.width);
    out.height = static_cast<int>(bm.rows);
    out.alpha.resize(static_cast<std::size_t>(out.width) * out.height);
    out.color.clear();
    // Rows in FreeType's buffer are `pitch` bytes apart, which may exceed the width; the copy is
    // packed.
    for (int row = 0; row < out.height; ++row)
        std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch, out.width,
                    out.alpha.begin() + static_cast<std::ptrdiff_t>(row) * out.width);
    return true;
}

// The glyph's bitmap scaled to the size asked for, each pixel the average of the bitmap's
// pixels it covers (premultiplied, so edges keep their colour).
const ShapingFace::StrikeBitmap* ShapingFace::strikeBitmap(unsigned glyph) {
    if (auto it = strikes_.find(glyph); it != strikes_.end()) return it->second.bgra.empty() ? nullptr : &it->second;
    if (strikes_.size() >= 512) strikes_.clear();  // a few hundred emoji at most on a screen
    // The entry is made before loading, so a glyph that fails leaves an empty one and is not tried
    // again.
    StrikeBitmap& strike = strikes_[glyph];
    if (FT_Load_Glyph(ft_, glyph, FT_LOAD_COLOR) != 0) return nullptr;
    const FT_GlyphSlot slot = ft_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return nullptr;
    strike = {slot->bitmap_left, slot->bitmap_top, static_cast<int>(bm.width), static_cast<int>(bm.rows), {}};
    strike.bgra.resize(static_cast<std::size_t>(strike.width) * strike.height * 4);
    for (int row = 0; row < strike.height; ++row)
        std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch, strike.width * 4,
                    strike.bgra.begin() + static_cast<std::ptrdiff_t>(row) * strike.width * 4);
    return &strike;
}

// The glyph's bitmap scaled to the size asked for, each pixel the average of the bitmap's
// pixels it covers (premultiplied, so edges keep their colour).
bool ShapingFace::renderBitmap(unsigned glyph, double x, double y, GlyphInk& out) {
    const StrikeBitmap* bm = strikeBitmap(glyph);
    if (!bm) return false;
    const double s = pixelSize_ / strikePixels_;  // target pixels per bitmap pixel
    const double x0 = x + bm->left * s, y0 = y - bm->top * s;
    const double w = bm->width * s, h = bm->height * s;
    // The box is rounded outwards to whole pixels: x0 = 10.3 and w = 5 give left 10 and width 6.
    out.left = static_cast<int>(std::floor(x0));
    out.top = static_cast<int>(std::floor(y0));
    out.width = static_cast<int>(std::ceil(x0 + w)) - out.left;
    out.height = static_cast<int>(std::ceil(y0 + h)) - out.top;
    if (out.width <= 0 || out.height <= 0) return false;
    out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    out.color.assign(out.alpha.size(), 0);
    // The box filter one axis at a time: which bitmap pixels each target pixel covers, and how
    // much of each.
    struct Tap {
        int source;
        double weight;
    };
    // For each target pixel, a and b are its edges in bitmap pixels. With s = 0.4 and both start
    // and origin 0, pixel 1 spans 2.5 to 5 and takes sources 2, 3 and 4 with weights 0.2, 0.4 and
    // 0.4. Weights sum to 1 inside the bitmap and to less at its rim, which fades the edge.
    auto taps = [s](int count, int start, double origin, int sourceCount) {
        std::vector<std::vector<Tap>> out(static_cast<std::size_t>(count));
        for (int t = 0; t < count; ++t) {
            const double a = (start + t - origin) / s, b = (start + t + 1 - origin) / s;
            for (int i = std::max(0, int(std::floor(a))); i < std::min(sourceCount, int(std::ceil(b))); ++i) {
                const double w = std::min(b, i + 1.0) - std::max(a, double(i));
                if (w > 0) out[static_cast<std::size_t>(t)].push_back({i, w * s});
            }
        }
        return out;
    };
    const auto across = taps(out.width, out.left, x0, bm->width), down = taps(out.height, out.top, y0, bm->height);
    // Every bitmap row is first narrowed to the target width, then the columns are summed. Doubles
    // hold the partial sums, so rounding happens once, at the end.
    std::vector<double> rows(static_cast<std::size_t>(bm->height) * out.width * 4, 0.0);
    for (int sy = 0; sy < bm->height; ++sy) {
        const unsigned char* row = bm->bgra.data() + static_cast<std::ptrdiff_t>(sy) * bm->width * 4;
        double* to = rows.data() + static_cast<std::ptrdiff_t>(sy) * out.width * 4;
        for (int tx = 0; tx < out.width; ++tx)
            for (const Tap& t : across[static_cast<std::size_t>(tx)])
                for (int c = 0; c < 4; ++c) to[4 * tx + c] += row[4 * t.source + c] * t.weight;
    }
    for (int ty = 0; ty < out.height; ++ty)
        for (int tx = 0; tx < out.width; ++tx) {
            double sum[4] = {0, 0, 0, 0};  // b, g, r, a
            for (const Tap& t : down[static_cast<std::size_t>(ty)]) {
                const double* from = rows.data() + (static_cast<std::size_t>(t.source) * out.width + tx) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += from[c] * t.weight;
            }
            auto channel = [&](int c) { return static_cast<std::uint32_t>(std::clamp(std::lround(sum[c]), 0L, 255L)); };
            const std::uint32_t a = channel(3);
            const std::size_t i = static_cast<std::size_t>(ty) * out.width + tx;
            out.alpha[i] = static_cast<std::uint8_t>(a);
            // Source bytes run b, g, r, a; the packed value has alpha on top and blue lowest,
            // still premultiplied.
            out.color[i] = (a << 24) | (channel(2) << 16) | (channel(1) << 8) | channel(0);
        }
    return true;
}

}  // namespace platform::graphics
