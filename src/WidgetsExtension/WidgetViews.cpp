/*
 * Gives the widgets their common building blocks, each of which appends items to a display list in
 * the order they are to be painted. Text goes through fitTexts first, and textItem then turns the
 * fitted layout into lines placed in the widget's own coordinates. Covers come from a short-lived
 * coordinator, while icons and symbols come from the platform's images with a fallback symbol.
 * Functions that return a size or a frame do so to let the caller place what comes next.
 */
#include "WidgetsExtension/WidgetViews.h"

#include <algorithm>

#include "WidgetsExtension/TextFitting.h"
#include "WidgetsExtension/TNWidgetWidgetCoordinator.h"
#include "WidgetsExtension/WidgetStyle.h"

namespace tonaric::widgets {

using platform::graphics::Color;
using platform::graphics::Image;
using platform::graphics::ImagePtr;
using platform::widgetkit::ImageItem;
using platform::widgetkit::Shape;
using platform::widgetkit::ShapeItem;
using platform::widgetkit::Stroke;
using platform::widgetkit::TextItem;
using platform::widgetkit::TextLine;

namespace {

constexpr double kMinimumTextScale = 0.3;

// The space before a line within its text's width: a line of 60 in a room of 100 starts at 20 when
// centred, at 40 when trailing and at 0 when leading.
double lineOffset(TextAlignment alignment, double room, double lineWidth) {
    switch (alignment) {
        case TextAlignment::Center: return (room - lineWidth) / 2;
        case TextAlignment::Trailing: return room - lineWidth;
        case TextAlignment::Leading: return 0;
    }
    return 0;
}

// A fitted text as an item whose box has its top left corner at `origin` and is `width` wide.
TextItem textItem(const FittedText& fitted, FontRole role, Color color, bool italic, TextAlignment alignment,
                  platform::graphics::Point origin, double scale) {
    TextItem item;
    item.frame = Rect(origin.x, origin.y, fitted.layout.size.width, fitted.layout.size.height);
    item.role = role;
    // The fitted font already has the scale applied; `scale` is recorded beside it and must not be
    // multiplied in again.
    item.font = fitted.font;
    item.scale = scale;
    item.color = color;
    item.italic = italic;
    item.alignment = alignment;
    for (const auto& line : fitted.layout.lines)
        item.lines.push_back(TextLine{line.text, origin.x + lineOffset(alignment, fitted.layout.size.width, line.width),
                                      origin.y + line.baseline, line.width});
    return item;
}

}  // namespace

DisplayList widgetBackgroundView(const WidgetEnvironment& environment, const std::function<void(DisplayList&)>& content) {
    DisplayList list(environment.size, environment.cornerRadius);
    const Rect whole(0, 0, environment.size.width, environment.size.height);
    const Shape outline = Shape::container(whole, environment.size, environment.cornerRadius);
    list.add(ShapeItem{outline, widgetAssetColor("widgetBgColor"), std::nullopt, std::nullopt});
    // Clipping the stroke by its own outline cuts off the outer half, which would otherwise fall
    // outside the widget.
    list.add(ShapeItem{outline, std::nullopt, Stroke{widgetAssetColor("widgetShadowColor"), 1}, outline});
    // Called before this function returns, so callers may capture their locals by reference.
    if (content) content(list);
    return list;
}

void addTitleSubtitle(DisplayList& list, const TitleSubtitleView& view, Rect frame) {
    struct Part {
        std::string text;
        FontRole role;
        Color color;
    };
    std::vector<Part> parts;
    // Unset and empty texts are dropped before fitting, so a lone subtitle gets the whole frame
    // and no spacing is reserved for a missing title.
    if (view.title && !view.title->empty()) parts.push_back({*view.title, view.headlineFont, primaryColor()});
    if (view.subTitle && !view.subTitle->empty()) parts.push_back({*view.subTitle, view.subTitleFont, secondaryColor()});
    if (parts.empty()) return;
    std::vector<std::pair<std::string, platform::graphics::Font>> texts;
    for (const auto& part : parts) texts.emplace_back(part.text, platform::widgetkit::fontForRole(part.role));
    const auto column = fitTexts(texts, std::max(0.0, frame.width()), std::max(0.0, frame.height()), kDefaultSpacing, kMinimumTextScale);

    const bool centred = view.textAlignment == TextAlignment::Center;
    // The block sits centred vertically (from the top when it is taller than its frame).
    double y = frame.y() + std::max(0.0, (frame.height() - column.height) / 2);
    // The block is as wide as its widest text. In a frame 200 wide, a column of 120 starts 40 in,
    // and a subtitle of 80 starts another 20 in, at 60.
    const double blockX = centred ? frame.x() + (frame.width() - column.width) / 2 : frame.x();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& fitted = column.texts[i];
        const double x = centred ? blockX + (column.width - fitted.layout.size.width) / 2 : blockX;
        list.add(textItem(fitted, parts[i].role, parts[i].color, false, view.textAlignment, {x, y}, column.scale));
        // This spacing must equal the one given to fitTexts, or the texts would not fill the
        // height that the centring was worked out from. It does not shrink with the text.
        y += fitted.layout.size.height + kDefaultSpacing;
    }
}

