/*
 * Builds the rows of three audio settings forms and writes their changes back. Each constructor
 * copies the stored settings into members that the rows edit, and a row's action calls a save
 * method that hands the member to the application state or the tweaks. Nothing is copied in again
 * later, so a change made elsewhere does not reach a form that already exists. Rows that open a
 * choice list work differently: their text is read from the live tweaks, because the list itself
 * does the storing.
 */
#include "ViewControllers/Settings/AudioSettingsForms.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "ViewControllers/Settings/FormActionSend.h"
#include "ViewControllers/Settings/TonaricFormCells.h"

namespace tonaric {

namespace forms = platform::ui::forms;
using forms::Field;

// ---- crossfade -------------------------------------------------------------------------------

AudioCrossfadeSettingsForm::AudioCrossfadeSettingsForm(std::shared_ptr<ApplicationState> state) : state_(std::move(state)) {
    // Without an application state the lists still work on the shared tweaks, while the switch and
    // the duration keep their defaults and are not saved.
    tweaks_ = state_ ? state_->tweaks() : UITweaks::sharedTweaks();
    if (state_) {
        crossfadeEnabled = state_->playerCrossFadeEnabled();
        // The clamp has to come before the cast: a stored -3 would otherwise turn into a huge
        // unsigned number, whereas now it becomes 0.
        crossFadeDuration = static_cast<std::uint64_t>(std::max<std::int64_t>(0, state_->playerCrossFadeDuration()));
    }
}

const forms::FormClass& AudioCrossfadeSettingsForm::describedClass() {
    using F = AudioCrossfadeSettingsForm;
    // Built once, on the first call, and shared by all instances. The sub-form makers receive the
    // form and pass on its own tweaks_, so that a list writes to the same object from which
    // fields() reads the row texts.
    static const forms::FormClass cls =
        forms::FormClass("AudioCrossfadeSettingsForm")
            .property("crossfadeEnabled", &F::crossfadeEnabled)
            .property("crossFadeDuration", &F::crossFadeDuration)
            .subForm("crossfadeCriteriaForm", &F::crossfadeCriteriaForm,
                     [](const F& f) { return std::make_shared<AudioCrossfadeCriteriaForm>(f.tweaks_); })
            .subForm("crossfadeModeForm", &F::crossfadeModeForm,
                     [](const F& f) { return std::make_shared<AudioCrossfadeModeForm>(f.tweaks_); });
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> AudioCrossfadeSettingsForm::fields() {
    // shared_from_this needs a form that is already owned by a shared_ptr, so the rows can't be
    // asked for from the constructor.
    auto self = std::static_pointer_cast<AudioCrossfadeSettingsForm>(shared_from_this());
    auto tweaks = tweaks_;
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("crossfadeEnabled").title("Enable Crossfade").type(forms::FieldType::kBoolean)
                       .action(send(self, &AudioCrossfadeSettingsForm::saveCrossfadeEnabled)));
    // The stepper moves in whole seconds from 1 to 12. The transformer changes only the text
    // shown, so 5 reads "5s", and a value that is no integer reads "0s".
    rows.push_back(Field("crossFadeDuration").title("Crossfade Duration").cell(forms::formCellClass<TonaricStepperCell>())
                       .set("stepper.stepValue", 1.0).set("stepper.minimumValue", 1.0).set("stepper.maximumValue", 12.0)
                       .valueTransformer([](const platform::Value& v) -> platform::Value {
                           return platform::Value(std::to_string(v.getInteger().value_or(0)) + "s");
                       })
                       .action(send(self, &AudioCrossfadeSettingsForm::saveCrossfadeDuration)));
    // The value passed in is ignored, since this key holds the sub-form and not the setting. The
    // number is read from the tweaks each time, and the cases must agree with the values offered
    // by AudioCrossfadeCriteriaForm. A number without a case shows as empty text.
    rows.push_back(Field("crossfadeCriteriaForm").title("Crossfade Tracks").valueTransformer([tweaks](const platform::Value&) {
        switch (tweaks->crossfadeCriteria()) {
            case 0: return platform::Value("Always");
            case 1: return platform::Value("Shuffle");
            case 2: return platform::Value("Auto");
            default: return platform::Value("");
        }
    }));
    // Works like the row above, with the values of AudioCrossfadeModeForm.
    rows.push_back(Field("crossfadeModeForm").title("Crossfade Type").valueTransformer([tweaks](const platform::Value&) {
        switch (tweaks->crossfadeMode()) {
            case 0: return platform::Value("Fade in+out");
            case 1: return platform::Value("Fade in next");
            default: return platform::Value("");
        }
    }));
    return rows;
}

void AudioCrossfadeSettingsForm::saveCrossfadeEnabled() {
    if (state_) state_->setPlayerCrossFadeEnabled(crossfadeEnabled);
}

void AudioCrossfadeSettingsForm::saveCrossfadeDuration() {
    // The cast back to signed loses nothing for the stepper's range of 1 to 12.
    if (state_) state_->setPlayerCrossFadeDuration(static_cast<std::int64_t>(crossFadeDuration));
}

// ---- replay gain -----------------------------------------------------------------------------

AudioReplayGainSettingsForm::AudioReplayGainSettingsForm(std::shared_ptr<UITweaks> tweaks)
    : tweaks_(tweaks ? std::move(tweaks) : UITweaks::sharedTweaks()) {
    // tweaks_ is read here and not the parameter, which may have been moved from in the
    // initializer list.
    replayGainEnabled = tweaks_->replayGainEnabled();
    defaultTrackGain = tweaks_->defaultTrackGain();
}

const forms::FormClass& AudioReplayGainSettingsForm::describedClass() {
    using F = AudioReplayGainSettingsForm;
    static const forms::FormClass cls =
        forms::FormClass("AudioReplayGainSettingsForm")
            .property("replayGainEnabled", &F::replayGainEnabled)
            .subForm("albumGainModeForm", &F::albumGainModeForm, [](const F& f) { return std::make_shared<AlbumGainModeForm>(f.tweaks_); })
            .property("defaultTrackGain", &F::defaultTrackGain);
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> AudioReplayGainSettingsForm::fields() {
    auto self = std::static_pointer_cast<AudioReplayGainSettingsForm>(shared_from_this());
    auto tweaks = tweaks_;
    std::vector<platform::Value> gains;
    // Yields twenty gains in half-decibel steps, from -19 * 0.5 = -9.5 up to 0. Counting in
    // integers avoids adding up rounding errors, and halves are exact in a double, so a gain
    // picked here and stored as a double still equals its option.
    for (int step = -19; step <= 0; ++step) gains.push_back(platform::Value(step * 0.5));
    std::vector<forms::FieldDescription> rows;
    rows.push_back(Field("replayGainEnabled").title("Enable Replay Gain").type(forms::FieldType::kBoolean)
                       .footer("Use metadata tags for volume normalization.")
                       .action(send(self, &AudioReplayGainSettingsForm::saveReplayGain)));
    rows.push_back(Field("albumGainModeForm").title("Use Album Gain")
                       .footer("'Album' : when playing single albums.\n'Auto': Use album gain on consecutive tracks from same "
                               "album in a mixed play queue.")
                       .valueTransformer([tweaks](const platform::Value&) {
                           // Here 0 and every unknown number read "Never", unlike the crossfade
                           // rows, which show nothing for an unknown number.
                           switch (tweaks->albumGainMode()) {
                               case 2: return platform::Value("Auto");
                               case 1: return platform::Value("Albums");
                               default: return platform::Value("Never");
                           }
                       }));
    rows.push_back(Field("defaultTrackGain").title("Default Track Gain").options(std::move(gains))
                       .footer("Used when no replay gain value is found for a track.")
                       .valueTransformer([](const platform::Value& v) -> platform::Value {
                           char text[32];
                           // One decimal is enough for half steps: -9.5 gives "-9.5 dB" and 0
                           // gives "0.0 dB". A value that is no number also reads "0.0 dB".
                           std::snprintf(text, sizeof text, "%.1f dB", v.getDouble().value_or(0));
                           return platform::Value(std::string(text));
                       })
                       .action(send(self, &AudioReplayGainSettingsForm::saveDefaultTrackGain)));
    return rows;
}

// No null check is made here or in the next method: the constructor falls back to the shared
// tweaks when it is given none.
void AudioReplayGainSettingsForm::saveReplayGain() { tweaks_->setReplayGainEnabled(replayGainEnabled); }
void AudioReplayGainSettingsForm::saveDefaultTrackGain() { tweaks_->setDefaultTrackGain(defaultTrackGain); }

// ---- advanced --------------------------------------------------------------------------------

AdvancedAudioSettingsForm::AdvancedAudioSettingsForm(std::shared_ptr<UITweaks> tweaks)
    : tweaks_(tweaks ? std::move(tweaks) : UITweaks::sharedTweaks()) {
    // Copied once, so the switch shows the state from the time the form was made.
    oggPrescan = tweaks_->oggPrescanEnabled();
}

const forms::FormClass& AdvancedAudioSettingsForm::describedClass() {
    // The property name is also the Field key in fields(), so the two must be changed together.
    static const forms::FormClass cls = forms::FormClass("AdvancedAudioSettingsForm").property("oggPrescan", &AdvancedAudioSettingsForm::oggPrescan);
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> AdvancedAudioSettingsForm::fields() {
    auto self = std::static_pointer_cast<AdvancedAudioSettingsForm>(shared_from_this());
    return std::vector<forms::FieldDescription>{
        Field("oggPrescan").title("OGG Prescan").type(forms::FieldType::kBoolean)
            .footer("OGG pre-scan can be disabled if faster stream creation is preferred over seeking and an accurate length reading.")
            .action(send(self, &AdvancedAudioSettingsForm::saveOggPrescan))};
}

// Called after the form has put the new switch state into oggPrescan.
void AdvancedAudioSettingsForm::saveOggPrescan() { tweaks_->setOggPrescanEnabled(oggPrescan); }

}  // namespace tonaric
