#pragma once
// "Nitpicky Details": small behaviours of the player screens, lists, widgets, CarPlay and the
// server client, each written back at once. Five of them are stored as numbers (0 or 1) and
// shown as switches: on exactly when the stored number is 1, written back as 1 or 0.
// The form copies the settings when it is made; changes made elsewhere meanwhile are not
// copied in.
//
// Threads: main thread only.

#include <cstdint>
#include <memory>

#include "platform/ui/forms/Form.h"

namespace tonaric {

class ApplicationState;
class UITweaks;

class UITweaksForm : public platform::ui::forms::Form {
public:
    UITweaksForm(std::shared_ptr<ApplicationState> state, std::shared_ptr<UITweaks> tweaks);

    static constexpr std::int64_t kNoPlaylistTrackLimit = 999999;

    bool minimizeAfterWidgetCommands = false;
    bool disableCollageHeaderImages = false;
    bool disableIncludeDeviceNameInSubsonicClientName = false;
    std::uint64_t screenSleepMode = 0;
    bool carPlayOfflineMode = false;
    bool starButtonOnPlayerScreen = false;
    bool swipeToChangeTrack = false;
    bool doubleTapToPlayPause = false;
    bool enqueueTracksOnTap = false;
    bool enhancedStarring = false;
    bool fetchArtistImagesFromLastFm = false;
    bool enterReaderModeInSafari = false;
    bool autoDismissOfflineMessage = false;
    std::int64_t playListTrackLimit = 0;
    bool restoreFullscreenPlayerOnLaunch = false;
    bool disableQueueHeaderImage = false;
    bool showCachingStatusIndicator = false;
    bool showStarringStatusIndicator = false;

    static const platform::ui::forms::FormClass& describedClass();
    const platform::ui::forms::FormClass& formClass() const override { return describedClass(); }
    std::optional<std::vector<platform::ui::forms::FieldDescription>> fields() override;
    std::optional<std::string> kwx_formTitle() const override { return "Nitpicky Details"; }

private:
    std::shared_ptr<ApplicationState> state_;
    std::shared_ptr<UITweaks> tweaks_;
};

}  // namespace tonaric
