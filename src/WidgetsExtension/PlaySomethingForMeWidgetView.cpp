#include "WidgetsExtension/PlaySomethingForMeWidgetView.h"

#include <algorithm>

#include "WidgetsExtension/WidgetStyle.h"

namespace tonaric::widgets {

using platform::graphics::Color;
using platform::widgetkit::ImageItem;
using platform::widgetkit::LinkItem;
using platform::widgetkit::Shape;
using platform::widgetkit::ShapeItem;
using platform::widgetkit::Stroke;

namespace {

constexpr double kHeaderSide = 32;
constexpr double kHeaderTextHeight = 24;
constexpr double kItemSpacing = 16;
constexpr double kItemCornerRadius = 8;

// A template picture framed by a shape, with the widget's thin outline over it.
void addFramedPicture(DisplayList& list, const std::string& name, const platform::graphics::ImagePtr& image, const Shape& shape) {
    list.add(ImageItem{shape.frame, name, image, primaryColor(), shape});
    list.add(ShapeItem{shape, std::nullopt, Stroke{widgetAssetColor("widgetShadowColor"), 1}, shape});
}

}  // namespace

void addPlaySomethingForMeItem(DisplayList& list, const PlaySomethingForMeItem& item, Rect square) {
    const double w = square.width(), h = square.height();
    // Framed at nine tenths and centred, then moved back by a twentieth of the side: the top
    // left part of the square.
    const Rect centred(square.x() + 0.05 * w, square.y() + 0.05 * h, 0.9 * w, 0.9 * h);
    const Rect picture = centred.offsetBy(-0.05 * w, -0.05 * h);
    addFramedPicture(list, item.imageName, namedPicture(item.imageName), Shape::roundedRectangle(picture, kItemCornerRadius));

    // The badge, centred and moved by half the room left: its corner meets the square's.
    const double badge = item.badgeSize;
    const Rect badgeFrame(square.midX() - badge / 2 + (w - badge) * 0.5, square.midY() - badge / 2 + (h - badge) * 0.5, badge, badge);
    list.add(ShapeItem{Shape::capsule(badgeFrame), item.favourite ? systemBlueColor() : systemPurpleColor(), std::nullopt, std::nullopt});
    addSymbol(list, item.overlayImageName, badge * 0.5, badgeFrame, primaryColor());
    list.add(LinkItem{square, item.link, item.title});
}

DisplayList playSomethingForMeWidgetView(const NowPlayingTimelineEntry&, const WidgetEnvironment& environment) {
    return widgetBackgroundView(environment, [&](DisplayList& list) {
        const Rect content = Rect(0, 0, environment.size.width, environment.size.height).insetBy(kWidgetPadding, kWidgetPadding);

        // The header: the picture (nothing when it is missing: no question mark there) and the line.
        const Rect headerPicture(content.x(), content.y(), kHeaderSide, kHeaderSide);
        addFramedPicture(list, kPlaySomethingForMeHeaderImage, platform::graphics::Image::named(kPlaySomethingForMeHeaderImage),
                         Shape::container(headerPicture, environment.size, environment.cornerRadius));
        const double textX = headerPicture.maxX() + kDefaultSpacing;
        addTitleSubtitle(list, {std::nullopt, std::string(kPlaySomethingForMeSubtitle), FontRole::Headline, FontRole::Subheadline,
                                TextAlignment::Leading},
                         Rect(textX, headerPicture.midY() - kHeaderTextHeight / 2, std::max(0.0, content.maxX() - textX), kHeaderTextHeight));

        // Two rows of square buttons at the bottom, pushed to the trailing edge; the spacer
        // above them takes what is left.
        const double rowsRoom = content.height() - kHeaderSide - 3 * kDefaultSpacing;
        const double side = std::max(0.0, std::min(rowsRoom / 2, (content.width() - 3 * kItemSpacing) / 4));
        const double rowWidth = 4 * side + 3 * kItemSpacing;
        for (int row = 0; row < 2; ++row) {
            const double y = content.maxY() - (2 - row) * side - (1 - row) * kDefaultSpacing;
            for (int i = 0; i < 4; ++i) {
                const auto& item = kPlaySomethingForMeItems[static_cast<std::size_t>(row * 4 + i)];
                addPlaySomethingForMeItem(list, item, Rect(content.maxX() - rowWidth + i * (side + kItemSpacing), y, side, side));
            }
        }
    });
}

}  // namespace tonaric::widgets
