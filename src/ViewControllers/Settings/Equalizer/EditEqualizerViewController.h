#pragma once
// The equalizer editor: the preset's name (editable for user presets only), its ten bands as
// vertical sliders labelled with their frequencies, a preamp slider with its value in dB and
// a "Reset" button that brings back the built-in values after asking. While the editor is on
// screen the active player plays through the edited preset, whether or not the equalizer is
// switched on, so every change is heard at once (set again every 0.1 s); when it goes away the
// player gets back the equalizer it had before and the preset is saved by the manager (which
// drops the stored copy of a preset back at its built-in values).
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include "AudioEqualizer/Equalizer.h"
#include "ViewControllers/Settings/Equalizer/EqualizerBandSlider.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/BarItem.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace tonaric {

class ApplicationState;
class AudioPlayerTarget;
class EqualizerManager;

class EditEqualizerViewController : public platform::ui::ViewController,
                                    public platform::ui::TextFieldDelegate,
                                    public EqualizerBandSliderDelegate {
public:
    TONARIC_UI_CLASS("EditEqualizerViewController", platform::ui::ViewController)
    static constexpr const char* kSceneIdentifier = "EditEqualizerViewController";
    static constexpr double kPreviewInterval = 0.1;

    explicit EditEqualizerViewController(std::weak_ptr<ApplicationState> state);

    Equalizer::Ptr equalizer() const { return equalizer_; }
    // Set before the view loads.
    void setEqualizer(Equalizer::Ptr equalizer) { equalizer_ = std::move(equalizer); }

    std::shared_ptr<platform::ui::TextField> equalizerNameTextField() const { return nameField_; }
    std::shared_ptr<platform::ui::View> equalizerBandContainer() const { return bandContainer_; }
    const std::vector<std::shared_ptr<EqualizerBandSlider>>& equalizerBandSliders() const { return bandSliders_; }
    std::shared_ptr<platform::ui::Label> preampLabel() const { return preampLabel_; }
    std::shared_ptr<platform::ui::Label> preampGainLabel() const { return preampGainLabel_; }
    std::shared_ptr<platform::ui::Slider> preampGainSlider() const { return preampSlider_; }
    std::shared_ptr<platform::ui::BarButtonItem> resetToDefaultBarButton() const { return resetButton_; }
    std::shared_ptr<AudioPlayerTarget> audioPlayer() const { return audioPlayer_.lock(); }
    Equalizer::Ptr oldEqualizer() const { return oldEqualizer_.lock(); }
    bool isPreviewing() const { return static_cast<bool>(eqPreviewTimer_); }

    // "31" ... "500", then "1k" ... "16k".
    static std::string textForFrequency(float frequency);
    // "+4.5 dB", "+3 dB", "0 dB", "-1.2 dB".
    static std::string preampGainText(float gain);

    void resetToDefault();
    void resetEqualizerToDefault();
    void updatePreampGainLabel(float gain);
    void pregainSliderChangedValue();
    void previewEqualizerSettings();
    void layoutSliders();

    void textFieldDidEndEditing(platform::ui::TextField& field) override;
    bool textFieldShouldReturn(platform::ui::TextField& field) override;
    void equalizerBandSliderDidChangeValue(EqualizerBandSlider& slider, float value) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

private:
    std::shared_ptr<EqualizerManager> manager() const;
    void applyTheme();

    std::weak_ptr<ApplicationState> state_;
    Equalizer::Ptr equalizer_;
    std::shared_ptr<platform::ui::TextField> nameField_;
    std::shared_ptr<platform::ui::View> bandContainer_;
    std::vector<std::shared_ptr<EqualizerBandSlider>> bandSliders_;
    std::weak_ptr<AudioPlayerTarget> audioPlayer_;
    std::weak_ptr<Equalizer> oldEqualizer_;
    std::shared_ptr<platform::ui::BarButtonItem> resetButton_;
    std::shared_ptr<platform::ui::Label> preampLabel_, preampGainLabel_;
    std::shared_ptr<platform::ui::Slider> preampSlider_;
    std::shared_ptr<platform::Timer> eqPreviewTimer_;
};

}  // namespace tonaric
