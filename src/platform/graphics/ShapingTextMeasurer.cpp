/*
 * Measures and draws single lines of text by shaping them with HarfBuzz. Text is cut into items
 * that each keep to one face and one direction; `advance` sums their shaped advances in ems, while
 * `rasterize` lays the same items side by side and merges the glyph ink into one coverage bitmap.
 * Both share the itemizing step, so measuring and drawing agree on the faces used. One mutex
 * covers the faces and the advance cache, and both methods hold it while they shape. If a DejaVu
 * Sans face cannot be opened, metrics, advances and drawing all go to FixedMetricTextMeasurer
 * instead.
 */
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "platform/graphics/CharacterBreaks.h"
#include "platform/graphics/FontFiles.h"
#include "platform/graphics/ShapingFace.h"
#include "platform/graphics/TextMeasurer.h"

namespace platform::graphics {

namespace {

// The font size is no part of the key, because the cached advance is in ems and gets multiplied by
// the size afterwards.
struct AdvanceKey {
    int style;  // regular, bold, oblique, bold oblique
    std::u16string text;
    bool operator==(const AdvanceKey&) const = default;
};
struct AdvanceKeyHash {
    std::size_t operator()(const AdvanceKey& k) const noexcept {
        // The multiplier spreads the small style index over the whole word, so one text in two
        // styles hashes differently; style 0 leaves the text's hash as it is.
        return std::hash<std::u16string>()(k.text) ^ (0x9e3779b97f4a7c15ULL * static_cast<std::size_t>(k.style));
    }
};

// A piece of text set in one face, one script and one direction.
struct TextItem {
    // Half-open range in UTF-16 units, counted from the start of the whole text.
    std::size_t from, to;
    int face;  // -1: the DejaVu Sans face of the style; else a fallback face
    bool rightToLeft = false;
};

std::vector<char32_t> codePoints(std::u16string_view text, std::size_t from, std::size_t to) {
    std::vector<char32_t> out;
    for (std::size_t i = from; i < to;) {
        UChar32 c;
        // U16_NEXT moves `i` itself, by two units for a surrogate pair, which is why the loop has
        // no step of its own. An unpaired surrogate comes out as its own value.
        U16_NEXT(text.data(), i, to, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Joiners and variation selectors draw nothing, so a face without a glyph for them can still take
// the cluster.
bool shows(char32_t c) { return !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT); }

// Common and inherited characters (spaces, digits, punctuation, marks) join the script
// around them.
UScriptCode scriptOf(char32_t c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode s = uscript_getScript(static_cast<UChar32>(c), &status);
    // Failure and "inherited" both become "common", so callers have a single neutral value to test
    // for.
    return U_FAILURE(status) || s == USCRIPT_INHERITED ? USCRIPT_COMMON : s;
}

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};

}  // namespace

struct ShapingTextMeasurer::Impl {
    // Declared before the faces so that it is destroyed after them: FreeType faces must not
    // outlive their library.
    FtLibrary library;
    ShapingFace faces[4];  // DejaVu Sans: regular, bold, oblique, bold oblique
    // Held by pointer because a ShapingFace can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<ShapingFace>> fallbacks;
    // Runs parallel to `fallbacks`: the same index means the same face, so both must be pushed
    // together.
    std::vector<bool> emojiFirst;  // per fallback: characters shown as emoji take it first
    // Empty means usable: ok() tests nothing else.
    std::string problem;
    std::vector<std::string> missing;
    mutable std::mutex mutex;
    mutable std::unordered_map<AdvanceKey, double, AdvanceKeyHash> advances;  // ems

    // Bold adds 1 and italic adds 2, so bold italic is 3. The order of `faces` and of the file
    // names in the constructor must match.
    static int styleIndex(const Font& f) { return (f.isBold() ? 1 : 0) + (f.isItalic() ? 2 : 0); }
    const ShapingFace& face(int id, int style) const { return id < 0 ? faces[style] : *fallbacks[id]; }
    ShapingFace& face(int id, int style) { return id < 0 ? faces[style] : *fallbacks[id]; }

    // Text DejaVu Sans sets alone, left to right: the common case, decided without ICU.
    bool plain(std::u16string_view text, int style) const {
        // Hebrew begins at U+0590, so nothing below needs right-to-left handling. Surrogates lie
        // above the limit too, which makes testing single UTF-16 units enough.
        for (char16_t c : text)
            if (c >= 0x0590 || !faces[style].covers(c)) return false;
        return true;
    }

