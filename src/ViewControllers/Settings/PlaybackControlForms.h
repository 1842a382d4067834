#pragma once
// Two small playback sub-forms of the general settings, each row written at once through its
// tweak: "Bookmarks" (automatic bookmarks with their minimum length, which the bookmark
// controller applies, and the manual bookmark row of the options menu with its own minimum)
// and "Now Playing Controls" (for four remote commands: never, away from the car only, in the
// car only, or always; the remote command manager follows each change at once).
//
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/forms/Form.h"

namespace tonaric {

class UITweaks;

class BookmarkSettingsForm : public platform::ui::forms::Form {
public:
    explicit BookmarkSettingsForm(std::shared_ptr<UITweaks> tweaks = nullptr);

    bool autoBookmarking = false;
    double durationLimit = 0;
    bool manualBookmarking = false;
    double manualDurationLimit = 0;

    void saveAutoBookmarking(platform::ui::forms::FormBaseCell* cell);
    void saveManualBookmarking(platform::ui::forms::FormBaseCell* cell);
    void saveAutoBookmarkDurationMinimum();
    void saveManualBookmarkDurationMinimum();

    // "None" below a minute, else "10 minutes".
    static std::string durationText(double seconds);

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Bookmarks"; }

private:
    std::shared_ptr<UITweaks> tweaks_;
};

class AppNowPlayingControlsForm : public platform::ui::forms::Form {
public:
    explicit AppNowPlayingControlsForm(std::shared_ptr<UITweaks> tweaks = nullptr);

    std::uint64_t playbackRate = 0, like = 0, timeSkipBackwards = 0, timeSkipForwards = 0;

    void save_playbackRate();
    void save_like();
    void save_timeSkipBackwards();
    void save_timeSkipForwards();

    // 0 "Never", 1 "Lockscreen", 2 "CarPlay", 3 "Always", else no text.
    static std::string activationText(std::uint64_t value);

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Now Playing Controls"; }

private:
    platform::ui::forms::FieldDescription fieldForKey(const std::string& key, void (AppNowPlayingControlsForm::*save)(),
                                                      std::optional<std::string> footer);
    std::shared_ptr<UITweaks> tweaks_;
};

}  // namespace tonaric
