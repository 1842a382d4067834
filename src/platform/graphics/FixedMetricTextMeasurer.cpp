#include "platform/graphics/TextMeasurer.h"

namespace platform::graphics {

LineMetrics FixedMetricTextMeasurer::lineMetrics(const Font& font) const {
    double size = font.pointSize();
    return {0.8 * size, 0.2 * size, 1.2 * size};
}

double FixedMetricTextMeasurer::advance(std::u16string_view text, const Font& font) const {
    return static_cast<double>(text.size()) * font.pointSize() * (font.isBold() ? 0.6 : 0.5);
}

}  // namespace platform::graphics