    // The face of a character cluster: an emoji shown as one takes the colour face; else the
    // first face with a glyph for every character that shows, else the first with its base.
    int faceFor(std::u16string_view text, std::size_t from, std::size_t to, int style) const {
        const auto cps = codePoints(text, from, to);
        if (cps.empty()) return -1;
        const bool vs16 = std::find(cps.begin(), cps.end(), U'\uFE0F') != cps.end();
        const bool vs15 = std::find(cps.begin(), cps.end(), U'\uFE0E') != cps.end();
        // A variation selector overrides the character's default look: U+2764 followed by U+FE0F
        // asks for the colour face, and U+FE0E anywhere in the cluster rules it out. Only the
        // first character has to be covered, since the rest of an emoji sequence may have no glyph
        // of its own.
        if ((vs16 || hasEmojiPresentation(cps.front())) && !vs15)
            for (std::size_t i = 0; i < fallbacks.size(); ++i)
                if (emojiFirst[i] && fallbacks[i]->covers(cps.front())) return static_cast<int>(i);
        auto coversAll = [&](const ShapingFace& f) {
            return std::all_of(cps.begin(), cps.end(), [&](char32_t c) { return !shows(c) || f.covers(c); });
        };
        // DejaVu Sans comes before the fallbacks, and these are tried in the order they were
        // given, so that order decides which face wins.
        if (coversAll(faces[style])) return -1;
        for (std::size_t i = 0; i < fallbacks.size(); ++i)
            if (coversAll(*fallbacks[i])) return static_cast<int>(i);
        // No face has the whole cluster; a face with the base character at least keeps the letter
        // readable.
        if (faces[style].covers(cps.front())) return -1;
        for (std::size_t i = 0; i < fallbacks.size(); ++i)
            if (fallbacks[i]->covers(cps.front())) return static_cast<int>(i);
        return -1;
    }

    // The text cut where the face, the script or the direction changes, in logical order.
    std::vector<TextItem> itemize(std::u16string_view text, int style) const {
        std::vector<TextItem> items;
        if (text.empty()) return items;
        if (plain(text, style)) return {{0, text.size(), -1, false}};
        std::vector<std::size_t> bounds;
        if (auto* it = characterBreakIterator()) {
            // `false` makes the string an alias of the caller's text, without a copy, so the
            // iteration must finish while both are alive.
            icu::UnicodeString s(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
            it->setText(s);
            for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) bounds.push_back(p);
        } else {
            for (std::size_t i = 1; i <= text.size(); ++i) bounds.push_back(i);
        }
        UScriptCode script = USCRIPT_COMMON;
        std::size_t prev = 0;
        for (std::size_t b : bounds) {
            const int f = faceFor(text, prev, b, style);
            UChar32 first;
            std::size_t at = prev;
            // The first character speaks for the whole cluster. The macro advances `at`, leaving
            // `prev` as the start of the cluster.
            U16_NEXT(text.data(), at, b, first);
            const UScriptCode s = scriptOf(static_cast<char32_t>(first));
            // `script` is the last definite script seen in the current item. With one face
            // throughout, "ab, где" gives [0,4) and [4,7): the comma and space join the Latin
            // item, and the first Cyrillic letter opens a new one.
            if (!items.empty() && items.back().face == f && (s == USCRIPT_COMMON || script == USCRIPT_COMMON || s == script)) {
                items.back().to = b;
            } else {
                items.push_back({prev, b, f});
                // The new item starts neutral; if its first cluster has a definite script, the
                // line below records it.
                script = USCRIPT_COMMON;
            }
            if (s != USCRIPT_COMMON) script = s;
            prev = b;
        }
        splitByDirection(text, items);
        return items;
    }

