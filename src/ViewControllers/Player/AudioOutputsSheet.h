#pragma once
// What stands in for the system's output-route picker on Linux, which has none: a read-only
// sheet naming the outputs the audio session plays through now and the output the program
// chose when it started (the program hands that text in). Done closes it.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/FormSheetController.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

namespace tonaric {

class ToastPresenter;

class AudioOutputsSheet : public platform::ui::ViewController {
public:
    TONARIC_UI_CLASS("AudioOutputsSheet", platform::ui::ViewController)

    static constexpr double kWidth = 288;

    // `chosenOutput`: how the program picked its output ("the sound card (ALSA default
    // device)"); empty when the host says nothing.
    explicit AudioOutputsSheet(std::string chosenOutput);

    // The session's outputs now, one line each ("Speaker (Speaker)").
    static std::vector<std::string> currentOutputLines();
    // The sheet in a form sheet of its own height, ready to present.
    static std::shared_ptr<platform::ui::FormSheetController> makeSheet(std::string chosenOutput);
    // Shows the sheet over `presenter`, unless that already shows something; a presentation
    // the kit refuses is told in an error toast.
    static void presentOver(platform::ui::ViewController& presenter, std::string chosenOutput,
                            const std::shared_ptr<ToastPresenter>& toasts);

    void loadView() override;
    double fullContentHeight() const { return height_; }

private:
    std::string chosenOutput_;
    double height_ = 0;
};

}  // namespace tonaric
