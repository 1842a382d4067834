/*
 * Draws a row of "A" buttons for choosing the app's text size and keeps them in step with the
 * dynamic type manager. setUp() builds the buttons once, with the step number in the tag, which
 * later serves both to store a tapped size and to find the button to outline. update() attaches
 * the observation that enables or disables the row, and colours, outline and rounding are all
 * applied in updateTextSizeButtons().
 */
#include "ViewControllers/Settings/AppTextSizeTableViewCell.h"

#include "Themes/TNThemeManager.h"
#include "Themes/TextSizes.h"
#include "ViewControllers/Settings/ThemeCells.h"

namespace tonaric {

namespace ui = platform::ui;

void AppTextSizeTableViewCell::setUp() {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    stack_ = std::make_shared<ui::StackView>();
    stack_->setAxis(ui::StackAxis::Horizontal);
    stack_->setDistribution(ui::StackDistribution::FillEqually);
    stack_->setAccessibilityIdentifier("appTextSizeButtons");
    for (int step = 1; step <= kSteps; ++step) {
        auto button = std::make_shared<ui::Button>();
        button->setTag(step);
        button->setTitle("A");
        button->titleLabel()->setFont(TNThemeAppFonts(static_cast<std::uint64_t>(step)).titleFont);
        button->setAccessibilityIdentifier("appTextSize" + std::to_string(step));
        button->addAction(ui::kControlEventTouchUpInside, [this](ui::Control& control, unsigned) {
            onAppTextSizeSelected(static_cast<ui::Button&>(control));
        });
        stack_->addArrangedSubview(button);
    }
    contentView()->addSubview(stack_);
}

std::vector<std::shared_ptr<ui::Button>> AppTextSizeTableViewCell::buttons() const {
    std::vector<std::shared_ptr<ui::Button>> all;
    // Before setUp() has run there is no stack, and the list is empty.
    if (!stack_) return all;
    for (const auto& view : stack_->arrangedSubviews())
        if (auto button = std::dynamic_pointer_cast<ui::Button>(view)) all.push_back(button);
    return all;
}

// Null when the cell reaches no appearance environment or that has no theme manager; callers must
// check.
std::shared_ptr<TNThemeDynamicTypeManager> AppTextSizeTableViewCell::manager() const {
    const auto* env = appearanceEnvironmentOf(*this);
    return env && env->themeManager ? env->themeManager->dynamicTypeManager() : nullptr;
}

void AppTextSizeTableViewCell::update() {
    textLabel()->setText("");
    auto m = manager();
    if (m && m.get() != observed_) {
        // update() can run many times for one cell, so the observation is made anew only when the
        // manager differs from the one last observed.
        observed_ = m.get();
        systemSizeObservation_ = m->observe(
            "useSystemFontSize", platform::ObserveOptions::Initial | platform::ObserveOptions::New,
            [this, weak = std::weak_ptr<TNThemeDynamicTypeManager>(m)](const platform::ObservedChange&) {
                // The Initial option runs this at once, so the row starts in the right state.
                // Interaction must be set before the buttons are redrawn, as their colours depend
                // on it; a manager that is gone leaves the row disabled.
                auto manager = weak.lock();
                setUserInteractionEnabled(manager && !manager->useSystemFontSize());
                updateTextSizeButtons();
            });
    }
    updateTextSizeButtons();
}

void AppTextSizeTableViewCell::onAppTextSizeSelected(ui::Button& button) {
    if (auto m = manager()) m->setAppFontSize(static_cast<std::uint64_t>(button.tag()));
    updateTextSizeButtons();
}

void AppTextSizeTableViewCell::updateTextSizeButtons() {
    auto m = manager();
    // Without a manager the size is 0, which matches no tag, since tags run from 1 to 7, and so no
    // button is outlined.
    const auto effective = m ? m->effectiveFontSize() : 0;
    const bool enabled = isUserInteractionEnabled();
    // Black by day as drawn; on a dark theme's rows the titles' own light colour.
    auto theme = TNThemeManager::shared() ? TNThemeManager::shared()->activeTheme() : nullptr;
    const bool dark = theme && theme->isDarkTheme();
    const Color on = dark ? theme->titleColor() : Color::blackColor();
    const Color off = dark ? theme->disabledTitleColor() : Color::lightGrayColor();
    for (const auto& button : buttons()) {
        const Color color = enabled ? on : off;
        button->setTitleColor(color);
        button->layer().borderColor = color;
        button->layer().borderWidth = static_cast<std::uint64_t>(button->tag()) == effective ? 1 : 0;
        // Depends on the button's current height, so it has to be set again after each layout; a
        // button 44 points high gets a radius of 22.
        button->layer().cornerRadius = button->bounds().size.height / 2;
        button->setNeedsDisplay();
    }
}

void AppTextSizeTableViewCell::layoutSubviews() {
    FormBaseCell::layoutSubviews();
    const auto bounds = contentView()->bounds();
    // Leaves 16 points at the sides and 8 above and below: a content view of 320 by 60 gives the
    // stack 288 by 44. The lower bound of zero keeps a row not yet sized from getting a negative
    // frame.
    stack_->setFrame({16, 8, std::max(0.0, bounds.size.width - 32), std::max(0.0, bounds.size.height - 16)});
    // The buttons need their new bounds before the radius is computed from them.
    stack_->layoutIfNeeded();
    // Round outlines: as wide as high, centred in each button's share of the row.
    updateTextSizeButtons();
}

}  // namespace tonaric
