#pragma once
// The views the three widgets share, as layout functions that add to a display list: the
// background every widget sits on, the two-line text block, the framed cover, and the pictures
// of icons and symbols. Every widget is drawn in the dark scheme.
//
// Threads: the host's; the functions keep nothing between calls.

#include <functional>
#include <optional>
#include <string>

#include "WidgetData/WidgetCoordinator.h"
#include "platform/widgetkit/DisplayList.h"
#include "platform/widgetkit/StaticConfiguration.h"

namespace tonaric::widgets {

using platform::graphics::Rect;
using platform::graphics::Size;
using platform::widgetkit::DisplayList;
using platform::widgetkit::FontRole;
using platform::widgetkit::TextAlignment;
using platform::widgetkit::WidgetEnvironment;

// A widget of the environment's size: its fill and its outline (the inner half of a 1-point
// stroke in "widgetShadowColor"), then what `content` adds on top.
DisplayList widgetBackgroundView(const WidgetEnvironment& environment, const std::function<void(DisplayList&)>& content);

// Up to two lines of text in `frame`: the title in the primary colour, the subtitle in the
// secondary one, each left out when unset or empty. Long texts wrap and shrink together, down
// to 0.3 of their size, to fit; the block is centred vertically and sits at the centre when
// centred, else at the leading edge (a trailing block aligns its lines only).
struct TitleSubtitleView {
    std::optional<std::string> title;
    std::optional<std::string> subTitle;
    FontRole headlineFont = FontRole::Headline;
    FontRole subTitleFont = FontRole::Subheadline;
    TextAlignment textAlignment = TextAlignment::Center;
};
void addTitleSubtitle(DisplayList& list, const TitleSubtitleView& view, Rect frame);

// One text in the box's width, shrinking down to `minimumScale` to fit its height; its lines
// aligned by `alignment` and the text placed at the box's top, at its leading or trailing edge.
// The size it took.
struct TextStyle {
    FontRole role = FontRole::Body;
    platform::graphics::Color color;
    bool italic = false;
    TextAlignment alignment = TextAlignment::Leading;
    double minimumScale = 1;
};
Size measureText(const std::string& text, const TextStyle& style, Size box);
Size addText(DisplayList& list, const std::string& text, const TextStyle& style, Rect box, bool atTrailingEdge = false);

// The picture of a configuration's cover: the image store's picture under its image name, or
// under "WidgetDefaultCoverBlack" without one; none when the store has no such picture.
// `name` gets the name looked up.
platform::graphics::ImagePtr coverImage(const TNWidgetConfiguration& configuration, const std::string& appGroup, std::string* name);
// The cover framed in `frame` (a square): the picture clipped to the widget's corner shape with
// the widget's thin outline; without a picture the outline alone keeps its place.
void addCoverArtImage(DisplayList& list, const platform::graphics::ImagePtr& image, const std::string& name, Rect frame,
                      const WidgetEnvironment& environment);
// The cover of a configuration, at most 88 points a side, at the leading top of `row`; the
// frame it took.
Rect addCover(DisplayList& list, const TNWidgetConfiguration& configuration, Rect row, const WidgetEnvironment& environment,
              const std::string& appGroup);

// An icon by name from the named images, else the question-mark symbol, else none (an empty
// frame).
platform::graphics::ImagePtr namedPicture(const std::string& name);
// A system symbol for a font of `pointSize` points, else the question-mark symbol, else none.
platform::graphics::ImagePtr symbolPicture(const std::string& name, double pointSize);
// A symbol in a font of `pointSize` points, centred in `frame`, drawn as a template in `tint`.
void addSymbol(DisplayList& list, const std::string& name, double pointSize, Rect frame, platform::graphics::Color tint);

}  // namespace tonaric::widgets
