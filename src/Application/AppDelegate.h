#pragma once
// The app delegate: the launch steps and the chores run at each change of the application's
// state (resign active, background, foreground, active, terminate), and the entries through
// which the system hands over quick actions and background-session events.
//
// The platform posts the application's life-cycle notifications (names below); the delegate
// observes them and runs its handlers on the posting thread, which is the main thread.
// What the handlers reach in services built elsewhere goes through `AppDelegateHooks`.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ObserverToken.h"

namespace tonaric {

class ApplicationState;
class AppUseTracker;

// Set once when the application is about to terminate; never cleared.
extern std::atomic<bool> appTerminating;

inline constexpr const char* kWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr const char* kDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr const char* kDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr const char* kWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr const char* kDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";

enum class ApplicationRunState { Active, Inactive, Background };

// Removes the content of servers the user deleted.
class DatabaseJanitorTarget {
public:
    virtual ~DatabaseJanitorTarget() = default;
    virtual void executeCleanupTasks() = 0;
    virtual void cancelCleanupTasks() = 0;
};

// The clean-up of deleted servers over the app's library database.
std::shared_ptr<DatabaseJanitorTarget> makeLibraryDatabaseJanitor();

struct LibraryCounts {
    std::int64_t artists = 0, albums = 0, tracks = 0, playlists = 0;
};

struct AppDelegateHooks {
    std::function<std::shared_ptr<ApplicationState>()> applicationState;  // the shared state
    AppUseTracker* tracker = nullptr;                                      // the default tracker
    std::function<ApplicationRunState()> runState;                         // the application's state now
    std::function<void()> makeSecretsReadableAfterFirstUnlock;
    std::function<void()> initializeTheme;
    std::function<void()> enableNetworkActivityIndicator;
    // resign active
    std::function<void()> refreshNowPlayingInfo;
    std::function<void()> updateArtworkIfNeeded;
    std::function<void()> publishQuickActions;
    // background
    std::function<void()> syncTaskWhenBackgrounded;
    std::function<std::size_t()> queuedDownloadCount;  // items of the selected server's download queue
    std::function<LibraryCounts()> libraryCounts;
    std::function<bool()> startCacheConsistencyCheck;  // whether a check started
    std::function<std::shared_ptr<DatabaseJanitorTarget>()> makeDatabaseJanitor;
    // active
    std::function<void()> retryServerConnectionIfNeeded;
    std::function<void(bool background)> setCachingBackgroundMode;
    // terminate
    std::function<void()> pauseLocalPlayer;
    std::function<void(bool forced)> savePlayQueue;
    std::function<void()> saveMainContext;
    // quick actions and background sessions
    std::function<void(const std::string& shortcutType)> performShortcut;
    std::function<std::string()> backgroundSessionIdentifier;
    std::function<void(std::function<void()>)> setBackgroundSessionCompletion;
};

class VLAppDelegate {
public:
    explicit VLAppDelegate(AppDelegateHooks hooks);
    ~VLAppDelegate();

    bool didFinishLaunching(const std::string& launchOptions);
    void subscribeToApplicationLifecycleNotifications();

    void applicationWillResignActive();
    void applicationDidEnterBackground();
    void scheduledCheckEnterBackgroundDownloadsMode();
    void applicationWillEnterForeground();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    bool performActionForShortcutItem(const std::string& type);
    void handleEventsForBackgroundURLSession(const std::string& identifier, std::function<void()> completion);

    std::shared_ptr<DatabaseJanitorTarget> dbJanitor() const { return dbJanitor_; }

private:
    AppDelegateHooks hooks_;
    std::shared_ptr<DatabaseJanitorTarget> dbJanitor_;
    platform::ObserverToken observers_[6];
};

}  // namespace tonaric