Size measureText(const std::string& text, const TextStyle& style, Size box) {
    // The same fitting as in addText, so for a text that isn't empty the size matches what addText
    // will take from the same box and style.
    const auto column = fitTexts({{text, platform::widgetkit::fontForRole(style.role)}}, std::max(0.0, box.width),
                                 std::max(0.0, box.height), 0, style.minimumScale);
    return {column.width, column.height};
}

Size addText(DisplayList& list, const std::string& text, const TextStyle& style, Rect box, bool atTrailingEdge) {
    if (text.empty()) return {};
    const auto column = fitTexts({{text, platform::widgetkit::fontForRole(style.role)}}, std::max(0.0, box.width()),
                                 std::max(0.0, box.height()), 0, style.minimumScale);
    const auto& fitted = column.texts.front();
    // The edge places the whole text and the style's alignment only its lines: a text 30 wide in a
    // box ending at 100 starts at 70.
    const double x = atTrailingEdge ? box.maxX() - fitted.layout.size.width : box.x();
    list.add(textItem(fitted, style.role, style.color, style.italic, style.alignment, {x, box.y()}, column.scale));
    return fitted.layout.size;
}

ImagePtr coverImage(const TNWidgetConfiguration& configuration, const std::string& appGroup, std::string* name) {
    // Only an unset name is replaced by the default; a name whose picture the store lacks gives no
    // picture.
    const std::string lookedUp = configuration.imageName().value_or(kDefaultCoverName);
    if (name) *name = lookedUp;
    // A coordinator of its own: its memory cache lives no longer than this drawing.
    return TNWidgetWidgetCoordinator(appGroup).imageNamed(lookedUp);
}

void addCoverArtImage(DisplayList& list, const ImagePtr& image, const std::string& name, Rect frame,
                      const WidgetEnvironment& environment) {
    const Shape shape = Shape::container(frame, environment.size, environment.cornerRadius);
    // Added even when `image` is null, so the item still carries the name that was looked up.
    list.add(ImageItem{frame, name, image, std::nullopt, shape});
    list.add(ShapeItem{shape, std::nullopt, Stroke{widgetAssetColor("widgetShadowColor"), 1}, shape});
}

Rect addCover(DisplayList& list, const TNWidgetConfiguration& configuration, Rect row, const WidgetEnvironment& environment,
              const std::string& appGroup) {
    // A row 300 by 131 gives the full 88, one only 60 high gives 60, and a row with a negative
    // side gives 0.
    const double side = std::max(0.0, std::min({kCoverSide, row.width(), row.height()}));
    const Rect frame(row.x(), row.y(), side, side);
    std::string name;
    auto image = coverImage(configuration, appGroup, &name);
    addCoverArtImage(list, image, name, frame, environment);
    return frame;
}

ImagePtr namedPicture(const std::string& name) {
    if (auto image = Image::named(name)) return image;
    return Image::systemNamed(kFallbackSymbolName);
}

ImagePtr symbolPicture(const std::string& name, double pointSize) {
    if (auto image = Image::systemNamed(name, pointSize)) return image;
    return Image::systemNamed(kFallbackSymbolName, pointSize);
}

void addSymbol(DisplayList& list, const std::string& name, double pointSize, Rect frame, Color tint) {
    auto image = symbolPicture(name, pointSize);
    // Sized by the font and not by the frame, which gives only the centre; a symbol may therefore
    // reach past its frame.
    const Rect square(frame.midX() - pointSize / 2, frame.midY() - pointSize / 2, pointSize, pointSize);
    // A picture of 40 by 20 in a 24-point square is drawn 24 by 12, keeping its proportions. With
    // no picture at all the item takes the full square.
    const Rect drawn = image ? platform::graphics::aspectFitRect(image->size(), square) : square;
    list.add(ImageItem{drawn, name, image, tint, std::nullopt});
}

}  // namespace tonaric::widgets
