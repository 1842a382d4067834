#pragma once
// Small label helpers of the shared views: a round count badge, and a label that shows
// "<b>...</b>" runs of its text bold and 10 % larger.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Label.h"

namespace tonaric {

// A count in a red circle (a rounded box from two digits on), white, in the system font.
std::shared_ptr<platform::ui::Label> badgeLabelWithCount(std::int64_t count, double fontSize = 14,
                                                         std::optional<platform::graphics::Color> textColor = std::nullopt,
                                                         std::optional<platform::graphics::Color> backgroundColor = std::nullopt);

class MarkupLabel : public platform::ui::Label {
public:
    TONARIC_UI_CLASS("MarkupLabel", Label)
    MarkupLabel() = default;
    // Sets the text and shows its markup.
    void setText(const std::string& text);
    void boldifyWithUpscaling();
};

}  // namespace tonaric
