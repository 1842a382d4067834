#pragma once
// The credits screen's form: the radio-station directory, the graphics and translation
// credits, and the open-source packages. The directory and open-source rows send
// "visitRadioBrowserWebPage" and "showCredits" to the screen.
//
// Threads: main thread only.

#include <memory>

#include "ViewControllers/Settings/About/CreditForms.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class AboutForm : public platform::ui::forms::Form {
public:
    std::shared_ptr<AssetsCreditsForm> assetsCreditsForm;
    std::shared_ptr<TranslationCreditsForm> translationCreditsForm;

    static constexpr const char* kVisitAction = "visitRadioBrowserWebPage";
    static constexpr const char* kShowCreditsAction = "showCredits";
    static constexpr const char* kTranslationsFooter =
        "Team Tonaric sends a Big Thank You to the volunteers that have contributed translations!\n"
        "If you want to help translating Tonaric or report a translation error, please use the \"Feedback\" option.";
    static constexpr const char* kOpenSourceFooter =
        "Tonaric makes use of a number of Open Source projects.\n"
        "Team Tonaric sends a Big Thank You to all the authors and contributors for all their hard work.";

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
};

}  // namespace tonaric
