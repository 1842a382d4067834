#pragma once
// What a widget draws, as a flat list in painting order: shapes filled or stroked, texts laid
// out into lines, pictures, and the link regions a tap may open. The widget views build it;
// the SVG writer draws it; the host lists its links. Every frame is in points from the
// widget's top left corner.
//
// A shape may be clipped to another shape, which is how a stroke shows only its inner half
// (stroked, then clipped to itself) and a picture takes the widget's rounded corners.
//
// Threads: a value; one thread at a time.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform::widgetkit {

using graphics::Color;
using graphics::Rect;

enum class ShapeKind {
    Rectangle,
    RoundedRectangle,  // with `cornerRadius`
    Capsule,           // corners of half the shorter side
    Container,         // the widget's own outline, concentric with it at this frame's inset
};

struct Shape {
    ShapeKind kind = ShapeKind::Rectangle;
    Rect frame;
    double cornerRadius = 0;  // resolved: what the outline's corners really are

    static Shape rectangle(Rect frame) { return {ShapeKind::Rectangle, frame, 0}; }
    static Shape roundedRectangle(Rect frame, double radius);
    static Shape capsule(Rect frame);
    // The container-relative shape at `frame` inside a widget of `widgetSize` whose corners
    // have `widgetRadius`: the radius shrinks by the frame's distance from the nearest edge.
    static Shape container(Rect frame, graphics::Size widgetSize, double widgetRadius);
};

// Butt caps, miter joins, a miter limit of 10 and no dash: the only stroke the widgets use.
struct Stroke {
    Color color;
    double width = 1;
};

struct ShapeItem {
    Shape shape;
    std::optional<Color> fill;
    std::optional<Stroke> stroke;
    std::optional<Shape> clip;
};

// The named sizes of text a widget uses, at the standard text size.
enum class FontRole { Title, Headline, Body, Subheadline, Footnote, Caption };
std::string fontRoleName(FontRole role);
graphics::Font fontForRole(FontRole role);

enum class TextAlignment { Leading, Center, Trailing };

struct TextLine {
    std::string text;
    double x = 0;         // left end of the line's ink, from the widget's left
    double baseline = 0;  // from the widget's top
    double width = 0;
};

struct TextItem {
    Rect frame;  // the box the lines were laid out in
    FontRole role = FontRole::Body;
    graphics::Font font;  // the role's font after shrinking to fit
    double scale = 1;     // the shrink applied (0.3 to 1)
    Color color;
    bool italic = false;
    TextAlignment alignment = TextAlignment::Leading;
    std::vector<TextLine> lines;

    std::string text() const;  // the lines joined by line feeds
};

struct ImageItem {
    Rect frame;
    std::string name;                // what was asked for (for people and tests)
    graphics::ImagePtr image;        // none: the frame stays empty
    std::optional<Color> tint;       // drawn as a template: its shape in this colour
    std::optional<Shape> clip;
};

struct LinkItem {
    Rect frame;
    std::string url;
    std::string label;  // what it is called for people who cannot see it
};

using DisplayItem = std::variant<ShapeItem, TextItem, ImageItem, LinkItem>;

class DisplayList {
public:
    DisplayList() = default;
    DisplayList(graphics::Size size, double cornerRadius) : size_(size), cornerRadius_(cornerRadius) {}

    graphics::Size size() const { return size_; }
    double cornerRadius() const { return cornerRadius_; }
    const std::vector<DisplayItem>& items() const { return items_; }

    void add(DisplayItem item) { items_.push_back(std::move(item)); }
    // The link regions in painting order.
    std::vector<LinkItem> links() const;
    // The first text whose lines hold `part`; the first picture named `name`.
    const TextItem* findText(const std::string& part) const;
    const ImageItem* findImage(const std::string& name) const;

    // One line per item, for people and test failures:
    //   shape rounded(r=10) 12,12 88x88 fill rgba(...) stroke rgba(...)/1 clip container(r=10) ...
    //   text headline 17 #ffffff center 108,12 209x74 "Title"
    //   image now_playing_image 12,12 88x88 clip container(r=10) [empty]
    //   link 148.5,107 32x32 tonaricapp://prev?sender=widget
    std::string table() const;

private:
    graphics::Size size_;
    double cornerRadius_ = 0;
    std::vector<DisplayItem> items_;
};

}  // namespace platform::widgetkit
