/*
 * Shows a setting with a few fixed values as a list of option rows of which at most one is on. The
 * base form does all the work: it is given the choices and a getter and setter of UITweaks, builds
 * a row per choice, and answers a row's value by comparing the choice with the stored setting.
 * Nothing is cached in the form, so a tap stores the new value and reloads the table, and the rows
 * read the setting again. The concrete forms below differ only in their choices and in the pair of
 * accessors they pass.
 */
#include "ViewControllers/Settings/AudioChoiceForms.h"

#include "Application/UITweaks.h"
#include "platform/ui/TableView.h"
#include "platform/ui/forms/FormBaseCell.h"

namespace tonaric {

namespace forms = platform::ui::forms;

// The accessors are member pointers, called on tweaks_ whenever the setting is read or written. A
// null tweaks argument falls back to the shared tweaks.
SingleChoiceSettingsForm::SingleChoiceSettingsForm(std::shared_ptr<UITweaks> tweaks, std::vector<SettingsChoice> choices,
                                                   std::uint64_t (UITweaks::*get)() const, void (UITweaks::*set)(std::uint64_t))
    : tweaks_(tweaks ? std::move(tweaks) : UITweaks::sharedTweaks()), choices_(std::move(choices)), get_(get), set_(set) {}

const forms::FormClass& SingleChoiceSettingsForm::formClass() const {
    // The rows are no properties: they read the tweak through valueForUndefinedKey.
    static const forms::FormClass cls("SingleChoiceSettingsForm");
    return cls;
}

std::optional<std::vector<forms::FieldDescription>> SingleChoiceSettingsForm::fields() {
    std::weak_ptr<SingleChoiceSettingsForm> weak = std::static_pointer_cast<SingleChoiceSettingsForm>(shared_from_this());
    std::vector<forms::FieldDescription> rows;
    // The value is copied into the action, so it does not depend on the loop variable. The form is
    // held weakly, which avoids a cycle should the form keep its rows.
    for (const auto& choice : choices_) {
        rows.push_back(forms::Field(choice.key).title(choice.title).type(forms::FieldType::kOption).footer(choice.footer)
                           .action([weak, value = choice.value](forms::FormBaseCell& cell) {
                               if (auto self = weak.lock()) self->chooseValue(value, &cell);
                           }));
    }
    return rows;
}

// Gives 1 for the row whose value is stored and 0 for the others. With crossfadeCriteria at 1,
// "CrossfadeCriteria_Shuffle" reads 1 and its two neighbours 0. An unknown key reads 0, and a
// stored number outside the choices leaves all rows off. The first matching key wins, so keys must
// be unique within a form.
platform::Value SingleChoiceSettingsForm::valueForUndefinedKey(const std::string& key) const {
    const auto stored = ((*tweaks_).*get_)();
    for (const auto& choice : choices_)
        if (choice.key == key) return platform::Value(choice.value == stored ? 1 : 0);
    return platform::Value(0);
}

void SingleChoiceSettingsForm::chooseValue(std::uint64_t value, forms::FormBaseCell* cell) {
    // Choosing the value already in force neither calls the setter nor reloads the table.
    if (((*tweaks_).*get_)() == value) return;
    ((*tweaks_).*set_)(value);
    // The whole table is reloaded because two rows change: the one switched on and the one
    // switched off. The cell may be null, in which case the value is stored without a reload.
    if (auto* table = cell ? findTableViewForCell(*cell) : nullptr) table->reloadData();
}

// Climbs the responder chain from the cell to the nearest table view; null when the cell is not
// inside one.
platform::ui::TableView* SingleChoiceSettingsForm::findTableViewForCell(forms::FormBaseCell& cell) {
    for (auto* responder = cell.nextResponder(); responder; responder = responder->nextResponder())
        if (auto* table = dynamic_cast<platform::ui::TableView*>(responder)) return table;
    return nullptr;
}

// The leading number of a choice is what the tweak stores, so existing numbers must keep their
// meaning, while the order of the entries only sets the order of the rows.
AudioCrossfadeCriteriaForm::AudioCrossfadeCriteriaForm(std::shared_ptr<UITweaks> tweaks)
    : SingleChoiceSettingsForm(std::move(tweaks),
                               {{0, "CrossfadeCriteria_Always", "Always", "Always crosssfade between tracks."},
                                {1, "CrossfadeCriteria_Shuffle", "Shuffle", "Crossfade when shuffle mode is active."},
                                {2, "CrossfadeCriteria_OnTracksFromDifferentAlbums", "Auto",
                                 "Crossfade tracks when current and next track is from different albums."}},
                               &UITweaks::crossfadeCriteria, &UITweaks::setCrossfadeCriteria) {}

// The getter and setter must belong to the same tweak; otherwise a tap would change one setting
// while the rows went on showing another.
AudioCrossfadeModeForm::AudioCrossfadeModeForm(std::shared_ptr<UITweaks> tweaks)
    : SingleChoiceSettingsForm(std::move(tweaks),
                               {{0, "CrossfadeMode_FadeOutFadeIn", "Fade in+out", "Fade out current track, while fading in next track."},
                                {1, "CrossfadeMode_FadeIn", "Fade in next track",
                                 "Fade in the next track, while current track plays to completion unchanged."}},
                               &UITweaks::crossfadeMode, &UITweaks::setCrossfadeMode) {}

AlbumGainModeForm::AlbumGainModeForm(std::shared_ptr<UITweaks> tweaks)
    : SingleChoiceSettingsForm(std::move(tweaks),
                               {{0, "gainModeNever", "Never", "Album gain tags will never be used even if available."},
                                {1, "gainModeAlbum", "Album", "Use album gain when playing albums."},
                                {2, "gainModeAuto", "Auto",
                                 "Use album gain on consecutive tracks from same album in a mixed play queue, else use track gain"}},
                               &UITweaks::albumGainMode, &UITweaks::setAlbumGainMode) {}

// Zero stands for upgrading to the maximum only, not for switching upgrades off, which is 2; code
// that tests this setting for zero must not read it as "off".
UpgradeCachedAudioForm::UpgradeCachedAudioForm(std::shared_ptr<UITweaks> tweaks)
    : SingleChoiceSettingsForm(
          std::move(tweaks),
          {{0, "upgradeMax", "Upgrade to maximum bitrate only", "Cached audio is only upgraded to maximum possible bit rate"},
           {1, "upgradeHigher", "Upgrade to higher bitrates",
            "Cached audio is upgraded to any bit rate higher than the currently cached audios bit rate"},
           {2, "upgradeNever", "Do not upgrade cached audio", "Cached audio is never upgraded, unless it is removed from cache"}},
          &UITweaks::cachedAudioUpgradeStrategy, &UITweaks::setCachedAudioUpgradeStrategy) {}

// Only 0 and 1 have rows here, so any other stored number would show neither as chosen until the
// user picks one.
BackgroundDownloadsForm::BackgroundDownloadsForm(std::shared_ptr<UITweaks> tweaks)
    : SingleChoiceSettingsForm(std::move(tweaks),
                               {{0, "wifi", "Background downloads on WiFi", "Background downloads is only allowed when on WiFi."},
                                {1, "cellular", "Background Downloads on cellular",
                                 "Background downloads are performed over both WiFi and cellular connections"}},
                               &UITweaks::backgroundDownloadMode, &UITweaks::setBackgroundDownloadMode) {}

}  // namespace tonaric
