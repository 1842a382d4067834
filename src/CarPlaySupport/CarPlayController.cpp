/*
 * Answers the car's questions about its row tree and carries out its playback requests. The first
 * index of a path picks a tab's source, and the rest of the path goes to that source. Calls that
 * read or load rows run on the main thread and wait for it, while playback is posted and returns
 * at once. Observed changes of the filter refresh the sources in place; a change of server or
 * onboarding drops them, to be rebuilt when next read.
 */
#include "CarPlaySupport/CarPlayController.h"

#include <chrono>
#include <set>

#include "Application/AppUseTracker.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "Logging/Log.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

using platform::RunLoop;

namespace {

// Runs the work on the main thread and returns its answer: directly there, else handed over.
template <class F>
auto onMain(F&& work) {
    // Running directly keeps the main thread from waiting on itself. As the call blocks until the
    // work is done, the callers' lambdas may capture their arguments by reference.
    if (RunLoop::isMainThread()) return work();
    return RunLoop::main().syncResult(std::forward<F>(work));
}

}  // namespace

CarPlayController::CarPlayController(platform::carplay::PlayableContentManager& manager) : manager_(manager) {}

CarPlayController::~CarPlayController() = default;

std::shared_ptr<CarPlayController> CarPlayController::create(platform::carplay::PlayableContentManager& manager) {
    // observeApplicationState uses weak_from_this, which needs an existing shared pointer, so this
    // setup cannot move into the constructor. The factory learns of the controller before the
    // manager does, so that sources built for the manager's first reads can find it.
    auto controller = std::make_shared<CarPlayController>(manager);
    controller->loadTabDefaults();
    CarPlayContentSourceFactory::setCarPlayController(controller);
    manager.setDataSource(controller);
    manager.setDelegate(controller);
    manager.reloadData();
    controller->observeApplicationState();
    return controller;
}

void CarPlayController::observeApplicationState() {
    std::weak_ptr<CarPlayController> weak = weak_from_this();
    auto state = carPlayApplicationState();
    filterToken_ = state->observe("mediaFilter.mediaFilterState", platform::ObserveOptions::New, [weak](const platform::ObservedChange&) {
        if (auto self = weak.lock()) self->reloadData();
    });
    auto serverOrOnboarding = [weak](const platform::ObservedChange&) {
        auto self = weak.lock();
        if (!self) return;
        auto st = carPlayApplicationState();
        // Both observers run the same test, so the later change triggers the rebuild: a server
        // selected during onboarding does nothing until onboardingCompleted changes. Deselecting
        // the server rebuilds nothing here.
        if (st->onboardingCompleted() && st->selectedMediaProvider()) self->reloadEverything();
    };
    serverToken_ = state->observe("selectedMediaProvider", platform::ObserveOptions::New, serverOrOnboarding);
    onboardingToken_ = state->observe("onboardingCompleted", platform::ObserveOptions::New, serverOrOnboarding);
}

// ---- the car's data source

CarPlayContentSource::Ptr CarPlayController::tabSource(std::int64_t index) {
    const auto& sources = contentSources();
    // An index outside the tabs gives null, which the callers answer with 0 rows, no item or an
    // immediate completion.
    if (index < 0 || index >= static_cast<std::int64_t>(sources.size())) return nullptr;
    return sources[static_cast<std::size_t>(index)];
}

std::int64_t CarPlayController::numberOfChildItemsAtIndexPath(const ContentIndexPath& path) {
    return onMain([&]() -> std::int64_t {
        // The empty path asks for the tabs themselves. For {1, 4}, tab 1 is asked about its own
        // path {4}.
        if (path.empty()) return static_cast<std::int64_t>(contentSources().size());
        auto source = tabSource(firstIndex(path));
        return source ? source->numberOfChildItemsAtIndexPath(indexPathByRemovingFirstIndex(path)) : 0;
    });
}

platform::carplay::ContentItemPtr CarPlayController::contentItemAtIndexPath(const ContentIndexPath& path) {
    const bool handedOver = !RunLoop::isMainThread();
    return onMain([&]() -> platform::carplay::ContentItemPtr {
        auto source = tabSource(firstIndex(path));
        auto item = source ? source->contentItemAtIndexPath(indexPathByRemovingFirstIndex(path), path) : nullptr;
        // The row keeps changing on the main thread (refreshes, reloads): another thread gets
        // its values as they are now.
        return item && handedOver ? item->copy() : item;
    });
}

