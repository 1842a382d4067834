#pragma once
// The five single-choice lists under the audio settings: which tracks crossfade, how they fade,
// when album gain is used, how cached audio is upgraded and where background downloads may
// run. Each row stands for one value of a tweak and wears a checkmark while that value is
// stored; a tap on another row stores its value through the tweak's setter (which hands it on
// to the player or the download services) and reloads the list. The rows always read the live
// setting, so a change made elsewhere shows on the next reload.
//
// Threads: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/forms/Form.h"

namespace platform::ui {
class TableView;
}

namespace tonaric {

class UITweaks;

struct SettingsChoice {
    std::uint64_t value;
    std::string key, title, footer;
};

class SingleChoiceSettingsForm : public platform::ui::forms::Form {
public:
    const std::vector<SettingsChoice>& choices() const { return choices_; }
    // Stores the value when it differs from the stored one, then reloads the table of the cell.
    void chooseValue(std::uint64_t value, platform::ui::forms::FormBaseCell* cell);

    const platform::ui::forms::FormClass& formClass() const override;
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    // 1 for the key of the stored value, 0 for the others and for every key while the stored
    // value has no row.
    platform::Value valueForUndefinedKey(const std::string& key) const override;

    // The table that shows the cell, or null.
    static platform::ui::TableView* findTableViewForCell(platform::ui::forms::FormBaseCell& cell);

protected:
    SingleChoiceSettingsForm(std::shared_ptr<UITweaks> tweaks, std::vector<SettingsChoice> choices,
                             std::uint64_t (UITweaks::*get)() const, void (UITweaks::*set)(std::uint64_t));
    std::shared_ptr<UITweaks> tweaks_;

private:
    std::vector<SettingsChoice> choices_;
    std::uint64_t (UITweaks::*get_)() const;
    void (UITweaks::*set_)(std::uint64_t);
};

class AudioCrossfadeCriteriaForm : public SingleChoiceSettingsForm {
public:
    explicit AudioCrossfadeCriteriaForm(std::shared_ptr<UITweaks> tweaks = nullptr);
    void setCrossfadeCriteria(std::uint64_t value, platform::ui::forms::FormBaseCell* cell) { chooseValue(value, cell); }
    std::optional<std::string> kwx_formTitle() const override { return "Crossfade Tracks"; }
};

class AudioCrossfadeModeForm : public SingleChoiceSettingsForm {
public:
    explicit AudioCrossfadeModeForm(std::shared_ptr<UITweaks> tweaks = nullptr);
    void setCrossfadeMode(std::uint64_t value, platform::ui::forms::FormBaseCell* cell) { chooseValue(value, cell); }
    std::optional<std::string> kwx_formTitle() const override { return "Crossfade Type"; }
};

class AlbumGainModeForm : public SingleChoiceSettingsForm {
public:
    explicit AlbumGainModeForm(std::shared_ptr<UITweaks> tweaks = nullptr);
    void setAlbumGainMode(std::uint64_t value, platform::ui::forms::FormBaseCell* cell) { chooseValue(value, cell); }
    std::optional<std::string> kwx_formTitle() const override { return "Use Album Gain"; }
};

class UpgradeCachedAudioForm : public SingleChoiceSettingsForm {
public:
    explicit UpgradeCachedAudioForm(std::shared_ptr<UITweaks> tweaks = nullptr);
    void setCachedAudioUpgradeMode(std::uint64_t value, platform::ui::forms::FormBaseCell* cell) { chooseValue(value, cell); }
    std::optional<std::string> kwx_formTitle() const override { return "Upgrade Cached Audio"; }
};

class BackgroundDownloadsForm : public SingleChoiceSettingsForm {
public:
    explicit BackgroundDownloadsForm(std::shared_ptr<UITweaks> tweaks = nullptr);
    void setBackgroundDownloadMode(std::uint64_t value, platform::ui::forms::FormBaseCell* cell) { chooseValue(value, cell); }
    std::optional<std::string> kwx_formTitle() const override { return "Background Downloads"; }
};

}  // namespace tonaric