    // Right-to-left scripts in a left-to-right line, ordered as the Unicode bidi rules say.
    static void splitByDirection(std::u16string_view text, std::vector<TextItem>& items) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(static_cast<int32_t>(text.size()), 0, &status));
        if (U_FAILURE(status)) return;
        // Paragraph level 0 fixes a left-to-right line, whatever the first strong character is.
        ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0,
                      nullptr, &status);
        // The items stay as they are, all left to right, when there is nothing to split or ICU
        // fails.
        if (U_FAILURE(status) || ubidi_getDirection(bidi.get()) == UBIDI_LTR) return;
        // One level per UTF-16 unit. The array belongs to `bidi` and goes away with it.
        const UBiDiLevel* levels = ubidi_getLevels(bidi.get(), &status);
        if (U_FAILURE(status) || !levels) return;
        std::vector<TextItem> out;
        for (const auto& item : items)
            for (std::size_t i = item.from; i < item.to;) {
                std::size_t j = i + 1;
                while (j < item.to && levels[j] == levels[i]) ++j;
                // Odd levels run right to left. Each piece keeps the face of the item it was cut
                // from.
                out.push_back({i, j, item.face, (levels[i] & 1) != 0});
                i = j;
            }
        items = std::move(out);
    }

    // Width of the text in ems, with the mutex held by the caller. Each item is divided by its own
    // face's em, as faces may differ: 600 units of 1000 plus 1024 of 2048 make 0.6 + 0.5 = 1.1
    // ems. A sum does not depend on the order on screen, so no reordering is needed.
    double ems(std::u16string_view text, int style) const {
        double total = 0;
        for (const auto& item : itemize(text, style)) {
            const ShapingFace& f = face(item.face, style);
            hb_buffer_t* buffer = f.shape(text, item.from, item.to, item.rightToLeft);
            unsigned count = 0;
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            double units = 0;
            for (unsigned i = 0; i < count; ++i) units += positions[i].x_advance;
            // `shape` hands over ownership of the buffer, and `positions` points into it, so it
            // can go only after the sum.
            hb_buffer_destroy(buffer);
            total += units / f.unitsPerEm();
        }
        return total;
    }
};

ShapingTextMeasurer::ShapingTextMeasurer(std::string fontDirectory, std::vector<FontFile> fallbacks)
    : impl_(std::make_unique<Impl>()) {
    std::string problem;
    // In the order of styleIndex.
    static constexpr const char* kFiles[] = {"/DejaVuSans.ttf", "/DejaVuSans-Bold.ttf", "/DejaVuSans-Oblique.ttf",
                                             "/DejaVuSans-BoldOblique.ttf"};
    for (int i = 0; i < 4; ++i)
        if (!impl_->faces[i].open(impl_->library.get(), fontDirectory + kFiles[i], 0, problem)) {
            // Only a DejaVu failure reaches `impl_->problem`. The local string is also written by
            // fallbacks that fail to open, and those must not turn ok() false.
            impl_->problem = problem;
            break;
        }
    // A fallback that cannot be read is not fatal: it is listed with its package, if known, for
    // the owner to report.
    for (const auto& file : fallbacks) {
        auto face = std::make_unique<ShapingFace>();
        if (face->open(impl_->library.get(), file.path, file.faceIndex, problem)) {
            impl_->fallbacks.push_back(std::move(face));
            impl_->emojiFirst.push_back(file.color);
        } else impl_->missing.push_back(file.path + (file.package.empty() ? "" : " (" + file.package + ")"));
    }
}

// Defined here because destroying the pointer needs the complete Impl.
ShapingTextMeasurer::~ShapingTextMeasurer() = default;

bool ShapingTextMeasurer::ok() const { return impl_->problem.empty(); }
std::string ShapingTextMeasurer::problem() const { return impl_->problem; }
std::vector<std::string> ShapingTextMeasurer::missingFallbacks() const { return impl_->missing; }

LineMetrics ShapingTextMeasurer::lineMetrics(const Font& font) const {
    if (!ok()) return FixedMetricTextMeasurer().lineMetrics(font);
    // Only the DejaVu Sans face of the style counts, so a line keeps its height when some
    // characters come from a fallback. An ascender of 1536 units in an em of 2048 at size 16 gives
    // 12.
    const ShapingFace& f = impl_->faces[Impl::styleIndex(font)];
    double k = font.pointSize() / f.unitsPerEm();
    return {f.ascender() * k, f.descender() * k, f.height() * k};
}

double ShapingTextMeasurer::advance(std::u16string_view text, const Font& font) const {
    if (text.empty()) return 0;
    if (!ok()) return FixedMetricTextMeasurer().advance(text, font);
    double ems;
    {
        std::lock_guard lock(impl_->mutex);
        AdvanceKey key{Impl::styleIndex(font), std::u16string(text)};
        auto it = impl_->advances.find(key);
        if (it != impl_->advances.end()) {
            ems = it->second;
        } else {
            // Uses `key.style`, so it has to come before the key is moved into the map.
            ems = impl_->ems(text, key.style);
            // The cache is dropped whole once it holds more than 200000 texts, which bounds its
            // number of entries without tracking their use.
            if (impl_->advances.size() > 200000) impl_->advances.clear();
            impl_->advances.emplace(std::move(key), ems);
        }
    }
    // For example, 1.1 ems at size 12 is 13.2.
    return ems * font.pointSize();
}

