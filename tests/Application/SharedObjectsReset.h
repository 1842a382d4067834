#pragma once
// Drops or puts back what the application keeps process-wide (the shared application state and
// what it installed, the tweaks, the standard defaults, the secrets, the library database, the
// now-playing surfaces, the screen-sleep controller, the use tracker, the cover-art loading's
// cache and settings, the theme manager, the audio session), so that the next case opens it
// afresh under its own TONARIC_HOME. A case that leaves the shared state held, or saves that
// do not end, fails.
#include <gtest/gtest.h>

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Application/ScreenSleepController.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/NowPlaying/NowPlayingInfo.h"
#include "AudioPlayback/NowPlaying/RemoteCommandsManager.h"
#include "Application/CoverArt/CoverArtLoading.h"
#include "Database/MediaDB.h"
#include "Themes/TNThemeManager.h"
#include "platform/audio/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/NowPlayingInfoCenter.h"
#include "platform/security/SecretStore.h"

namespace tonaric::test {

inline void resetApplicationSharedObjects() {
    EXPECT_TRUE(ApplicationState::resetSharedForTesting())
        << "the shared application state is still held after the case ended";
    UITweaks::resetSharedForTesting();
    ScreenSleepController::resetSharedForTesting();
    AppUseTracker::resetDefaultForTesting();
    NowPlayingInfo::resetSharedForTesting();
    RemoteCommandsManager::resetSharedForTesting();
    platform::media::NowPlayingInfoCenter::defaultCenter().setNowPlayingInfo(std::nullopt);
    TNCoverArt::setTonaricImageCache(nullptr);
    TNCoverArt::setEnvironment({});
    TNCoverArt::tonaric_setDisableImageMimeTypeCheck(false);
    TNCoverArt::setHttpClient(nullptr);
    platform::audio::Session::shared().resetForTesting();
    TNThemeManager::setShared(nullptr);
    EXPECT_TRUE(MediaDB::resetSharedForTesting()) << "the library database's saves did not end";
    platform::SecretStore::setShared(nullptr);
    platform::UserDefaults::resetStandardForTesting();
}

}  // namespace tonaric::test
