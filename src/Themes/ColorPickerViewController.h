#pragma once
// The colour picker of the theme editor (storyboard scene "colorPickerViewController"):
// a hue, saturation and brightness picker starting from `color`, "Reset" to go back to that
// colour and "Done" to hand the picked colour to the completion and close. Reset reports
// nothing; the presenter may also report the picked colour when the sheet is closed another
// way (`invokeCompletionHandler`).
//
// Threads: main thread only.

#include <functional>
#include <memory>

#include "Themes/Views/HSBColorPickerView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ColorPickerViewController : public platform::ui::ViewController {
public:
    TONARIC_UI_CLASS("ColorPickerViewController", ViewController)
    static constexpr const char* kSceneIdentifier = "colorPickerViewController";

    const Color& color() const { return color_; }
    void setColor(const Color& color) { color_ = color; }
    const std::function<void(const Color&)>& completion() const { return completion_; }
    void setCompletion(std::function<void(const Color&)> completion) { completion_ = std::move(completion); }

    std::shared_ptr<HSBColorPickerView> colorPickerView() const { return picker_.lock(); }
    std::shared_ptr<platform::ui::Button> resetButton() const { return reset_.lock(); }
    std::shared_ptr<platform::ui::Button> doneButton() const { return done_.lock(); }

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // The picker goes back to `color`.
    void colorPickerReset();
    // Reports the picked colour, then closes, animated.
    void colorPickerDone();
    // Calls the completion, when there is one, with the picker's colour.
    void invokeCompletionHandler();

private:
    Color color_ = Color::whiteColor();
    std::function<void(const Color&)> completion_;
    std::weak_ptr<HSBColorPickerView> picker_;
    std::weak_ptr<platform::ui::Button> reset_, done_;
};

// Registers the scene "colorPickerViewController" in the storyboard.
void registerColorPickerScene(platform::ui::Storyboard& storyboard);

}  // namespace tonaric
