/*
 * Turns a display list into SVG text in one pass. A builder walks the items in list order, which
 * is also the paint order, and appends their markup to the body, while the clip paths they need
 * collect in a separate string that is written ahead of it. Numbers, colours and texts go through
 * small helpers that settle rounding, ranges and escaping. A picture that cannot be drawn is left
 * out and the rest of the document is still written.
 */
#include "platform/widgetkit/SvgWriter.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "platform/foundation/Digest.h"
#include "platform/foundation/Utf8.h"
#include "platform/graphics/ImageCodecs.h"
#include "platform/graphics/KitLog.h"

namespace platform::widgetkit {

namespace {

// Three decimals at most, without trailing zeros: 12.5 prints as 12.500 and becomes 12.5, 3
// becomes 3. A tiny negative such as -0.0001 shrinks from -0.000 to -0 and is returned as 0. NaN
// and infinity, which SVG cannot express, become 0.
std::string svgNumber(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// The colour as a paint and its opacity, e.g. fill="#ff8000" fill-opacity="0.5".
std::string paint(const char* attribute, const Color& c) {
    // Clamping first keeps each channel within two hex digits. 0.5 gives 127.5, which rounds to
    // 128 and prints as 80.
    auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buf[96];
    std::snprintf(buf, sizeof buf, " %s=\"#%02x%02x%02x\"", attribute, byte(c.red()), byte(c.green()), byte(c.blue()));
    std::string out = buf;
    // Left out for an opaque colour, since SVG takes the opacity as 1 by default.
    if (c.alpha() < 1) out += std::string(" ") + attribute + "-opacity=\"" + svgNumber(std::clamp(c.alpha(), 0.0, 1.0)) + "\"";
    return out;
}

// Width and height lose their sign because SVG does not allow negative ones. The result starts
// with a space so that it can follow the element name directly, and clipAttribute also uses it as
// the key of a clip shape.
std::string rectAttributes(const Shape& s) {
    std::string out = " x=\"" + svgNumber(s.frame.minX()) + "\" y=\"" + svgNumber(s.frame.minY()) + "\" width=\"" +
                      svgNumber(std::abs(s.frame.width())) + "\" height=\"" + svgNumber(std::abs(s.frame.height())) + "\"";
    if (s.kind != ShapeKind::Rectangle && s.cornerRadius > 0)
        out += " rx=\"" + svgNumber(s.cornerRadius) + "\" ry=\"" + svgNumber(s.cornerRadius) + "\"";
    return out;
}

// The picture drawn into fresh pixels the size of its frame (stretched, as a resizable picture
// is), tinted when it is a template; nothing for a picture that is missing or too large.
std::optional<std::string> embeddedPng(const ImageItem& item) {
    if (!item.image) return std::nullopt;
    const auto& source = item.image->bitmap();
    if (source.empty()) return std::nullopt;
    if (source.width() > kMaximumSvgImageSide || source.height() > kMaximumSvgImageSide) {
        kitLog(KitLogLevel::Warning, "the picture \"" + item.name + "\" is too large to draw (" + std::to_string(source.width()) + " x " +
                                         std::to_string(source.height()) + " pixels)");
        return std::nullopt;
    }
    // Rounding up keeps thin pictures alive: a frame 50.3 points wide takes 101 pixels, and one
    // 0.2 points wide still gets 1.
    const int width = static_cast<int>(std::ceil(std::abs(item.frame.width()) * kSvgImageScale));
    const int height = static_cast<int>(std::ceil(std::abs(item.frame.height()) * kSvgImageScale));
    if (width <= 0 || height <= 0 || width > kMaximumSvgImageSide || height > kMaximumSvgImageSide) return std::nullopt;
    graphics::Bitmap pixels(width, height);
    pixels.draw(source, Rect(0, 0, width, height));
    if (item.tint) pixels.tintSourceIn(*item.tint);
    Error error;
    auto png = graphics::encodePng(pixels, &error);
    if (!png) {
        kitLog(KitLogLevel::Error, "the picture \"" + item.name + "\" cannot be encoded: " + error.description());
        return std::nullopt;
    }
    return base64Encode(*png);
}

class SvgBuilder {
public:
    explicit SvgBuilder(const DisplayList& list) : list_(list) {}

    std::string build() {
        // The items come first because element() adds clip paths to defs_ as it goes; only after
        // this loop is it known whether a defs block is needed.
        for (const auto& item : list_.items()) body_ += element(item);
        const auto size = list_.size();
        std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber(size.width) + "\" height=\"" +
                          svgNumber(size.height) + "\" viewBox=\"0 0 " + svgNumber(size.width) + " " + svgNumber(size.height) + "\">\n";
        if (!defs_.empty()) out += "<defs>\n" + defs_ + "</defs>\n";
        out += body_;
        out += "</svg>\n";
        return out;
    }

private:
    // A clip path for the shape; the attribute that applies it.
    // A clip path for the shape (one per distinct shape); the attribute that applies it.
    std::string clipAttribute(const std::optional<Shape>& clip) {
        if (!clip) return {};
        const std::string rect = rectAttributes(*clip);
        // The id comes from the map's size before insertion, so the first shape is c0 and the next
        // new one c1. A shape seen before keeps its old id and adds no second definition. Nothing
        // is erased from the map, so ids do not repeat.
        auto [it, added] = clips_.try_emplace(rect, "c" + std::to_string(clips_.size()));
        if (added) defs_ += "<clipPath id=\"" + it->second + "\"><rect" + rect + "/></clipPath>\n";
        return " clip-path=\"url(#" + it->second + ")\"";
    }

    std::string element(const DisplayItem& item) {
        if (auto s = std::get_if<ShapeItem>(&item)) {
            std::string out = "<rect" + rectAttributes(s->shape);
            // The explicit "none" matters: a rect without a fill attribute is painted black.
            out += s->fill ? paint("fill", *s->fill) : std::string(" fill=\"none\"");
            if (s->stroke)
                out += paint("stroke", s->stroke->color) + " stroke-width=\"" + svgNumber(s->stroke->width) +
                       "\" stroke-linecap=\"butt\" stroke-linejoin=\"miter\" stroke-miterlimit=\"10\"";
            return out + clipAttribute(s->clip) + "/>\n";
        }
        if (auto t = std::get_if<TextItem>(&item)) {
            std::string out;
            for (const auto& line : t->lines) {
                out += "<text x=\"" + svgNumber(line.x) + "\" y=\"" + svgNumber(line.baseline) +
                       "\" font-family=\"DejaVu Sans, WenQuanYi Micro Hei, Noto Color Emoji\" font-size=\"" +
                       svgNumber(t->font.pointSize()) + "\"";
                if (t->font.isBold()) out += " font-weight=\"bold\"";
                if (t->italic) out += " font-style=\"italic\"";
                // Runs of spaces must survive, or the browser would collapse them and the line
                // would no longer match its layout.
                out += paint("fill", t->color) + " xml:space=\"preserve\">" + xmlEscaped(line.text) + "</text>\n";
            }
            return out;
        }
        if (auto i = std::get_if<ImageItem>(&item)) {
            auto png = embeddedPng(*i);
            if (!png) return {};
            // The pixel size was rounded up, so its proportions can differ slightly from the
            // frame's. Without preserveAspectRatio="none" the browser would leave a margin instead
            // of filling the frame.
            return "<image x=\"" + svgNumber(i->frame.minX()) + "\" y=\"" + svgNumber(i->frame.minY()) + "\" width=\"" +
                   svgNumber(std::abs(i->frame.width())) + "\" height=\"" + svgNumber(std::abs(i->frame.height())) +
                   "\" preserveAspectRatio=\"none\" data-name=\"" + xmlEscaped(i->name) + "\"" + clipAttribute(i->clip) +
                   " href=\"data:image/png;base64," + *png + "\"/>\n";
        }
        return {};  // links are regions to tap, not drawings
    }

    // Not a copy: the list must outlive the builder, as it does in svgDocument, where the builder
    // lasts for one expression.
    const DisplayList& list_;
    std::string defs_, body_;
    std::map<std::string, std::string> clips_;  // rectangle attributes -> id
};

}  // namespace

std::string xmlEscaped(std::string_view text) {
    const std::string valid = utf8::repaired(text);
    std::string out;
    out.reserve(valid.size());
    std::size_t i = 0;
    char32_t c = 0;
    while (i < valid.size()) {
        const std::size_t start = i;
        // On success next() has moved i past the character, so start to i are its bytes. On
        // failure one byte is skipped, which keeps the loop moving.
        if (!utf8::next(valid, i, c)) {
            ++i;
            continue;
        }
        // Below 0x20 only the tab is kept, so a line break vanishes: "a", newline, "<b" comes out
        // as "a&lt;b".
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // What XML 1.0 cannot hold at all: control characters, U+FFFE and U+FFFF.
                if ((c < 0x20 && c != '\t') || c == 0xFFFE || c == 0xFFFF) break;
                out.append(valid, start, i - start);
        }
    }
    return out;
}

std::string svgDocument(const DisplayList& list) { return SvgBuilder(list).build(); }

}  // namespace platform::widgetkit
