#pragma once
// The app's own text size: seven "A" buttons, each in the title font of its step (1 to 7),
// the step in force outlined. While the system's text size is used the buttons are grey and
// the row takes no touches; a tap on a button makes its step the app's text size.
//
// Threads: main thread only.

#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "platform/ui/Button.h"
#include "platform/ui/StackView.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric {

class TNThemeDynamicTypeManager;

class AppTextSizeTableViewCell : public platform::ui::forms::FormBaseCell {
public:
    TONARIC_UI_CLASS("AppTextSizeTableViewCell", platform::ui::forms::FormBaseCell)
    using FormBaseCell::FormBaseCell;

    static constexpr int kSteps = 7;
    static double heightForField(const platform::ui::forms::FormField&, double) { return 60; }

    std::shared_ptr<platform::ui::StackView> stackView() const { return stack_; }
    std::vector<std::shared_ptr<platform::ui::Button>> buttons() const;

    void setUp() override;
    void update() override;
    bool isSelectable() const override { return false; }
    void didSelect(platform::ui::TableView&, platform::ui::forms::FormController&) override {}
    void setSelected(bool, bool) override {}
    void layoutSubviews() override;
    void onAppTextSizeSelected(platform::ui::Button& button);
    void updateTextSizeButtons();

private:
    std::shared_ptr<TNThemeDynamicTypeManager> manager() const;

    std::shared_ptr<platform::ui::StackView> stack_;
    platform::ObserverToken systemSizeObservation_;
    const TNThemeDynamicTypeManager* observed_ = nullptr;
};

}  // namespace tonaric
