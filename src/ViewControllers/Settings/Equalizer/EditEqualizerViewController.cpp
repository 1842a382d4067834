/*
 * Edits one equalizer preset while the player is using it. Loading the view remembers the player's
 * current equalizer, puts the edited preset in its place and fills the controls from it. Slider
 * moves and name edits are written straight into the preset, and a repeating timer puts it back if
 * the player was switched to another one. When the screen disappears the timer stops, the
 * remembered equalizer returns to the player and the preset is saved. The preset must be set
 * before the view loads, because the band sliders are built only then.
 */
#include "ViewControllers/Settings/Equalizer/EditEqualizerViewController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Application/ApplicationState.h"
#include "Application/ControllerServices.h"
#include "AudioEqualizer/EqualizerManager.h"
#include "Themes/TNTheme.h"
#include "Themes/ThemeChange.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"

namespace tonaric {

namespace ui = platform::ui;

namespace {
constexpr double kMargin = 16;
constexpr double kNameHeight = 44;
constexpr double kPreampHeight = 44;
constexpr double kPreampLabelWidth = 72;
constexpr double kPreampValueWidth = 72;
}  // namespace

EditEqualizerViewController::EditEqualizerViewController(std::weak_ptr<ApplicationState> state) : state_(std::move(state)) {}

// Gives null as soon as one link is missing: the application state, which is held weakly, its
// equalizer service, or the manager. Callers must check the result.
std::shared_ptr<EqualizerManager> EditEqualizerViewController::manager() const {
    auto state = state_.lock();
    auto service = state ? state->equalizerManager() : nullptr;
    return service ? service->manager() : nullptr;
}

std::string EditEqualizerViewController::textForFrequency(float frequency) {
    // The cast cuts off the fraction, so 500 gives 0 and is printed as "500", 1000 gives "1k", and
    // 1500 also gives "1k".
    const int k = static_cast<int>(frequency / 1000.0f);
    char text[16];
    if (k < 1)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(frequency));
    else
        std::snprintf(text, sizeof text, "%dk", k);
    return text;
}

std::string EditEqualizerViewController::preampGainText(float gain) { return equalizerGainText(gain) + " dB"; }

// Only creates the views and puts them in the tree. Contents follow in viewDidLoad and frames in
// viewDidLayoutSubviews.
void EditEqualizerViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    nameField_ = std::make_shared<ui::TextField>();
    nameField_->setAccessibilityIdentifier("equalizerNameTextField");
    nameField_->setReturnKeyType(ui::ReturnKeyType::Done);
    bandContainer_ = std::make_shared<ui::View>();
    bandContainer_->setAccessibilityIdentifier("equalizerBandContainer");
    preampLabel_ = std::make_shared<ui::Label>();
    preampGainLabel_ = std::make_shared<ui::Label>();
    preampGainLabel_->setTextAlignment(ui::TextAlignment::Right);
    preampGainLabel_->setAccessibilityIdentifier("preampGainLabel");
    preampSlider_ = std::make_shared<ui::Slider>();
    preampSlider_->setAccessibilityIdentifier("preampGainSlider");
    // The range is set here so that it is in place before viewDidLoad gives the slider the
    // preset's gain.
    preampSlider_->setMinimumValue(-6.0);
    preampSlider_->setMaximumValue(6.0);
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{nameField_, bandContainer_, preampLabel_, preampGainLabel_, preampSlider_})
        root->addSubview(v);
    setView(root);
}

void EditEqualizerViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // The callbacks below are kept by objects that this controller owns, so a strong pointer in
    // them would form a cycle and keep the controller alive.
    auto weakSelf = std::weak_ptr<EditEqualizerViewController>(std::static_pointer_cast<EditEqualizerViewController>(shared_from_this()));
    navigationItem()->setTitle("Edit Equalizer");
    setTitle("Edit Equalizer");
    resetButton_ = ui::BarButtonItem::withTitle("Reset", [weakSelf](ui::BarButtonItem&) {
        if (auto self = weakSelf.lock()) self->resetToDefault();
    });
    navigationItem()->setRightBarButtonItem(resetButton_);
    preampLabel_->setText("Preamp");
    // The two labels are hidden from accessibility because updatePreampGainLabel puts the same
    // information into the slider's own label.
    preampLabel_->setIsAccessibilityElement(false);
    preampGainLabel_->setIsAccessibilityElement(false);
    preampSlider_->addAction(ui::kControlEventValueChanged, [weakSelf](ui::Control&, unsigned) {
        if (auto self = weakSelf.lock()) self->pregainSliderChangedValue();
    });

    auto state = state_.lock();
    auto player = state ? state->audioPlayer() : nullptr;
    audioPlayer_ = player;
    // Must be read before the next line replaces it, or the edited preset itself would be restored
    // when the screen closes.
    oldEqualizer_ = player ? player->equalizer() : nullptr;
    if (player) player->setEqualizer(equalizer_);

    if (equalizer_) {
        for (int i = 0; i < Equalizer::kBandCount; ++i) {
            auto band = EqualizerBandSlider::make();
            // The tag carries the band index back to equalizerBandSliderDidChangeValue, which has
            // no other way to tell the sliders apart.
            band->setTag(i);
            bandContainer_->addSubview(band);
            band->setValue(equalizer_->gainForBandAtIndex(i));
            const auto& bands = equalizer_->bands();
            // The preset's own frequency is preferred. The fixed table steps in when the preset
            // has fewer bands than sliders or a null entry at this place.
            const float frequency = i < static_cast<int>(bands.size()) && bands[static_cast<std::size_t>(i)]
                                        ? bands[static_cast<std::size_t>(i)]->frequency()
                                        : Equalizer::kBandFrequencies[i];
            band->setText(textForFrequency(frequency));
            band->s()->setAccessibilityIdentifier("equalizerBand" + std::to_string(i));
            bandSliders_.push_back(band);
        }
        // Only now: filling the sliders reports nothing.
        for (auto& band : bandSliders_) band->setDelegate(weakSelf);
        nameField_->setText(equalizer_->name());
        // Only a user's own preset can be renamed.
        nameField_->setEnabled(equalizer_->isUserEqualizer());
        // Keeps the name visible while the field is empty, which fits textFieldDidEndEditing: it
        // does not accept an empty name.
        if (!equalizer_->name().empty()) nameField_->setPlaceholder(equalizer_->name());
        updatePreampGainLabel(equalizer_->gain());
        preampSlider_->setValue(equalizer_->gain());
    }
    nameField_->setDelegate(weakSelf);
    // Registered after the band sliders are made, since applyTheme walks through bandSliders_ to
    // colour them.
    onThemeChange<EditEqualizerViewController>(*this, [](EditEqualizerViewController& self, const TNThemePtr&, TNThemeChangeType) {
        self.applyTheme();
    });
}

void EditEqualizerViewController::applyTheme() {
    auto theme = TNTheme::activeTheme();
    // Without an active theme the views keep the colours they have.
    if (!theme) return;
    theme->applyThemeToViewControllerView(*this);
    // The screen's own colours are set after the theme's general pass, so that they are the ones
    // that remain.
    view()->setBackgroundColor(theme->tableviewBackgroundColor());
    nameField_->setTextColor(theme->titleColor());
    nameField_->setKeyboardAppearance(theme->isDarkTheme() ? ui::KeyboardAppearance::Dark : ui::KeyboardAppearance::Light);
    nameField_->setBackgroundColor(theme->cellBackgroundColor());
    preampLabel_->setTextColor(theme->titleColor());
    preampGainLabel_->setTextColor(theme->titleColor());
    for (auto& band : bandSliders_) {
        band->t()->setTextColor(theme->detailColor());
        band->b()->setTextColor(theme->detailColor());
        band->s()->setMinimumTrackTintColor(theme->tintColor());
    }
    preampSlider_->setMinimumTrackTintColor(theme->tintColor());
}

void EditEqualizerViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // Needed when the screen comes back after being covered, because viewDidDisappear has given
    // the player its old equalizer. On the first appearance this repeats what viewDidLoad did.
    if (auto player = audioPlayer()) player->setEqualizer(equalizer_);
}

void EditEqualizerViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    // If the screen appears twice without disappearing in between, the earlier timer would
    // otherwise go on running beside the new one.
    if (eqPreviewTimer_) eqPreviewTimer_->invalidate();
    std::weak_ptr<EditEqualizerViewController> weak = std::static_pointer_cast<EditEqualizerViewController>(shared_from_this());
    // The timer repeats until it is invalidated. It holds the controller weakly, so it does not
    // prolong the controller's life.
    eqPreviewTimer_ = platform::Timer::scheduled(platform::RunLoop::main(), platform::seconds(kPreviewInterval), true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->previewEqualizerSettings();
    });
}

void EditEqualizerViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // The timer has to stop along with the restore below, or its next tick would put the edited
    // preset back into the player.
    if (eqPreviewTimer_) eqPreviewTimer_->invalidate();
    eqPreviewTimer_.reset();
    if (auto player = audioPlayer()) player->setEqualizer(oldEqualizer());
    // Edits are already in the preset object, so this one call hands them all to the manager. It
    // also runs when another screen merely covers this one.
    if (auto presets = manager(); presets && equalizer_) presets->saveEqualizer(equalizer_);
}

void EditEqualizerViewController::previewEqualizerSettings() {
    // Runs on each timer tick while the screen is shown. Pointers are compared, not gains, so a
    // different object with equal values still counts as a switch.
    auto player = audioPlayer();
    // The player follows the preset's version by itself; only a switch away is undone here.
    if (player && player->equalizer() != equalizer_) player->setEqualizer(equalizer_);
}

void EditEqualizerViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    const ui::Rect b = view()->bounds();
    const auto insets = view()->safeAreaInsets();
    // The name field sits at the top and the preamp row at the bottom, and the bands get what is
    // left. For a view of 375 by 667 without insets, the width is 343, the preamp row starts at
    // 651 - 44 = 607 and the bands at 16 + 44 + 16 = 76, which leaves them 607 - 16 - 76 = 515 in
    // height.
    const double top = insets.top + kMargin;
    const double bottom = b.height() - insets.bottom - kMargin;
    const double width = b.width() - insets.left - insets.right - 2 * kMargin;
    const double left = insets.left + kMargin;
    nameField_->setFrame({left, top, width, kNameHeight});
    const double preampY = bottom - kPreampHeight;
    preampLabel_->setFrame({left, preampY, kPreampLabelWidth, kPreampHeight});
    preampGainLabel_->setFrame({left + width - kPreampValueWidth, preampY, kPreampValueWidth, kPreampHeight});
    // The 16 taken off is a space of 8 on either side of the slider, and its height of 31 is
    // centred in the row. The lower limit of 0 prevents a negative width in a very narrow view.
    preampSlider_->setFrame({left + kPreampLabelWidth + 8, preampY + (kPreampHeight - 31) / 2, std::max(0.0, width - kPreampLabelWidth - kPreampValueWidth - 16), 31});
    const double bandsTop = top + kNameHeight + kMargin;
    bandContainer_->setFrame({left, bandsTop, width, std::max(0.0, preampY - kMargin - bandsTop)});
    // Has to follow the container's new frame, as the sliders are measured from its bounds.
    layoutSliders();
}

