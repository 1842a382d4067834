/*
 * Turns an entry's configuration into a display list by working out rectangles from the widget's
 * size. The cover comes first, because the column beside it starts from the frame the cover took.
 * Within the column the bar and the button row have fixed heights and the text gets the rest. A
 * button is a symbol plus a link over a shared frame; nothing here changes the playing state.
 */
#include "WidgetsExtension/NowPlayingWidgetView.h"

#include <algorithm>
#include <cmath>

#include "WidgetsExtension/WidgetStyle.h"

namespace tonaric::widgets {

using platform::graphics::Color;
using platform::widgetkit::LinkItem;
using platform::widgetkit::Shape;
using platform::widgetkit::ShapeItem;

namespace {

constexpr double kButtonSide = 32;
constexpr double kButtonSpacing = 16;
constexpr double kButtonRowPadding = 4;

struct TransportButton {
    const char* link;
    const char* label;
    const char* symbol;
    double pointSize;
};

}  // namespace

void addProgressBar(DisplayList& list, double value, Color tint, Rect frame) {
    const Shape ends = Shape::roundedRectangle(frame, frame.height() / 2);
    const Color track = secondaryColor();
    // Both parts are rectangles clipped by the whole bar's shape, so the played part is round only
    // at the bar's own ends and straight where it stops midway.
    list.add(ShapeItem{Shape::rectangle(frame), track.withAlpha(track.alpha() * 0.5), std::nullopt, ends});
    // A value of 0.25 over 80 points gives 20. An infinite value would otherwise clamp to a full
    // bar; here it counts as nothing played, as NaN does.
    const double played = std::isfinite(value) ? std::clamp(frame.width() * value, 0.0, frame.width()) : 0;
    if (played > 0) list.add(ShapeItem{Shape::rectangle({frame.x(), frame.y(), played, frame.height()}), tint, std::nullopt, ends});
}

DisplayList nowPlayingWidgetView(const NowPlayingTimelineEntry& entry, const WidgetEnvironment& environment,
                                 const std::string& appGroup) {
    const TNWidgetConfiguration& config = entry.configuration();
    return widgetBackgroundView(environment, [&](DisplayList& list) {
        const Rect content = Rect(0, 0, environment.size.width, environment.size.height).insetBy(kWidgetPadding, kWidgetPadding);
        const Rect cover = addCover(list, config, content, environment, appGroup);

        // The column beside the cover: the text block takes what the bar and the buttons leave.
        const double columnX = cover.maxX() + kDefaultSpacing;
        const Rect column(columnX, content.y(), std::max(0.0, content.maxX() - columnX), content.height());
        const double buttonsHeight = kButtonSide + 2 * kButtonRowPadding;
        // A column 131 high leaves 131 - 1 - 40 - 16 = 74 for the text; the two gaps are those
        // above and below the bar.
        const double textHeight = std::max(0.0, column.height() - kProgressBarHeight - buttonsHeight - 2 * kDefaultSpacing);
        addTitleSubtitle(list, {config.title().value_or(""), config.subTitle().value_or(""), FontRole::Headline, FontRole::Subheadline,
                                TextAlignment::Center},
                         Rect(column.x(), column.y(), column.width(), textHeight));

        const Rect bar(column.midX() - kProgressBarWidth / 2, column.y() + textHeight + kDefaultSpacing, kProgressBarWidth,
                       kProgressBarHeight);
        addProgressBar(list, config.progress(), config.backgroundColor().value_or(Color::whiteColor()), bar);

        const TransportButton buttons[] = {
            {kPreviousTrackLink, "Previous track", "backward.fill", 24},
            {kTogglePlayingLink, config.isPlaying() ? "Pause" : "Play", config.isPlaying() ? "pause.circle.fill" : "play.circle.fill", 36},
            {kNextTrackLink, "Next track", "forward.fill", 24},
        };
        const double rowWidth = 3 * kButtonSide + 2 * kButtonSpacing + 2 * kButtonRowPadding;
        // The row is 136 wide, so the first button starts 64 left of the column's middle and the
        // second 16 left of it, which centres the middle button.
        double x = column.midX() - rowWidth / 2 + kButtonRowPadding;
        const double y = bar.maxY() + kDefaultSpacing + kButtonRowPadding;
        for (const auto& button : buttons) {
            const Rect frame(x, y, kButtonSide, kButtonSide);
            // The 36-point symbol overhangs its 32-point frame by 2 on each side; the link keeps
            // to the frame.
            addSymbol(list, button.symbol, button.pointSize, frame, accentColor());
            list.add(LinkItem{frame, button.link, button.label});
            x += kButtonSide + kButtonSpacing;
        }
    });
}

}  // namespace tonaric::widgets
