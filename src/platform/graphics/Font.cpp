/*
 * Asks the shared text measurer for a font's metrics on each call, keeping none, and writes the
 * font's name and size as text.
 */
#include "platform/graphics/Font.h"

#include <cstdio>

#include "platform/graphics/TextMeasurer.h"

namespace platform::graphics {

LineMetrics Font::metrics() const { return TextMeasurer::shared()->lineMetrics(*this); }

std::string Font::description() const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %g", fontName().c_str(), size_);
    return buffer;
}

}  // namespace platform::graphics
