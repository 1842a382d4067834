/*
 * Works out the corner radii of shapes, maps text roles to names and fonts, and searches and
 * prints a widget's flat list of items. The shape builders resolve the radius when the shape is
 * made, so later steps such as table() use the stored number without knowing the widget's size.
 * The searches walk the items in painting order and hand back the first match. table() puts each
 * line together from the small text helpers at the top, so changing one of them changes the
 * printed form everywhere.
 */
#include "platform/widgetkit/DisplayList.h"

#include <algorithm>
#include <cstdio>

namespace platform::widgetkit {

namespace {

// %g keeps six significant digits and drops trailing zeros: 88.0 prints as "88" and 148.5 as
// "148.5", but 1234567 becomes "1.23457e+06". Two values that differ only beyond the sixth digit
// print alike.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string frameText(const Rect& r) {
    return number(r.x()) + "," + number(r.y()) + " " + number(r.width()) + "x" + number(r.height());
}

std::string shapeText(const Shape& s) {
    switch (s.kind) {
        case ShapeKind::Rectangle: return "rect";
        case ShapeKind::RoundedRectangle: return "rounded(r=" + number(s.cornerRadius) + ")";
        case ShapeKind::Capsule: return "capsule";
        case ShapeKind::Container: return "container(r=" + number(s.cornerRadius) + ")";
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new kind is not handled.
    return "?";
}

std::string alignmentText(TextAlignment a) {
    switch (a) {
        case TextAlignment::Leading: return "leading";
        case TextAlignment::Center: return "center";
        case TextAlignment::Trailing: return "trailing";
    }
    return "?";
}

}  // namespace

// The radius is held between 0 and half the shorter side: asking for 30 on an 88x40 frame gives
// 20, the same corners as a capsule.
Shape Shape::roundedRectangle(Rect frame, double radius) {
    return {ShapeKind::RoundedRectangle, frame, std::clamp(radius, 0.0, std::min(frame.width(), frame.height()) / 2)};
}

Shape Shape::capsule(Rect frame) { return {ShapeKind::Capsule, frame, std::min(frame.width(), frame.height()) / 2}; }

Shape Shape::container(Rect frame, graphics::Size widgetSize, double widgetRadius) {
    // The inset is the smallest of the four gaps to the widget's edges. A frame at 12,12 of 88x88
    // in a 364x170 widget has gaps 12, 12, 264 and 70, so a widget radius of 22 becomes 10.
    const double inset = std::min({frame.minX(), frame.minY(), widgetSize.width - frame.maxX(), widgetSize.height - frame.maxY()});
    // A frame reaching past an edge has a negative inset; counting it as 0 keeps the radius from
    // growing beyond the widget's own. An inset larger than the widget's radius gives square
    // corners.
    const double radius = std::max(0.0, widgetRadius - std::max(0.0, inset));
    return {ShapeKind::Container, frame, std::min(radius, std::min(frame.width(), frame.height()) / 2)};
}

std::string fontRoleName(FontRole role) {
    switch (role) {
        case FontRole::Title: return "title";
        case FontRole::Headline: return "headline";
        case FontRole::Body: return "body";
        case FontRole::Subheadline: return "subheadline";
        case FontRole::Footnote: return "footnote";
        case FontRole::Caption: return "caption";
    }
    return "body";
}

// Sizes before any shrinking to fit. Headline and Body share 17 points and differ only in weight;
// a value outside the enumerators falls back to Body here and in fontRoleName.
graphics::Font fontForRole(FontRole role) {
    switch (role) {
        case FontRole::Title: return graphics::Font::systemFont(28);
        case FontRole::Headline: return graphics::Font::boldSystemFont(17);
        case FontRole::Body: return graphics::Font::systemFont(17);
        case FontRole::Subheadline: return graphics::Font::systemFont(15);
        case FontRole::Footnote: return graphics::Font::systemFont(13);
        case FontRole::Caption: return graphics::Font::systemFont(12);
    }
    return graphics::Font::systemFont(17);
}

std::string TextItem::text() const {
    std::string all;
    for (const auto& line : lines) {
        if (!all.empty()) all += "\n";
        all += line.text;
    }
    return all;
}

std::vector<LinkItem> DisplayList::links() const {
    std::vector<LinkItem> links;
    for (const auto& item : items_)
        if (auto link = std::get_if<LinkItem>(&item)) links.push_back(*link);
    return links;
}

// Matches against the joined lines, so a `part` that runs over a line break must hold the line
// feed, and an empty one matches the first text item. The pointer leads into the list's own
// storage: a later add() may move the items and leave it dangling.
const TextItem* DisplayList::findText(const std::string& part) const {
    for (const auto& item : items_)
        if (auto text = std::get_if<TextItem>(&item); text && text->text().find(part) != std::string::npos) return text;
    return nullptr;
}

const ImageItem* DisplayList::findImage(const std::string& name) const {
    for (const auto& item : items_)
        if (auto image = std::get_if<ImageItem>(&item); image && image->name == name) return image;
    return nullptr;
}

std::string DisplayList::table() const {
    std::string out;
    for (const auto& item : items_) {
        // Each branch adds to one line, which the line feed after the chain ends. A new
        // alternative in DisplayItem without a branch here would print as an empty line.
        if (auto s = std::get_if<ShapeItem>(&item)) {
            out += "shape " + shapeText(s->shape) + " " + frameText(s->shape.frame);
            if (s->fill) out += " fill " + s->fill->description();
            if (s->stroke) out += " stroke " + s->stroke->color.description() + "/" + number(s->stroke->width);
            // A clip prints without its frame, so two clips that differ only in position look the
            // same here.
            if (s->clip) out += " clip " + shapeText(*s->clip);
        } else if (auto t = std::get_if<TextItem>(&item)) {
            // The size comes from the item's own font, not from its role, so a text shrunk to fit
            // shows a number below the role's.
            out += "text " + fontRoleName(t->role) + " " + number(t->font.pointSize()) + (t->italic ? " italic " : " ") +
                   t->color.description() + " " + alignmentText(t->alignment) + " " + frameText(t->frame);
            for (const auto& line : t->lines) out += " \"" + line.text + "\"@" + number(line.x) + "," + number(line.baseline);
        } else if (auto i = std::get_if<ImageItem>(&item)) {
            out += "image " + i->name + " " + frameText(i->frame);
            if (i->tint) out += " tint " + i->tint->description();
            if (i->clip) out += " clip " + shapeText(*i->clip);
            if (!i->image) out += " [empty]";
        } else if (auto l = std::get_if<LinkItem>(&item)) {
            out += "link " + frameText(l->frame) + " " + l->url;
        }
        out += "\n";
    }
    return out;
}

}  // namespace platform::widgetkit
