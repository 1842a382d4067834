#pragma once
// Where changed tweaks go: the running services that depend on them. The application state
// implements it; RecordingTweakHooks (NullServices.h) stands in where no services run.
//
// Threads: called on the thread that set the tweak (the main thread in the app).

#include <cstdint>

namespace tonaric {

class TweakHooks {
public:
    virtual ~TweakHooks() = default;
    virtual void onOfflineMessageModeChanged() = 0;
    virtual void setPlaylistTrackLimit(std::int64_t limit) = 0;
    virtual void setCacheUpgradeStrategy(std::uint64_t strategy) = 0;
    virtual void setAllowDownloadsOverCellular(bool allow) = 0;
    virtual void setOggPrescanEnabled(bool enabled) = 0;
    virtual void setAutoBookmarking(bool enabled) = 0;
    virtual void setAutoBookmarkDurationMinimum(std::int64_t seconds) = 0;
    virtual void onReplayGainSettingsChanged() = 0;
    virtual void onCrossfadeSettingsChanged() = 0;
    virtual void onIosAudioPlayerSettingsChanged() = 0;
    virtual void onNetRadioBufferChanged() = 0;
    virtual void setScreenSleepMode(std::uint64_t mode) = 0;
    virtual void incQuickActionChangeCount() = 0;
    virtual void updateNowPlayingCommands() = 0;
    virtual void updateMediaClientName() = 0;
};

}  // namespace tonaric
