#pragma once
// The audio sub-forms of the general settings: crossfade (on/off, duration, and the lists of
// which tracks and how), replay gain (on/off, album gain, default track gain) and the advanced
// settings (OGG pre-scan). Each copies its settings in when made; every change is written at
// once through the setter of the application state or the tweaks, which hands it on to the
// player or the audio engine.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "ViewControllers/Settings/AudioChoiceForms.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class ApplicationState;
class UITweaks;

class AudioCrossfadeSettingsForm : public platform::ui::forms::Form {
public:
    explicit AudioCrossfadeSettingsForm(std::shared_ptr<ApplicationState> state);

    bool crossfadeEnabled = false;
    std::uint64_t crossFadeDuration = 0;
    std::shared_ptr<AudioCrossfadeCriteriaForm> crossfadeCriteriaForm;
    std::shared_ptr<AudioCrossfadeModeForm> crossfadeModeForm;

    void saveCrossfadeEnabled();
    void saveCrossfadeDuration();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Crossfade"; }

private:
    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<UITweaks> tweaks_;
};

class AudioReplayGainSettingsForm : public platform::ui::forms::Form {
public:
    explicit AudioReplayGainSettingsForm(std::shared_ptr<UITweaks> tweaks);

    bool replayGainEnabled = false;
    std::shared_ptr<AlbumGainModeForm> albumGainModeForm;
    double defaultTrackGain = 0;

    void saveReplayGain();
    void saveDefaultTrackGain();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Replay Gain"; }

private:
    std::shared_ptr<UITweaks> tweaks_;
};

class AdvancedAudioSettingsForm : public platform::ui::forms::Form {
public:
    explicit AdvancedAudioSettingsForm(std::shared_ptr<UITweaks> tweaks);

    bool oggPrescan = false;
    void saveOggPrescan();

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Advanced Audio Settings"; }

private:
    std::shared_ptr<UITweaks> tweaks_;
};

}  // namespace tonaric
