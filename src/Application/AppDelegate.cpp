/*
 * Turns life-cycle notifications into ordered chores, carried out mostly through the hooks given
 * at construction. Launch prepares the shared state and theme and then subscribes, after which
 * each notification reaches its handler through the observer table. Going to the background starts
 * work that later handlers undo: entering the foreground cancels the clean-up, and becoming active
 * turns the background caching mode off. Termination raises a global flag first and then stops and
 * saves in a fixed order.
 */
#include "Application/AppDelegate.h"

#include "Application/AppUseTracker.h"
#include "Application/ApplicationState.h"
#include "Database/MediaDB.h"
#include "Model/DatabaseJanitor.h"
#include "Logging/Log.h"
#include "platform/foundation/DelayedPerform.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

// Atomic, so threads other than the main one can read it while the termination handler sets it.
std::atomic<bool> appTerminating{false};

namespace {
// Calls an optional hook and skips an empty one, since calling an empty std::function throws.
template <class F, class... A>
void callIf(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
}
}  // namespace

namespace {

// Adapts DatabaseJanitor to the interface the delegate works with. Constructing it reaches for the
// shared media database and both its contexts, which is why the delegate makes it through a hook
// only when a clean-up is due.
class LibraryDatabaseJanitor final : public DatabaseJanitorTarget {
public:
    LibraryDatabaseJanitor()
        : janitor_(std::make_shared<DatabaseJanitor>(MediaDB::sharedDB().coreDataStack().rootContext(),
                                                     MediaDB::sharedDB().mainThreadContext())) {}
    void executeCleanupTasks() override { janitor_->executeCleanupTasks(); }
    void cancelCleanupTasks() override { janitor_->cancelCleanupTasks(); }

private:
    std::shared_ptr<DatabaseJanitor> janitor_;
};

}  // namespace

std::shared_ptr<DatabaseJanitorTarget> makeLibraryDatabaseJanitor() { return std::make_shared<LibraryDatabaseJanitor>(); }

// These three are used without a test later on, so they get a default here. The other hooks may
// stay empty and are tested at each use.
VLAppDelegate::VLAppDelegate(AppDelegateHooks hooks) : hooks_(std::move(hooks)) {
    if (!hooks_.applicationState) hooks_.applicationState = [] { return ApplicationState::sharedInstance(); };
    if (!hooks_.tracker) hooks_.tracker = &AppUseTracker::defaultTracker();
    if (!hooks_.runState) hooks_.runState = [] { return ApplicationRunState::Active; };
}

// The delayed check for background downloads captures a raw pointer to the delegate; a pending one
// is cancelled here so that it cannot fire after destruction.
VLAppDelegate::~VLAppDelegate() { platform::cancelPreviousPerformRequests(this); }

bool VLAppDelegate::didFinishLaunching(const std::string& launchOptions) {
    // Info, not a trace: it marks each start in a log that holds no traces.
    TN_LOG("app", kLogInfo, "%s %s", "application:didFinishLaunchingWithOptions:", launchOptions.c_str());
    hooks_.tracker->applicationDidFinishLaunching();
    callIf(hooks_.makeSecretsReadableAfterFirstUnlock);
    // The returned state is not used; the call makes sure it has been asked for before the theme
    // is set up and notifications can arrive.
    hooks_.applicationState();
    callIf(hooks_.initializeTheme);
    callIf(hooks_.enableNetworkActivityIndicator);
    subscribeToApplicationLifecycleNotifications();
    return true;
}

void VLAppDelegate::subscribeToApplicationLifecycleNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    struct Entry {
        const char* name;
        void (VLAppDelegate::*handler)();
    };
    // The number of entries must match the observers_ array and the loop below. The entry without
    // a handler is only logged, as the launch work is done in didFinishLaunching.
    const Entry entries[6] = {
        {kWillEnterForegroundNotification, &VLAppDelegate::applicationWillEnterForeground},
        {kDidBecomeActiveNotification, &VLAppDelegate::applicationDidBecomeActive},
        {kDidFinishLaunchingNotification, nullptr},
        {kWillResignActiveNotification, &VLAppDelegate::applicationWillResignActive},
        {kDidEnterBackgroundNotification, &VLAppDelegate::applicationDidEnterBackground},
        {kWillTerminateNotification, &VLAppDelegate::applicationWillTerminate},
    };
    for (int i = 0; i < 6; ++i) {
        // Copied, and captured by value, because the table is a local that is gone when the first
        // notification arrives.
        const Entry e = entries[i];
        observers_[i] = center.addObserver(e.name, [this, e](const platform::Notification& n) {
            TN_LOG("app", 3, "%s", n.name.c_str());
            if (e.handler) (this->*e.handler)();
        });
    }
}

void VLAppDelegate::applicationWillResignActive() {
    TN_LOG("app", 0, "%p %s", static_cast<void*>(this), __func__);
    callIf(hooks_.refreshNowPlayingInfo);
    callIf(hooks_.updateArtworkIfNeeded);
    callIf(hooks_.publishQuickActions);
}

