#pragma once
// The tip jar's rows: the three tips with their store titles and prices, and under the last
// the plea for support followed by the update line. Each row sends its tip's action
// ("giveSmallTip", ...) to the screen.
//
// Threads: main thread only.

#include <optional>
#include <string>

#include "platform/ui/forms/Form.h"

namespace tonaric {

class TipJarForm : public platform::ui::forms::Form {
public:
    static constexpr const char* kPlea =
        "Tonaric relies on your support for continued development.\n\n"
        "If you find the app useful, please consider supporting the app by leaving a tip in the Tip Jar.\n\n";

    std::string smallTip, mediumTip, largeTip;
    std::string smallTipTitle, mediumTipTitle, largeTipTitle;
    std::optional<std::string> featureInfo;

    // The plea as the footer shows it when there is no update line.
    static std::string pleaAlone();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
};

}  // namespace tonaric
