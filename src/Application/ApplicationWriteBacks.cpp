// The controllers that write the user's listening back to the selected server (stars,
// scrobbles, bookmarks), the hooks through which the connectivity reaction and the item
// verbs reach them, and the sleep timer.
//
// Threads: main thread.

#include "Application/ApplicationState.h"
#include "Application/BookmarkController.h"
#include "Application/PlaybackTargets.h"
#include "Application/ScrobbleController.h"
#include "Application/SleepTimerController.h"
#include "Application/StarringController.h"
#include "AudioPlayback/PlayQueue/ControlledPlayer.h"
#include "Logging/Log.h"

namespace tonaric {

// Fills a slot or hook only where it is still empty, so one installed earlier stays in place and a
// second call changes nothing. The state must already be owned by a shared_ptr, since
// shared_from_this() is used below; that rules out a call from its constructor.
void ApplicationState::installWriteBackControllers() {
    auto& starring = services_.makePerServer[static_cast<int>(PerServerService::StarringController)];
    if (!starring)
        // Made also before a server is selected: it then does nothing.
        starring = [](const ServerContext& c) -> std::shared_ptr<ApplicationService> {
            return StarringController::starringControllerForServer(c.server, c.client, c.repository);
        };
    auto& bookmarks = services_.makePerServer[static_cast<int>(PerServerService::BookmarkController)];
    if (!bookmarks)
        bookmarks = [](const ServerContext& c) -> std::shared_ptr<ApplicationService> {
            // A context without a server or client yields null instead of a controller.
            if (!c.server || !c.client) return nullptr;
            return BookmarkController::bookmarkControllerForServer(c.server, c.client, c.repository);
        };
    if (!services_.makeScrobbleController)
        services_.makeScrobbleController = [](const ServerContext& c) -> std::shared_ptr<ScrobbleService> {
            if (!c.server || !c.client) return nullptr;
            return ScrobbleController::scrobbleControllerForServer(c.server, c.client, c.repository);
        };

    // The sinks and hooks below are stored in members of this state. A strong pointer captured in
    // them would make the state own itself and never be freed, so each one locks the weak pointer
    // when it is called.
    std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
    // A changed automatic-bookmark setting reaches the bookmark controller already made; one
    // made later reads the settings itself.
    if (!services_.autoBookmarkingSink)
        services_.autoBookmarkingSink = [weak](bool enabled, std::int64_t minimumSeconds) {
            auto self = weak.lock();
            if (!self) return;
            // Looks straight into the slot of services already made, so a changed setting does not
            // itself ask for a controller. An empty slot, or a service that is no BookmarkService,
            // fails the cast and is skipped.
            const auto& made = self->services_.perServer[static_cast<int>(PerServerService::BookmarkController)];
            if (auto controller = std::dynamic_pointer_cast<BookmarkService>(made)) {
                controller->setAutoBookmarking(enabled);
                controller->setAutoBookmarkDurationMinimum(minimumSeconds);
            }
        };
    auto& hooks = connectivityServices_;
    // The three sync hooks share one contract: `ended` is either handed on to the controller or
    // called here with false. Without that fallback, a caller waiting for the end of the
    // write-back would wait forever once the state is gone or no controller is there.
    if (!hooks.syncPendingStarringChanges)
        hooks.syncPendingStarringChanges = [weak](const ApplicationConnectivityServices::ContextPtr& context,
                                  ApplicationConnectivityServices::WriteBackEnded ended) {
            auto self = weak.lock();
            auto controller = self ? std::dynamic_pointer_cast<StarringController>(self->starringController()) : nullptr;
            if (controller)
                controller->syncPendingStarringChanges(context, std::move(ended));
            else if (ended)
                ended(false);
        };
    if (!hooks.syncPendingBookmarks)
        hooks.syncPendingBookmarks = [weak](const ApplicationConnectivityServices::ContextPtr& context,
                                  ApplicationConnectivityServices::WriteBackEnded ended) {
            auto self = weak.lock();
            // The cast asks for the concrete class, so a different BookmarkService put in by an
            // earlier factory counts as no controller, and the hook answers false.
            auto controller = self ? std::dynamic_pointer_cast<BookmarkController>(self->bookmarkController()) : nullptr;
            if (controller)
                controller->syncPendingBookmarks(context, std::move(ended));
            else if (ended)
                ended(false);
        };
    if (!hooks.syncPendingScrobbles)
        hooks.syncPendingScrobbles = [weak](const ApplicationConnectivityServices::ContextPtr& context,
                                  ApplicationConnectivityServices::WriteBackEnded ended) {
            auto self = weak.lock();
            auto controller = self ? std::dynamic_pointer_cast<ScrobbleController>(self->scrobbleController(false)) : nullptr;
            if (controller)
                controller->syncPendingScrobbles(context, std::move(ended));
            else if (ended)
                ended(false);
        };
    if (!hooks.addBookmark)
        hooks.addBookmark = [weak](const AudioEntity::Ptr& item, double seconds) {
            auto self = weak.lock();
            // With no state or no matching controller the request is dropped silently; unlike the
            // sync hooks, this one has no completion through which to say so.
            if (auto controller = self ? std::dynamic_pointer_cast<BookmarkController>(self->bookmarkController()) : nullptr)
                controller->addBookmark(item, seconds);
        };
    if (!hooks.deleteBookmark)
        hooks.deleteBookmark = [weak](const AudioEntity::Ptr& item) {
            auto self = weak.lock();
            if (auto controller = self ? std::dynamic_pointer_cast<BookmarkController>(self->bookmarkController()) : nullptr)
                controller->deleteBookmark(item);
        };
}

// Makes the timer on the first call and returns the same one afterwards. The timer reaches the
// state only through the host callbacks, which hold it weakly because the state owns the timer.
std::shared_ptr<SleepTimerController> ApplicationState::sleepTimerController() {
    if (!sleepTimer_) {
        std::weak_ptr<ApplicationState> weak = std::static_pointer_cast<ApplicationState>(shared_from_this());
        SleepTimerController::Host host;
        // The player is looked up at each call and not stored, so the timer follows a change of
        // player. Null means that the state, the audio player or its controlled player is absent.
        host.activePlayer = [weak]() -> std::shared_ptr<ControlledPlayer> {
            auto self = weak.lock();
            auto player = self ? self->audioPlayer() : nullptr;
            return player ? player->controlledPlayer() : nullptr;
        };
        // Answers 0.0 when there is no playlist player, the same value as for an item that has not
        // started.
        host.currentItemPlayedSeconds = [weak] {
            auto self = weak.lock();
            auto* player = self ? self->playlistPlayer() : nullptr;
            return player ? player->currentItemPlayedSeconds() : 0.0;
        };
        host.pause = [weak] {
            if (auto self = weak.lock()) self->pause();
        };
        // The member is set before the change is announced below. An observer that reads the
        // controller during that notice then gets this one; with the member still empty it would
        // enter the creation again and make a second.
        sleepTimer_ = SleepTimerController::create(std::move(host));
        TN_LOG("init", kLogTrace, "created <SleepTimerController %p>", static_cast<const void*>(sleepTimer_.get()));
        // Observers of "sleepTimerController.enabled" registered before it existed move to it.
        didChangeValueForKey("sleepTimerController");
    }
    return sleepTimer_;
}

}  // namespace tonaric
