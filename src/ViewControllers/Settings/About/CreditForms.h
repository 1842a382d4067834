#pragma once
// The two credit sub-forms of the credits screen: who drew the icon and logo, and who
// translated which version. Their rows are read-only labels.
//
// Threads: main thread only.

#include "platform/ui/forms/Form.h"

namespace tonaric {

class AssetsCreditsForm : public platform::ui::forms::Form {
public:
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Graphics"; }
};

class TranslationCreditsForm : public platform::ui::forms::Form {
public:
    static constexpr const char* kThanksFooter = "Merci, Danke, Thanks, Te\u015Fekk\u00FCrler, Tak!";
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Translations"; }
};

}  // namespace tonaric
