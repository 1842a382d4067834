/*
 * Runs a small state machine that moves cache downloading between the app's queue and the system's
 * background transfers. The two setters that can change sides store a flag and call updateState,
 * which picks the side from both flags and the present state. setCachingCoordinatorState then runs
 * the new state's entry step. Towards the app that step reaches the resting state at once; towards
 * the system it waits for the queue's completion callback. Nothing here is locked, so the state
 * relies on single-threaded use.
 */
#include "Cache/requests/CachingCoordinator.h"

#include "Cache/requests/CacheRequestManager.h"
#include "Logging/Log.h"

#include <algorithm>
#include <cstdio>

namespace tonaric {

// The constructor is private, so std::make_shared cannot reach it. A shared_ptr must own the
// object, because weak_from_this in the hand-over would otherwise be empty.
std::shared_ptr<CachingCoordinator> CachingCoordinator::create(std::shared_ptr<CacheRequestManager> cacheRequestManager,
                                                               std::shared_ptr<SystemDownloadScheduler> backgroundDownloadManager) {
    return std::shared_ptr<CachingCoordinator>(
        new CachingCoordinator(std::move(cacheRequestManager), std::move(backgroundDownloadManager)));
}

CachingCoordinator::CachingCoordinator(std::shared_ptr<CacheRequestManager> queue,
                                       std::shared_ptr<SystemDownloadScheduler> background)
    : cacheRequestManager_(std::move(queue)), backgroundDownloadManager_(std::move(background)) {}

void CachingCoordinator::setBackgroundMode(bool background) {
    backgroundMode_ = background;
    updateState();
}

void CachingCoordinator::setEnableSystemBackgroundDownloads(bool enable) {
    enableSystemBackgroundDownloads_ = enable;
    updateState();
}

void CachingCoordinator::setEnableAppDownloads(bool enable) {
    if (enable == enableAppDownloads_) return;
    enableAppDownloads_ = enable;
    // Outside AppDownloads this passes false even when `enable` is true, so the queue stays
    // stopped on the system side; beginTransitioningToAppDownloads applies the stored flag later.
    if (cacheRequestManager_) cacheRequestManager_->setEnabled(enable && state_ == CachingCoordinatorState::AppDownloads);
}

void CachingCoordinator::setCachingCoordinatorState(CachingCoordinatorState state) {
    if (state == state_) return;
    // Stored before the entry step, which may change the state again:
    // beginTransitioningToAppDownloads moves on to AppDownloads within this call, and assigning
    // afterwards would overwrite that.
    state_ = state;
    switch (state) {
        case CachingCoordinatorState::TransitioningToSystemDownloads: beginTransitioningToSystemDownloads(); break;
        case CachingCoordinatorState::SystemDownloads: beginSchedulingSystemDownloads(); break;
        case CachingCoordinatorState::TransitioningToAppDownloads: beginTransitioningToAppDownloads(); break;
        case CachingCoordinatorState::Uninitialized:
        case CachingCoordinatorState::Initialized:
        case CachingCoordinatorState::AppDownloads: break;
    }
}

void CachingCoordinator::updateState() {
    const bool systemSide = backgroundMode_ && enableSystemBackgroundDownloads_;
    switch (state_) {
        case CachingCoordinatorState::Uninitialized: return;
        case CachingCoordinatorState::Initialized:
            setCachingCoordinatorState(systemSide ? CachingCoordinatorState::TransitioningToSystemDownloads
                                                  : CachingCoordinatorState::TransitioningToAppDownloads);
            return;
        // A hand-over under way counts as the system side already, so repeated calls with
        // unchanged flags do not restart its deadline, and losing either flag halfway turns back
        // at once.
        case CachingCoordinatorState::TransitioningToSystemDownloads:
        case CachingCoordinatorState::SystemDownloads:
            if (!systemSide) setCachingCoordinatorState(CachingCoordinatorState::TransitioningToAppDownloads);
            return;
        case CachingCoordinatorState::TransitioningToAppDownloads:
        case CachingCoordinatorState::AppDownloads:
            if (systemSide) setCachingCoordinatorState(CachingCoordinatorState::TransitioningToSystemDownloads);
            return;
    }
}

// With 90 s left the queue gets 30 s; with 300 s left a third would be 100 s, so the cap gives 60
// s. Without a source the time is infinity, a third of it is still infinity, and the cap decides
// again.
double CachingCoordinator::handOverDeadline() const {
    const double remaining = remainingBackgroundTime_ ? remainingBackgroundTime_() : kUnboundedBackgroundTime;
    return std::min(remaining / 3, kMaximumHandOverDeadline);
}

void CachingCoordinator::beginTransitioningToSystemDownloads() {
    TN_LOG("cachecoo", kLogTrace, "%p %s", static_cast<void*>(this), "beginTransitioningToSystemDownloads");
    if (!cacheRequestManager_) return;
    cacheRequestManager_->setEnabled(false);
    // The completion holds a weak reference, so a pending hand-over does not keep the coordinator
    // alive.
    std::weak_ptr<CachingCoordinator> weak = weak_from_this();
    cacheRequestManager_->completeCachingDownloadsWithDeadline(handOverDeadline(), [weak] {
        auto self = weak.lock();
        // The app may have taken over again meanwhile: then this late answer starts nothing.
        if (self && self->state_ == CachingCoordinatorState::TransitioningToSystemDownloads)
            self->setCachingCoordinatorState(CachingCoordinatorState::SystemDownloads);
    });
}

void CachingCoordinator::beginSchedulingSystemDownloads() {
    TN_LOG("cachecoo", kLogTrace, "%p %s", static_cast<void*>(this), "beginSchedulingSystemDownloads");
    if (backgroundDownloadManager_)
        backgroundDownloadManager_->beginSchedulingSystemDownloadsForCacheRequestManager(cacheRequestManager_);
}

// The queue is switched before the background transfers are wound down, and the state is already
// AppDownloads by then.
void CachingCoordinator::beginTransitioningToAppDownloads() {
    TN_LOG("cachecoo", kLogTrace, "%p %s", static_cast<void*>(this), "beginTransitioningToAppDownloads");
    if (cacheRequestManager_) cacheRequestManager_->setEnabled(enableAppDownloads_);
    setCachingCoordinatorState(CachingCoordinatorState::AppDownloads);
    if (backgroundDownloadManager_) backgroundDownloadManager_->finishActiveDownloadsAndCancelNonStartedDownloads();
}

std::string CachingCoordinator::stringForState(CachingCoordinatorState state) {
    switch (state) {
        case CachingCoordinatorState::Uninitialized: return "Uninitialized";
        case CachingCoordinatorState::Initialized: return "Initialized";
        case CachingCoordinatorState::TransitioningToSystemDownloads: return "TransitioningToSystemDownloads";
        case CachingCoordinatorState::SystemDownloads: return "SystemDownloads";
        case CachingCoordinatorState::TransitioningToAppDownloads: return "TransitioningToAppDownloads";
        case CachingCoordinatorState::AppDownloads: return "AppDownloads";
    }
    // Reached only by a number without an enumerator: 9 gives "CachingCoordinatorState=9".
    return "CachingCoordinatorState=" + std::to_string(static_cast<std::uint64_t>(state));
}

std::string CachingCoordinator::debugDescription() const {
    char text[160];
    std::snprintf(text, sizeof text,
                  "<CachingCoordinator: %p: backgroundMode=%d, enableBackgroundDownloads=%d, enableAppDownloads=%d",
                  static_cast<const void*>(this), backgroundMode_ ? 1 : 0, enableSystemBackgroundDownloads_ ? 1 : 0,
                  enableAppDownloads_ ? 1 : 0);
    return text;
}

}  // namespace tonaric
