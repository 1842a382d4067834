// The cases of this program share one process: the shared application state, the tweaks,
// the library database, the audio session and the car's content manager are dropped or put
// back at the end of every case, so that the next case opens them afresh under its own
// TONARIC_HOME.
#include <gtest/gtest.h>

#include "Application/ApplicationState.h"
#include "Application/UITweaks.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "Database/MediaDB.h"
#include "platform/audio/Session.h"
#include "platform/carplay/PlayableContentManager.h"
#include "platform/foundation/UserDefaults.h"
#include "support/CaseEnd.h"

namespace tonaric {
namespace {

void resetSharedObjects() {
    platform::carplay::PlayableContentManager::sharedContentManager().resetForTesting();
    CarPlayContentSourceFactory::setCarPlayController(nullptr);
    EXPECT_TRUE(ApplicationState::resetSharedForTesting()) << "the shared application state is still held after the case ended";
    UITweaks::resetSharedForTesting();
    platform::audio::Session::shared().resetForTesting();
    EXPECT_TRUE(MediaDB::resetSharedForTesting()) << "the library database's saves did not end";
    platform::UserDefaults::resetStandardForTesting();
}

const bool registered = testsupport::atEveryCaseEnd(resetSharedObjects);

}  // namespace
}  // namespace tonaric