void CarPlayController::beginLoadingChildItemsAtIndexPath(const ContentIndexPath& path, LoadCompletion completion) {
    onMain([&] {
        auto source = tabSource(firstIndex(path));
        if (!source) {
            // An unknown tab still completes, without an error, so the car is not left waiting.
            completion(std::nullopt);
            return;
        }
        source->beginLoadingChildItemsAtIndexPath(indexPathByRemovingFirstIndex(path),
                                                  [completion](std::optional<platform::Error> error) { completion(std::move(error)); });
    });
}

// ---- the car's delegate

void CarPlayController::initiatePlaybackOfContentItemAtIndexPath(platform::carplay::PlayableContentManager&, const ContentIndexPath& path,
                                                                 PlaybackCompletion completion) {
    std::weak_ptr<CarPlayController> weak = weak_from_this();
    RunLoop::main().post([weak, path, completion = std::move(completion)] {
        // A path of one index names a tab itself and starts nothing; {0, 3} plays row {3} of tab
        // 0.
        if (auto self = weak.lock(); self && path.size() > 1)
            if (auto source = self->tabSource(firstIndex(path))) source->playItemAtIndexPath(indexPathByRemovingFirstIndex(path));
        // The car hears of no failure: it waits a moment and is told the playback started.
        platform::performAfterDelay(weak.lock().get(), "playbackCompletion", std::chrono::seconds(2),
                                    [completion] { completion(std::nullopt); });
    });
}

void CarPlayController::didUpdateContext(platform::carplay::PlayableContentManager&,
                                         const platform::carplay::PlayableContentManagerContext& context) {
    TN_LOG("carplay", kLogInfo,
           "Context: endpointAvailable=%d, enforcedContentItemsCount=%lld, enforcedContentTreeDepth=%lld, contentLimitsEnforced=%d",
           context.endpointAvailable ? 1 : 0, static_cast<long long>(context.enforcedContentItemsCount),
           static_cast<long long>(context.enforcedContentTreeDepth), context.contentLimitsEnforced ? 1 : 0);
    if (context.endpointAvailable) AppAnalytics::didConnectCarPlay();
    // Collects both comparisons, so a context that changes both limits asks for one reload.
    bool changed = false;
    if (context.enforcedContentTreeDepth != maxContentTreeDepth_) {
        maxContentTreeDepth_ = context.enforcedContentTreeDepth;
        changed = true;
    }
    if (context.enforcedContentItemsCount != maxContentItemsCount_) {
        maxContentItemsCount_ = context.enforcedContentItemsCount;
        changed = true;
    }
    // With no car the lists are let go: nothing reads them, and a library that changes (a
    // harvest) must not make them fetch again. The next car builds them as it reads them.
    if (!context.endpointAvailable) dropContentSources();
    if (changed) reloadData();
}

// ---- reloads

void CarPlayController::reloadData() {
    auto state = carPlayApplicationState();
    mediaFilter_ = state->mediaFilter();
    // If the mode changed, this runs a nested reloadData first, and the outer call then continues
    // with the same values.
    setOfflineMode(state->effectiveOfflineMode());
    // Only the lists a car has read are refreshed: the others are made, with the filter then in
    // force, when a car first reads them.
    if (contentSources_)
        for (const auto& source : *contentSources_) source->reloadDataWithMediaFilter(mediaFilter_, offlineMode_);
    manager_.reloadData();
}

void CarPlayController::reloadEverything() {
    dropContentSources();
    reloadData();
}

void CarPlayController::dropContentSources() {
    // Sources are shared, so releasing them may not destroy them; reset makes each drop its state
    // even if something else still holds it.
    if (contentSources_)
        for (const auto& source : *contentSources_) source->reset();
    contentSources_.reset();
}

void CarPlayController::setOfflineMode(bool offline) {
    if (offline == offlineMode_) return;
    // Must be stored before reloadData, whose own call to setOfflineMode then returns at the
    // comparison above. Otherwise the two would call each other without end.
    offlineMode_ = offline;
    reloadData();
}

bool CarPlayController::carPlayConnected() const {
    auto context = manager_.context();
    // Before the manager has a context, this counts as not connected.
    return context && context->endpointAvailable;
}

}  // namespace tonaric