TextCoverage ShapingTextMeasurer::rasterize(std::u16string_view text, const Font& font, double scale, double x,
                                            double baseline) const {
    if (!ok()) return FixedMetricTextMeasurer().rasterize(text, font, scale, x, baseline);
    TextCoverage out;
    // Only the font size is scaled; `x` and `baseline` are taken as pixels already.
    const double pixelSize = font.pointSize() * scale;
    // Written as a negation so that a NaN size is turned away as well.
    if (text.empty() || !(pixelSize > 0)) return out;
    const int style = Impl::styleIndex(font);

    std::vector<GlyphInk> pieces;
    bool colored = false;
    {
        std::lock_guard lock(impl_->mutex);  // the faces' sizes and transforms are shared state
        auto items = impl_->itemize(text, style);
        // Left to right on the screen: right-to-left pieces in the order the bidi rules give.
        std::vector<UBiDiLevel> levels;
        for (const auto& item : items) levels.push_back(item.rightToLeft ? 1 : 0);
        std::vector<int32_t> order(items.size());
        // Fills `order` with the logical index for each place from the left: levels 0, 1, 1 give
        // 0, 2, 1.
        ubidi_reorderVisual(levels.data(), static_cast<int32_t>(levels.size()), order.data());
        double start = x;  // pixels
        for (int32_t index : order) {
            const TextItem& item = items[static_cast<std::size_t>(index)];
            ShapingFace& f = impl_->face(item.face, style);
            const double k = pixelSize / f.unitsPerEm();  // pixels per design unit
            hb_buffer_t* buffer = f.shape(text, item.from, item.to, item.rightToLeft);
            unsigned count = 0;
            const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
            // If the face cannot take the size, its glyphs are skipped but the pen still moves, so
            // later items keep their places.
            const bool sized = f.setPixelSize(pixelSize);
            double pen = 0, rise = 0;  // design units
            for (unsigned i = 0; i < count; ++i) {
                const double gx = start + (pen + positions[i].x_offset) * k;
                // Font y grows upwards and pixel y downwards, hence the minus: an offset of 256
                // units in an em of 2048 at 24 pixels lifts the glyph by 3.
                const double gy = baseline - (rise + positions[i].y_offset) * k;
                // The pen moves after the glyph is placed, and by the advance only; offsets shift
                // just their own glyph.
                pen += positions[i].x_advance;
                rise += positions[i].y_advance;
                GlyphInk ink;
                if (sized && f.render(infos[i].codepoint, gx, gy, ink)) {
                    colored = colored || !ink.color.empty();
                    pieces.push_back(std::move(ink));
                }
            }
            hb_buffer_destroy(buffer);
            start += pen * k;
        }
    }
    // The bounds below start from the first piece, so there has to be one.
    if (pieces.empty()) return out;

    int x0 = pieces.front().left, y0 = pieces.front().top, x1 = x0, y1 = y0;
    for (const auto& p : pieces) {
        x0 = std::min(x0, p.left), y0 = std::min(y0, p.top);
        // Right and bottom edges are exclusive: pieces at left 3, width 5 and left 7, width 4 span
        // 3 to 11, a width of 8.
        x1 = std::max(x1, p.left + p.width), y1 = std::max(y1, p.top + p.height);
    }
    out.left = x0, out.top = y0, out.width = x1 - x0, out.height = y1 - y0;
    out.alpha.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    if (colored) out.color.assign(out.alpha.size(), 0);
    for (const auto& p : pieces)
        for (int row = 0; row < p.height; ++row)
            for (int col = 0; col < p.width; ++col) {
                const std::size_t from = static_cast<std::size_t>(row) * p.width + col;
                // The piece's pixel moved into the common box: with the box at left 3 and 8 wide,
                // column 2 of the top row of a piece at left 7, one row below the box's top, lands
                // at 1 * 8 + 4 + 2 = 14.
                const std::size_t to = static_cast<std::size_t>(p.top - y0 + row) * out.width + (p.left - x0 + col);
                // Where glyphs touch, the stronger ink shows (no double-dark seams).
                if (p.alpha[from] <= out.alpha[to]) continue;
                out.alpha[to] = p.alpha[from];
                // A plain glyph writes 0, which also clears the colour of a weaker emoji pixel
                // beneath it.
                if (colored) out.color[to] = p.color.empty() ? 0 : p.color[from];
            }
    return out;
}

}  // namespace platform::graphics