void VLAppDelegate::applicationDidEnterBackground() {
    TN_LOG("app", 0, "%p %s", static_cast<void*>(this), __func__);
    auto state = hooks_.applicationState();
    // Download sync and library counts wait for onboarding to be completed; the tracker call and
    // the chores further down do not.
    if (state->onboardingCompleted()) {
        callIf(hooks_.syncTaskWhenBackgrounded);
        const std::size_t queued = hooks_.queuedDownloadCount ? hooks_.queuedDownloadCount() : 0;
        // Five queued downloads schedule nothing, six do. The delay gives the user time to come
        // back, and the run state is looked at again when it ends.
        if (queued > 5) {
            TN_LOG("app", 3, "%zu downloads queued: background transfers are considered in 15 s", queued);
            platform::performAfterDelay(platform::RunLoop::main(), this, "scheduledCheckEnterBackgroundDownloadsMode",
                                        platform::seconds(15.0),
                                        [this] { scheduledCheckEnterBackgroundDownloadsMode(); });
        }
        if (hooks_.libraryCounts) {
            const LibraryCounts c = hooks_.libraryCounts();
            AppAnalytics::setArtistCount(c.artists);
            AppAnalytics::setAlbumCount(c.albums);
            AppAnalytics::setTrackCount(c.tracks);
            AppAnalytics::setPlaylistCount(c.playlists);
        }
    }
    hooks_.tracker->applicationDidEnterBackground();
    // While a media harvest runs, neither the consistency check nor the clean-up is started.
    const bool chores = !state->mediaHarvestInProgress();
    TN_LOG("app", 3, "shouldPerformBackgroundChores = %s", chores ? "YES" : "NO");
    if (!chores) return;
    // The two chores exclude each other within one pass: the janitor runs only when no consistency
    // check started, which includes the case of no such hook.
    const bool checking = hooks_.startCacheConsistencyCheck && hooks_.startCacheConsistencyCheck();
    if (!checking) {
        // Made at the first need and then kept, so that applicationWillEnterForeground cancels the
        // same janitor that was started here.
        if (!dbJanitor_ && hooks_.makeDatabaseJanitor) dbJanitor_ = hooks_.makeDatabaseJanitor();
        if (dbJanitor_) dbJanitor_->executeCleanupTasks();
    }
}

// Reads the run state in a further main-loop turn, not when the check was scheduled. An app that
// has returned by then is not switched to background mode.
void VLAppDelegate::scheduledCheckEnterBackgroundDownloadsMode() {
    TN_LOG("app", 0, "%p %s", static_cast<void*>(this), __func__);
    platform::RunLoop::main().post([this] {
        if (hooks_.runState() == ApplicationRunState::Background) callIf(hooks_.setCachingBackgroundMode, true);
    });
}

void VLAppDelegate::applicationWillEnterForeground() {
    if (dbJanitor_) dbJanitor_->cancelCleanupTasks();
    TN_LOG("app", 0, "%p %s", static_cast<void*>(this), __func__);
}

void VLAppDelegate::applicationDidBecomeActive() {
    TN_LOG("app", 0, "%p %s", static_cast<void*>(this), __func__);
    auto state = hooks_.applicationState();
    // The provider is asked for again after loading, because loading may leave none selected; the
    // server retry and the caching switch are then skipped.
    if (!state->selectedMediaProvider()) state->loadSelectedMediaProvider();
    if (state->selectedMediaProvider()) {
        callIf(hooks_.retryServerConnectionIfNeeded);
        callIf(hooks_.setCachingBackgroundMode, false);
    }
    state->checkFreeDiscSpaceLimit();
    hooks_.tracker->applicationDidBecomeActive();
}

void VLAppDelegate::applicationWillTerminate() {
    TN_LOG("app", 0, "%p %s", static_cast<void*>(this), __func__);
    appTerminating = true;
    auto state = hooks_.applicationState();
    auto player = state->audioPlayer();
    // Taken before the player is paused, since the queue is saved with whether it was playing when
    // termination began. A missing player counts as not playing, and only a player of category 1
    // is paused.
    const bool wasPlaying = player && player->isPlaying();
    if (wasPlaying && player->category() == 1) {
        if (hooks_.pauseLocalPlayer) hooks_.pauseLocalPlayer();
        else state->pauseLocalPlayer();
    }
    if (hooks_.savePlayQueue) hooks_.savePlayQueue(wasPlaying);
    else state->savePlayQueueForTermination(wasPlaying);
    // What the harvest stored so far is saved with the main context below; what it has not
    // stored yet is fetched again at the next start.
    state->cancelMediaHarvestForTermination();
    callIf(hooks_.saveMainContext);
    hooks_.tracker->applicationWillTerminate();
}

// Reports the action as handled whatever its type, even when no hook is set.
bool VLAppDelegate::performActionForShortcutItem(const std::string& type) {
    callIf(hooks_.performShortcut, type);
    return true;
}

void VLAppDelegate::handleEventsForBackgroundURLSession(const std::string& identifier,
                                                        std::function<void()> completion) {
    // The completion is handed on only if our identifier is known, equals the given one and a
    // receiver exists; whoever receives it must then call it. An empty identifier matches nothing,
    // not even an empty argument.
    const std::string ours = hooks_.backgroundSessionIdentifier ? hooks_.backgroundSessionIdentifier() : std::string();
    if (!ours.empty() && identifier == ours && hooks_.setBackgroundSessionCompletion) {
        hooks_.setBackgroundSessionCompletion(std::move(completion));
        return;
    }
    // The system waits for this call before it lets the app sleep again, so a session we do
    // not own is answered at once rather than left hanging.
    TN_LOG("app", 2, "background session events for unknown session %s", identifier.c_str());
    if (completion) completion();
}

}  // namespace tonaric
