#include "Application/InitializationController.h"

#include "Logging/Log.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

InitializationController::InitializationController(InitializationHooks hooks) : hooks_(std::move(hooks)) {}

InitializationController::~InitializationController() { platform::cancelPreviousPerformRequests(this); }

void InitializationController::viewWillAppear() {
    if (!didShowOnboarding_) return;
    // Back from onboarding: the main screens follow the random songs, but never wait on a
    // server that does not answer.
    platform::performAfterDelay(platform::RunLoop::main(), this, "randomSongsTimeout",
                                platform::seconds(kRandomSongsWait), [this] {
                                    TN_LOG("app", 2, "random songs did not arrive in time");
                                    presentMainUI();
                                });
    if (hooks_.loadRandomSongsIntoPlayer) {
        hooks_.loadRandomSongsIntoPlayer([this](std::size_t count) {
            TN_LOG("app", 3, "random songs in the player: %zu", count);
            platform::cancelPreviousPerformRequests(this, "randomSongsTimeout");
            presentMainUI();
        });
    }
}

void InitializationController::viewDidAppear() {
    if (hooks_.didUpgrade && hooks_.didUpgrade() && hooks_.showInfo) hooks_.showInfo("Checking database...");
    platform::performAfterDelay(platform::RunLoop::main(), this, "decide", platform::seconds(kDecisionDelay),
                                [this] { decide(); });
}

void InitializationController::decide() {
    const std::optional<bool> onboarded = hooks_.onboardingCompleted();
    // A store that cannot be read says nothing about the user's servers: onboarding would
    // make someone who has servers register one again, so the start goes on as usual.
    if (!onboarded) TN_LOG("app", 2, "server records unreadable: starting without onboarding");
    if (!onboarded.value_or(true)) {
        didShowOnboarding_ = true;
        TN_LOG("app", 3, "no server yet: onboarding");
        if (hooks_.showOnboarding) hooks_.showOnboarding();
        return;
    }
    if (didShowOnboarding_) return;  // the random songs end in presentMainUI
    if (hooks_.didUpgrade && hooks_.didUpgrade() && hooks_.notifyMediaProvidersOfUpgrade)
        hooks_.notifyMediaProvidersOfUpgrade();
    if (hooks_.loadSelectedMediaProvider) hooks_.loadSelectedMediaProvider();
    presentMainUI();
}

void InitializationController::presentMainUI() {
    // Once only: a late answer after the time-out must not show the main screens again.
    if (mainUIScheduled_) return;
    mainUIScheduled_ = true;
    platform::performAfterDelay(platform::RunLoop::main(), this, "mainUiSegue", platform::seconds(kMainUIDelay),
                                [this] {
                                    if (hooks_.checkFreeDiscSpaceLimit) hooks_.checkFreeDiscSpaceLimit();
                                    mainUIPresented_ = true;
                                    if (hooks_.showMainUI) hooks_.showMainUI();
                                });
}

}  // namespace tonaric
