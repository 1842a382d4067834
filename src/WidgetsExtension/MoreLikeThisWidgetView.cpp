/*
 * Lays out a cover with a column beside it: two lines of text above either four link buttons or a
 * short note. Each position follows from the one before: the padded widget area gives the cover,
 * the cover's right edge the column, and the bottom of the text the row. The items are added to
 * the display list in the callback handed to widgetBackgroundView().
 */
#include "WidgetsExtension/MoreLikeThisWidgetView.h"

#include <algorithm>

#include "WidgetsExtension/WidgetStyle.h"

namespace tonaric::widgets {

using platform::graphics::Color;
using platform::widgetkit::ImageItem;
using platform::widgetkit::LinkItem;

namespace {

constexpr double kIconSide = 24;

// An icon as its own size (fitted into the icon's frame when larger), centred in the frame,
// drawn as a template in the primary colour.
void addIcon(DisplayList& list, const std::string& name, Rect frame) {
    auto image = namedPicture(name);
    Rect drawn = frame;
    if (image) {
        const auto size = image->size();
        // Icons are shrunk but never enlarged: in a 24 by 24 frame, one of 48 by 24 becomes 24 by
        // 12, while one of 16 by 16 keeps its size, 4 in from each edge.
        drawn = size.width > frame.width() || size.height > frame.height()
                    ? platform::graphics::aspectFitRect(size, frame)
                    : Rect(frame.midX() - size.width / 2, frame.midY() - size.height / 2, size.width, size.height);
    }
    // Added even when no picture was found; the item then carries the name, a null image and the
    // whole frame.
    list.add(ImageItem{drawn, name, image, primaryColor(), std::nullopt});
}

}  // namespace

std::optional<std::string> moreLikeThisFirstLine(const TNWidgetConfiguration& configuration) {
    // Tests presence, not content: a subtitle that is set but empty still wins over the title.
    if (configuration.subTitle()) return configuration.subTitle();
    return configuration.title();
}

DisplayList moreLikeThisWidgetView(const NowPlayingTimelineEntry& entry, const WidgetEnvironment& environment,
                                   const std::string& appGroup) {
    const TNWidgetConfiguration& config = entry.configuration();
    return widgetBackgroundView(environment, [&](DisplayList& list) {
        const Rect content = Rect(0, 0, environment.size.width, environment.size.height).insetBy(kWidgetPadding, kWidgetPadding);
        const Rect cover = addCover(list, config, content, environment, appGroup);
        const double columnX = cover.maxX() + kDefaultSpacing;
        // On a widget too narrow for the cover and a column, the width stops at 0 instead of going
        // negative.
        const double columnWidth = std::max(0.0, content.maxX() - columnX);

        const Rect text(columnX, content.y(), columnWidth, std::min(kCoverSide, content.height()));
        addTitleSubtitle(list, {moreLikeThisFirstLine(config), std::string(kMoreLikeThisSubtitle), FontRole::Title, FontRole::Footnote,
                                TextAlignment::Leading},
                         text);

        const double rowY = text.maxY() + kDefaultSpacing;
        const double rowHeight = std::max(0.0, content.maxY() - rowY);
        // Four cells have three gaps between them: a 200 wide column with a spacing of 8 would
        // give (200 - 24) / 4 = 44 each.
        if (config.supportsMoreLikeThis()) {
            // The four buttons share the row equally.
            const double cell = std::max(0.0, (columnWidth - 3 * kDefaultSpacing) / 4);
            double x = columnX;
            for (const auto& item : kMoreLikeThisItems) {
                const Rect frame(x, rowY, cell, kIconSide);
                // The icon keeps its fixed side, centred in the cell, while the link below takes
                // the cell's full width.
                addIcon(list, item.imageName, Rect(frame.midX() - kIconSide / 2, rowY, kIconSide, kIconSide));
                list.add(LinkItem{frame, item.link, item.title});
                x += cell + kDefaultSpacing;
            }
        } else {
            addText(list, kMoreLikeThisUnsupportedNote,
                    {FontRole::Footnote, secondaryColor(), true, TextAlignment::Leading, 0.3},
                    Rect(columnX, rowY, columnWidth, std::max(rowHeight, 0.0)), true);
        }
    });
}

}  // namespace tonaric::widgets
