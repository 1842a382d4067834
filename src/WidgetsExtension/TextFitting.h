#pragma once
// Lays a column of texts out in a box the way the widgets' text views do: every text wraps at
// the box's width; when the column is taller than the box, all texts shrink by one factor,
// down to a smallest factor; when even that is too tall, the longest texts give up lines from
// the end (cut with an ellipsis) until it fits or each has one line.
//
// Threads: any; uses the shared text measurer.

#include <string>
#include <vector>

#include "platform/graphics/TextMeasurer.h"

namespace tonaric::widgets {

struct FittedText {
    platform::graphics::TextLayout layout;
    platform::graphics::Font font;
};

struct FittedColumn {
    std::vector<FittedText> texts;
    double scale = 1;
    double height = 0;  // the texts and the spacing between them
    double width = 0;   // the widest text
};

FittedColumn fitTexts(const std::vector<std::pair<std::string, platform::graphics::Font>>& texts, double width, double height,
                      double spacing, double minimumScale);

}  // namespace tonaric::widgets
