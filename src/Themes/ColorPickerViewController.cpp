/*
 * Shows a colour picker above two buttons and hands the chosen colour to a completion. The
 * starting colour and the completion are meant to be set before the view loads, because loading
 * copies the colour into the picker. The view owns the picker and the buttons while the controller
 * holds them weakly, so each use has to check that they still exist. Colours of the sheet itself
 * follow theme changes.
 */
#include "Themes/ColorPickerViewController.h"

#include "Themes/TNTheme.h"
#include "Themes/ThemeChange.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kColorPickerMargin = 20;
constexpr double kColorPickerButtonHeight = 44;
}  // namespace

void ColorPickerViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto picker = HSBColorPickerView::make();
    picker->setColor(color_);
    view()->addSubview(picker);
    // Only a weak reference is kept; the parent view keeps the picker alive.
    picker_ = picker;

    auto makeButton = [this](const char* title, const char* identifier, void (ColorPickerViewController::*action)()) {
        auto button = ui::Button::make(ui::ButtonType::System);
        button->setTitle(title);
        button->setAccessibilityIdentifier(identifier);
        // A strong pointer here would form a ring from controller to view to button to action and
        // back, and the controller would never be freed. shared_from_this also needs the
        // controller to be held by a shared_ptr already, as the scene factory does.
        std::weak_ptr<ui::ViewController> weakSelf = std::static_pointer_cast<ui::ViewController>(shared_from_this());
        button->addAction(ui::kControlEventTouchUpInside, [weakSelf, action](ui::Control&, unsigned) {
            if (auto self = weakSelf.lock()) (static_cast<ColorPickerViewController&>(*self).*action)();
        });
        view()->addSubview(button);
        return button;
    };
    reset_ = makeButton("Reset", "colorPickerReset", &ColorPickerViewController::colorPickerReset);
    done_ = makeButton("Done", "colorPickerDone", &ColorPickerViewController::colorPickerDone);

    // Registered after the buttons exist, so the handler can tint them whenever it runs.
    onThemeChange<ColorPickerViewController>(*this, [](ColorPickerViewController& c, const TNThemePtr& theme, TNThemeChangeType) {
        if (!theme) return;
        theme->applyThemeToViewControllerView(c);
        for (const auto& button : {c.resetButton(), c.doneButton()})
            if (button) button->setTintColor(theme->tintColor());
    });
}

void ColorPickerViewController::viewDidLayoutSubviews() {
    const ui::Rect b = view()->bounds();
    const auto safe = view()->safeAreaInsets();
    const double width = b.width() - 2 * kColorPickerMargin;
    // Worked up from the bottom edge. In a 375 x 667 view without safe insets the buttons start at
    // 603, each 167.5 wide, and the picker takes 335 x 563 from y 20. In a very short view the
    // picker's height stops at 0 instead of going negative.
    const double buttonsY = b.height() - safe.bottom - kColorPickerMargin - kColorPickerButtonHeight;
    if (auto picker = colorPickerView())
        picker->setFrame({kColorPickerMargin, safe.top + kColorPickerMargin, width,
                          std::max(0.0, buttonsY - kColorPickerMargin - safe.top - kColorPickerMargin)});
    if (auto reset = resetButton()) reset->setFrame({kColorPickerMargin, buttonsY, width / 2, kColorPickerButtonHeight});
    if (auto done = doneButton())
        done->setFrame({kColorPickerMargin + width / 2, buttonsY, width / 2, kColorPickerButtonHeight});
}

void ColorPickerViewController::colorPickerReset() {
    if (auto picker = colorPickerView()) picker->setColor(color_);
}

void ColorPickerViewController::colorPickerDone() {
    // The colour is reported before closing starts, while the picker is still in place to be read.
    invokeCompletionHandler();
    dismiss(true);
}

void ColorPickerViewController::invokeCompletionHandler() {
    auto picker = colorPickerView();
    // Before the view has loaded there is no picker, and the starting colour is reported. The
    // completion is kept, so a second call reports again.
    if (completion_) completion_(picker ? picker->color() : color_);
}

void registerColorPickerScene(ui::Storyboard& storyboard) {
    storyboard.registerScene(ColorPickerViewController::kSceneIdentifier,
                             [] { return std::make_shared<ColorPickerViewController>(); });
}

}  // namespace tonaric
