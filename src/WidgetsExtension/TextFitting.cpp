/*
 * Finds the largest text size at which a column of wrapped texts fits a box. The column is laid
 * out at full size, then at the smallest scale, and the cheaper answers return early; only when
 * the two disagree is the range between them searched. Line cutting is the last resort and works
 * at the smallest scale.
 */
#include "WidgetsExtension/TextFitting.h"

#include <algorithm>

namespace tonaric::widgets {

using platform::graphics::AttributedString;
using platform::graphics::TextMeasurer;

namespace {

FittedColumn layColumn(const std::vector<std::pair<std::string, platform::graphics::Font>>& texts, double width, double spacing,
                       double scale, const std::vector<int>& maxLines) {
    const auto measurer = TextMeasurer::shared();
    FittedColumn column;
    column.scale = scale;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto font = texts[i].second.withSize(texts[i].second.pointSize() * scale);
        // An empty `maxLines` leaves the texts uncapped; otherwise it needs one entry for each
        // text.
        auto layout = measurer->layout(AttributedString(texts[i].first), font, width, maxLines.empty() ? 0 : maxLines[i]);
        column.height += layout.size.height + (i > 0 ? spacing : 0);
        column.width = std::max(column.width, layout.size.width);
        column.texts.push_back({std::move(layout), font});
    }
    return column;
}

}  // namespace

FittedColumn fitTexts(const std::vector<std::pair<std::string, platform::graphics::Font>>& texts, double width, double height,
                      double spacing, double minimumScale) {
    constexpr double kSlack = 0.01;  // measured heights are sums of fractions
    auto column = layColumn(texts, width, spacing, 1, {});
    if (column.height <= height + kSlack) return column;
    if (minimumScale < 1) {
        auto smallest = layColumn(texts, width, spacing, minimumScale, {});
        if (smallest.height <= height + kSlack) {
            // The largest factor that fits, to a thousandth of the size.
            double fits = minimumScale, tooLarge = 1;
            FittedColumn best = std::move(smallest);
            // `fits` is a scale known to fit and `tooLarge` one known not to, and `best` is the
            // layout at `fits`. From 0.3 to 1 the gap of 0.7 halves ten times before it is under
            // 0.001.
            while (tooLarge - fits > 0.001) {
                const double middle = (fits + tooLarge) / 2;
                auto tried = layColumn(texts, width, spacing, middle, {});
                if (tried.height <= height + kSlack) {
                    fits = middle;
                    best = std::move(tried);
                } else {
                    tooLarge = middle;
                }
            }
            return best;
        }
        column = std::move(smallest);
    }
    // Even at the smallest size too tall: the text with the most lines gives one up at a time.
    std::vector<int> lines;
    for (const auto& text : column.texts) lines.push_back(static_cast<int>(text.layout.lines.size()));
    while (column.height > height + kSlack) {
        auto most = std::max_element(lines.begin(), lines.end());
        if (most == lines.end() || *most <= 1) break;
        // Counts of 4 and 2 go to 3 and 2, 2 and 2, then 1 and 2, as the first of equals gives
        // way. With one line each the column is returned even if still too tall.
        --*most;
        column = layColumn(texts, width, spacing, column.scale, lines);
    }
    return column;
}

}  // namespace tonaric::widgets
