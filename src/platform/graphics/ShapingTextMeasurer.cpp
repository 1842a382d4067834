#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/graphics/KitLog.h"
#include "platform/graphics/TextMeasurer.h"

namespace platform::graphics {

namespace {

struct FtLibraryHandle {
    FT_Library library = nullptr;
    FtLibraryHandle() {
        if (FT_Init_FreeType(&library) != 0) library = nullptr;
    }
    ~FtLibraryHandle() {
        if (library) FT_Done_FreeType(library);
    }
    FtLibraryHandle(const FtLibraryHandle&) = delete;
    FtLibraryHandle& operator=(const FtLibraryHandle&) = delete;
};

// One face: FreeType reads the file and its vertical metrics; HarfBuzz shapes with its own
// OpenType tables at a scale of one unit per design unit, so advances are exact integers.
struct ShapingFace {
    FT_Face ft = nullptr;
    hb_font_t* font = nullptr;
    double unitsPerEm = 2048;
    double ascender = 0, descender = 0, height = 0;  // design units, descender positive

    bool open(FT_Library library, const std::string& path, std::string& problem) {
        if (!library) {
            problem = "FreeType could not start";
            return false;
        }
        if (FT_New_Face(library, path.c_str(), 0, &ft) != 0) {
            ft = nullptr;
            problem = "cannot read the font file " + path;
            return false;
        }
        unitsPerEm = ft->units_per_EM ? ft->units_per_EM : 2048;
        ascender = ft->ascender;
        descender = -static_cast<double>(ft->descender);
        height = ft->height;
        hb_face_t* face = hb_ft_face_create_referenced(ft);
        font = hb_font_create(face);
        hb_face_destroy(face);
        hb_font_set_scale(font, static_cast<int>(unitsPerEm), static_cast<int>(unitsPerEm));
        return true;
    }
    ~ShapingFace() {
        if (font) hb_font_destroy(font);
        if (ft) FT_Done_Face(ft);
    }
};

struct AdvanceKey {
    int face;  // regular, bold, oblique, bold oblique
    std::u16string text;
    bool operator==(const AdvanceKey&) const = default;
};
struct AdvanceKeyHash {
    std::size_t operator()(const AdvanceKey& k) const noexcept {
        return std::hash<std::u16string>()(k.text) ^ (0x9e3779b97f4a7c15ULL * static_cast<std::size_t>(k.face));
    }
};

}  // namespace

struct ShapingTextMeasurer::Impl {
    FtLibraryHandle library;
    ShapingFace faces[4];  // regular, bold, oblique, bold oblique
    std::string problem;
    mutable std::mutex mutex;
    mutable std::unordered_map<AdvanceKey, double, AdvanceKeyHash> advances;  // design units

    static int faceIndex(const Font& f) { return (f.isBold() ? 1 : 0) + (f.isItalic() ? 2 : 0); }
    const ShapingFace& face(const Font& f) const { return faces[faceIndex(f)]; }

    // The shaped glyphs of `text` in design units; the caller destroys the buffer.
    static hb_buffer_t* shaped(std::u16string_view text, const ShapingFace& f) {
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                            static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(f.font, buffer, nullptr, 0);
        return buffer;
    }