void EditEqualizerViewController::layoutSliders() {
    const double W = bandContainer_->bounds().width(), H = bandContainer_->bounds().height();
    // The sliders take 80% of the width and the gaps between them share the rest. At W = 320 that
    // is 256 for sliders and 64 for gaps. There is one gap fewer than there are bands, so the last
    // slider ends at the right edge.
    const double sliderWidth = (W / Equalizer::kBandCount) * 0.8;
    const double gap = (W - Equalizer::kBandCount * sliderWidth) / (Equalizer::kBandCount - 1);
    for (std::size_t i = 0; i < bandSliders_.size(); ++i)
        bandSliders_[i]->setFrame({static_cast<double>(i) * (sliderWidth + gap), 0, sliderWidth, H});
}

void EditEqualizerViewController::textFieldDidEndEditing(ui::TextField& field) {
    std::string name = field.text();
    const auto first = name.find_first_not_of(" \t");
    // Trims spaces and tabs at both ends: for " Rock " the first kept index is 1 and the last is
    // 4, so four characters are copied. Text made up of blanks alone becomes empty, and the preset
    // then keeps its name.
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (equalizer_ && !name.empty() && name != equalizer_->name()) equalizer_->setName(name);
}

bool EditEqualizerViewController::textFieldShouldReturn(ui::TextField& field) {
    // Giving up the focus ends the editing, and the name is taken over in textFieldDidEndEditing.
    field.resignFirstResponder();
    return true;
}

void EditEqualizerViewController::equalizerBandSliderDidChangeValue(EqualizerBandSlider& slider, float value) {
    if (equalizer_) equalizer_->setGainForBandAtIndex(value, static_cast<int32_t>(slider.tag()));
}

void EditEqualizerViewController::resetToDefault() {
    auto alert = ui::AlertController::make("Reset equalizer to default", std::nullopt, ui::AlertControllerStyle::Alert);
    // The alert's action holds the controller weakly, so an OK after the controller is gone does
    // nothing.
    std::weak_ptr<EditEqualizerViewController> weak = std::static_pointer_cast<EditEqualizerViewController>(shared_from_this());
    alert->addAction({"OK", ui::AlertActionStyle::Default, [weak](const ui::AlertAction&) {
                          if (auto self = weak.lock()) self->resetEqualizerToDefault();
                      }});
    alert->addAction({"Cancel", ui::AlertActionStyle::Cancel, nullptr});
    present(alert, true);
}

void EditEqualizerViewController::resetEqualizerToDefault() {
    if (!equalizer_) return;
    // Without a manager nothing is reset, and the lines below simply show the preset's present
    // values again.
    if (auto presets = manager()) presets->resetEqualizerToDefaultValues(equalizer_);
    // The reset works on the preset object, so every control is read again from it: name, band
    // gains, frequencies and preamp.
    nameField_->setText(equalizer_->name());
    const auto& bands = equalizer_->bands();
    for (std::size_t i = 0; i < bandSliders_.size(); ++i) {
        bandSliders_[i]->setValue(equalizer_->gainForBandAtIndex(static_cast<int32_t>(i)));
        const float frequency = i < bands.size() && bands[i] ? bands[i]->frequency() : Equalizer::kBandFrequencies[i];
        bandSliders_[i]->setText(textForFrequency(frequency));
    }
    updatePreampGainLabel(equalizer_->gain());
    preampSlider_->setValue(equalizer_->gain());
}

void EditEqualizerViewController::updatePreampGainLabel(float gain) {
    preampGainLabel_->setText(preampGainText(gain));
    // Takes the text just set, so that the spoken value and the visible one agree.
    preampSlider_->setAccessibilityLabel("Equalizer preamp " + preampGainLabel_->text());
}

void EditEqualizerViewController::pregainSliderChangedValue() {
    const auto gain = static_cast<float>(preampSlider_->value());
    // The label follows the slider even when there is no preset to write the gain to.
    updatePreampGainLabel(gain);
    if (equalizer_) equalizer_->setGain(gain);
}

}  // namespace tonaric
