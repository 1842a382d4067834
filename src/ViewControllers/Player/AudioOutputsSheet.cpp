/*
 * Builds a small sheet that lists the audio outputs in use and, if known, the one chosen at start.
 * Loading the view stacks the labels from top to bottom with a running offset, and the final
 * offset gives the content height. The form sheet takes its size from that height, so the view has
 * to be loaded before the sheet is sized. Presenting builds a new sheet each time, and the outputs
 * are read once, at load.
 */
#include "ViewControllers/Player/AudioOutputsSheet.h"

#include "Application/ApplicationServices.h"
#include "Themes/TNTheme.h"
#include "platform/audio/Session.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace tonaric {

namespace ui = platform::ui;
using platform::graphics::Font;

namespace {
constexpr double kMargin = 16;
constexpr double kLineHeight = 22;
}  // namespace

AudioOutputsSheet::AudioOutputsSheet(std::string chosenOutput) : chosenOutput_(std::move(chosenOutput)) {
    setTitle("Sound Output");
}

std::vector<std::string> AudioOutputsSheet::currentOutputLines() {
    std::vector<std::string> lines;
    for (const auto& port : platform::audio::Session::shared().currentOutputs())
        lines.push_back(port.type.empty() || port.type == port.name ? port.name : port.name + " (" + port.type + ")");
    return lines;
}

void AudioOutputsSheet::loadView() {
    auto theme = TNTheme::activeTheme();
    // The height of 200 is provisional; the real one is set once the labels are laid out.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, kWidth, 200});
    root->setBackgroundColor(theme ? theme->contextMenuTableviewBackgroundColor() : ui::Color::whiteColor());
    const ui::Color text = theme ? theme->titleColor() : ui::Color::blackColor();
    const ui::Color detail = theme ? theme->detailColor() : ui::Color::darkGrayColor();
    double y = kMargin;
    auto addLabel = [&](const std::string& s, const Font& font, const ui::Color& color, int lines, const std::string& id) {
        auto label = std::make_shared<ui::Label>();
        label->setText(s);
        label->setFont(font);
        label->setTextColor(color);
        label->setNumberOfLines(lines);
        label->setAccessibilityIdentifier(id);
        // Single-line labels get the fixed height, others are measured at 256 points (288 less two
        // margins), so a long output name can wrap without overlapping the next label.
        const double h = lines == 1 ? kLineHeight : label->intrinsicContentSizeForWidth(kWidth - 2 * kMargin).height;
        label->setFrame({kMargin, y, kWidth - 2 * kMargin, h});
        root->addSubview(label);
        y += h + 4;
    };
    addLabel("Sound Output", Font::boldSystemFont(17), text, 1, "outputsTitle");
    addLabel("Plays through", Font::systemFont(13), detail, 1, "outputsNowCaption");
    const auto outputs = currentOutputLines();
    if (outputs.empty()) addLabel("No output", Font::systemFont(15), text, 1, "outputsNone");
    for (const auto& line : outputs) addLabel(line, Font::systemFont(15), text, 0, "output");
    if (!chosenOutput_.empty()) {
        y += 6;
        addLabel("Chosen when the player started", Font::systemFont(13), detail, 1, "outputsChosenCaption");
        addLabel(chosenOutput_, Font::systemFont(15), text, 0, "outputsChosen");
    }
    auto done = ui::Button::make(ui::ButtonType::System);
    done->setTitle("Done");
    done->setAccessibilityIdentifier("outputsDone");
    done->setFrame({kMargin, y + 8, kWidth - 2 * kMargin, 44});
    done->addAction(ui::kControlEventTouchUpInside, [this](ui::Control&, unsigned) { dismiss(true); });
    root->addSubview(done);
    // With no outputs and no chosen text, three labels move the offset from 16 to 94, so the
    // height is 94 + 8 + 44 + 16 = 162.
    height_ = y + 8 + 44 + kMargin;
    root->setFrame({0, 0, kWidth, height_});
    setView(root);
}

std::shared_ptr<ui::FormSheetController> AudioOutputsSheet::makeSheet(std::string chosenOutput) {
    auto content = std::make_shared<AudioOutputsSheet>(std::move(chosenOutput));
    // The height is 0 until the view has loaded, so this must come before the size is read below.
    content->loadViewIfNeeded();
    auto sheet = std::make_shared<ui::FormSheetController>(content);
    sheet->contentViewSize = {kWidth, content->fullContentHeight()};
    sheet->shouldCenterVertically = true;
    sheet->contentViewCornerRadius = 12;
    return sheet;
}

void AudioOutputsSheet::presentOver(ui::ViewController& presenter, std::string chosenOutput,
                                    const std::shared_ptr<ToastPresenter>& toasts) {
    if (presenter.presentedViewController()) return;
    if (auto error = presenter.present(makeSheet(std::move(chosenOutput)), true))
        if (toasts) toasts->showErrorToast("Sound Output", error->description(), 3.0);
}

}  // namespace tonaric
