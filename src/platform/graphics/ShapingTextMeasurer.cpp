#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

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
    bool bold;
    std::u16string text;
    bool operator==(const AdvanceKey&) const = default;
};
struct AdvanceKeyHash {
    std::size_t operator()(const AdvanceKey& k) const noexcept {
        return std::hash<std::u16string>()(k.text) ^ (k.bold ? 0x9e3779b97f4a7c15ULL : 0);
    }
};

}  // namespace

struct ShapingTextMeasurer::Impl {
    FtLibraryHandle library;
    ShapingFace regular, bold;
    std::string problem;
    mutable std::mutex mutex;
    mutable std::unordered_map<AdvanceKey, double, AdvanceKeyHash> advances;  // design units

    const ShapingFace& face(const Font& f) const { return f.isBold() ? bold : regular; }

    double shapedUnits(std::u16string_view text, bool isBold) const {
        const ShapingFace& f = isBold ? bold : regular;
        hb_buffer_t* buffer = hb_buffer_create();
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                            static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(f.font, buffer, nullptr, 0);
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
    if (!impl_->regular.open(impl_->library.library, fontDirectory + "/DejaVuSans.ttf", problem) ||
        !impl_->bold.open(impl_->library.library, fontDirectory + "/DejaVuSans-Bold.ttf", problem)) {
        impl_->problem = problem;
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
        AdvanceKey key{font.isBold(), std::u16string(text)};
        auto it = impl_->advances.find(key);
        if (it != impl_->advances.end()) {
            units = it->second;
        } else {
            units = impl_->shapedUnits(text, font.isBold());
            if (impl_->advances.size() > 200000) impl_->advances.clear();
            impl_->advances.emplace(std::move(key), units);
        }
    }
    return units * font.pointSize() / f.unitsPerEm;
}

}  // namespace platform::graphics