    double shapedUnits(std::u16string_view text, int faceIndex) const {
        hb_buffer_t* buffer = shaped(text, faces[faceIndex]);
        unsigned count = 0;
        hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        double units = 0;
        for (unsigned i = 0; i < count; ++i) units += positions[i].x_advance;
        hb_buffer_destroy(buffer);
        return units;
    }
};

ShapingTextMeasurer::ShapingTextMeasurer(std::string fontDirectory) : impl_(std::make_unique<Impl>()) {
    std::string problem;
    static constexpr const char* kFiles[] = {"/DejaVuSans.ttf", "/DejaVuSans-Bold.ttf", "/DejaVuSans-Oblique.ttf",
                                             "/DejaVuSans-BoldOblique.ttf"};
    for (int i = 0; i < 4; ++i)
        if (!impl_->faces[i].open(impl_->library.library, fontDirectory + kFiles[i], problem)) {
            impl_->problem = problem;
            break;
        }
}

ShapingTextMeasurer::~ShapingTextMeasurer() = default;

bool ShapingTextMeasurer::ok() const { return impl_->problem.empty(); }
std::string ShapingTextMeasurer::problem() const { return impl_->problem; }

LineMetrics ShapingTextMeasurer::lineMetrics(const Font& font) const {
    if (!ok()) return FixedMetricTextMeasurer().lineMetrics(font);
    const ShapingFace& f = impl_->face(font);
    double k = font.pointSize() / f.unitsPerEm;
    return {f.ascender * k, f.descender * k, f.height * k};
}

double ShapingTextMeasurer::advance(std::u16string_view text, const Font& font) const {
    if (text.empty()) return 0;
    if (!ok()) return FixedMetricTextMeasurer().advance(text, font);
    const ShapingFace& f = impl_->face(font);
    double units;
    {
        std::lock_guard lock(impl_->mutex);
        AdvanceKey key{Impl::faceIndex(font), std::u16string(text)};
        auto it = impl_->advances.find(key);
        if (it != impl_->advances.end()) {
            units = it->second;
        } else {
            units = impl_->shapedUnits(text, key.face);
            if (impl_->advances.size() > 200000) impl_->advances.clear();
            impl_->advances.emplace(std::move(key), units);
        }
    }
    return units * font.pointSize() / f.unitsPerEm;
}

TextCoverage ShapingTextMeasurer::rasterize(std::u16string_view text, const Font& font, double scale, double x,
                                            double baseline) const {
    if (!ok()) return FixedMetricTextMeasurer().rasterize(text, font, scale, x, baseline);
    TextCoverage out;
    const double pixelSize = font.pointSize() * scale;
    if (text.empty() || !(pixelSize > 0)) return out;
    const ShapingFace& f = impl_->face(font);
    const double k = pixelSize / f.unitsPerEm;  // pixels per design unit

    // Each glyph rendered at its place: FreeType draws the outline moved by the fraction of a
    // pixel the pen stands at, so glyphs sit where the measured advances put them.
    struct Piece {
        int left, top, width, height;
        std::vector<std::uint8_t> alpha;
    };
    std::vector<Piece> pieces;
    {
        std::lock_guard lock(impl_->mutex);  // the face's size and transform are shared state
        if (FT_Set_Char_Size(f.ft, 0, static_cast<FT_F26Dot6>(std::lround(pixelSize * 64)), 72, 72) != 0) return out;
        hb_buffer_t* buffer = Impl::shaped(text, f);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        double pen = 0, rise = 0;  // design units
        for (unsigned i = 0; i < count; ++i) {
            const double gx = x + (pen + positions[i].x_offset) * k, gy = baseline - (rise + positions[i].y_offset) * k;
            pen += positions[i].x_advance;
            rise += positions[i].y_advance;
            const double ox = std::floor(gx), oy = std::floor(gy);
            FT_Vector delta{static_cast<FT_Pos>(std::lround((gx - ox) * 64)),
                            -static_cast<FT_Pos>(std::lround((gy - oy) * 64))};
            FT_Set_Transform(f.ft, nullptr, &delta);
            if (FT_Load_Glyph(f.ft, infos[i].codepoint, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot slot = f.ft->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) continue;
            Piece p{static_cast<int>(ox) + slot->bitmap_left, static_cast<int>(oy) - slot->bitmap_top,
                    static_cast<int>(bm.width), static_cast<int>(bm.rows), {}};
            p.alpha.resize(static_cast<std::size_t>(p.width) * p.height);
            for (int row = 0; row < p.height; ++row)
                std::copy_n(bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch, p.width,
                            p.alpha.begin() + static_cast<std::ptrdiff_t>(row) * p.width);
            pieces.push_back(std::move(p));
        }
        FT_Set_Transform(f.ft, nullptr, nullptr);
        hb_buffer_destroy(buffer);
    }
    if (pieces.empty()) return out;

    int x0 = pieces.front().left, y0 = pieces.front().top, x1 = x0, y1 = y0;
    for (const auto& p : pieces) {
        x0 = std::min(x0, p.left), y0 = std::min(y0, p.top);
        x1 = std::max(x1, p.left + p.width), y1 = std::max(y1, p.top + p.height);
    }
    out.left = x0, out.top = y0, out.width = x1 - x0, out.height = y1 - y0;
    out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (const auto& p : pieces)
        for (int row = 0; row < p.height; ++row)
            for (int col = 0; col < p.width; ++col) {
                auto& a = out.alpha[static_cast<std::size_t>(p.top - y0 + row) * out.width + (p.left - x0 + col)];
                // Where glyphs touch, the stronger ink shows (no double-dark seams).
                a = std::max(a, p.alpha[static_cast<std::size_t>(row) * p.width + col]);
            }
    return out;
}

}  // namespace platform::graphics
