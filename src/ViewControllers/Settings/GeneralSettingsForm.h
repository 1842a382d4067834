#pragma once
// The general settings: playback (equalizer presets, replay gain, crossfade, sample rate, skip
// intervals, bookmarks, advanced audio, integrations, now-playing controls), streaming (bit-rate
// limits, Wi-Fi exceptions, cached-audio upgrades, background downloads, radio buffer), user
// interface (theme, tweaks, quick actions, app icon) and the two caches (space used, size
// limits, clearing). Choosers write at once; the skips and cache limits are copied in and out
// by the screen (GeneralSettingsViewController). The summaries of the sub-form rows read the
// live settings. Sub-forms that other settings screens own are made by their registered maker
// when there is one (the program's wiring), else from the environment; a row whose form
// nobody can make is left out.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ViewControllers/Settings/AppearanceSettingsEnvironment.h"
#include "ViewControllers/Settings/AudioChoiceForms.h"
#include "ViewControllers/Settings/AudioSettingsForms.h"
#include "ViewControllers/Settings/PlaybackControlForms.h"
#include "platform/ui/forms/Form.h"

namespace tonaric {

class GeneralSettingsForm : public platform::ui::forms::Form, public AppearanceSettingsSource {
public:
    explicit GeneralSettingsForm(AppearanceSettingsEnvironment environment);

    static constexpr std::uint64_t kMaxCacheSizeStep = 500'000'000;
    static constexpr std::uint64_t kMinFreeSpaceStep = 1'000'000'000;
    static constexpr std::uint64_t kImageCacheSizeStep = 250'000'000;

    std::shared_ptr<AudioReplayGainSettingsForm> replayGainForm;
    std::shared_ptr<AudioCrossfadeSettingsForm> crossfadeForm;
    std::uint64_t preferredSampleRate = 0;
    std::int64_t forwardSkip = 0;
    std::int64_t backwardSkip = 0;
    std::shared_ptr<BookmarkSettingsForm> bookmarkSettingsForm;
    std::shared_ptr<AdvancedAudioSettingsForm> advancedAudioSettingsForm;
    std::shared_ptr<platform::ui::forms::Form> integrationsForm;
    std::shared_ptr<AppNowPlayingControlsForm> appNowPlayingControlsForm;
    std::uint64_t cellularBitRate = 0;
    std::uint64_t wifiBitRate = 0;
    std::shared_ptr<platform::ui::forms::Form> wifiBitRateExceptions;
    std::shared_ptr<UpgradeCachedAudioForm> upgradeCachedAudioForm;
    std::shared_ptr<BackgroundDownloadsForm> backgroundDownloadsForm;
    std::uint64_t netRadioBuffer = 0;
    std::shared_ptr<platform::ui::forms::Form> UITheme;
    std::shared_ptr<platform::ui::forms::Form> uiConfigForm;
    std::shared_ptr<platform::ui::forms::Form> appQuickActionsForm;
    std::shared_ptr<platform::ui::forms::Form> appIconSelectorForm;
    std::int64_t spaceUsed = 0;
    std::int64_t maxCacheSize = 0;
    std::int64_t minFreeSpace = 0;
    std::int64_t spaceUsedImages = 0;
    std::int64_t maxCacheSizeImages = 0;
    // How the deletion of a cleared cache goes, under its clear button; empty: nothing to say.
    std::string audioCacheClearing;
    std::string imageCacheClearing;

    void saveWifiBitRate();
    void saveCellularBitRate();
    void savePreferredSampleRate();
    void saveNetRadioBuffer();

    // Drops the integrations form when it holds another server's Google Cast account than the
    // selected server's, so that it is made again for the selected one.
    void forgetSubFormsOfOtherServers();

    // Free space of the data folder's volume; 0 (logged) when it cannot be read.
    std::uint64_t freeDiskSpace() const;
    // The names and numbers of the values the screen copies, for the log.
    std::string debugDescription() const;

    const std::shared_ptr<ApplicationState>& state() const { return env_.state; }
    const AppearanceSettingsEnvironment& appearanceEnvironment() const override { return env_; }
    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::vector<std::string> excludedFields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Settings"; }

private:
    platform::ui::forms::FieldDescription maxCacheSizeField();
    platform::ui::forms::FieldDescription minFreeSpaceField();
    platform::ui::forms::FieldDescription maxCacheSizeImagesField();
    platform::ui::forms::FieldDescription clearCacheField(const std::string& title, const std::string& action,
                                                          const std::string& clearing);
    // A sub-form of another settings screen: its registered maker's, else `fallback`'s.
    std::shared_ptr<platform::ui::forms::Form> otherSettingsForm(
        const std::string& className, const std::function<std::shared_ptr<platform::ui::forms::Form>()>& fallback) const;

    AppearanceSettingsEnvironment env_;
};

}  // namespace tonaric
