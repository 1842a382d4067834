#pragma once
// AppUseTracker: counters of the app's own use, kept on the device only: the installed
// versions with their first launch and activation count, user-action counters per version and
// for the app's lifetime, and the last known library sizes. They leave the device only as
// text in the feedback mail the user sends. AppAnalytics is the set of named events the rest
// of the app reports.
//
// Threads: main thread (the tracker has no lock).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Value.h"

namespace tonaric {

// Accessors of a metrics dictionary.
std::optional<std::string> aut_version(const platform::Dictionary& metrics);
std::optional<std::string> aut_displayVersion(const platform::Dictionary& metrics);
std::optional<std::string> aut_previousVersion(const platform::Dictionary& metrics);
std::int64_t aut_launchCount(const platform::Dictionary& metrics);
std::optional<platform::Date> aut_installDate(const platform::Dictionary& metrics);
std::int64_t aut_valueForIntegerMetric(const platform::Dictionary& metrics, std::string_view metric);

class AppUseTracker {
public:
    static constexpr const char* kVersion = "kAUTVersion";
    static constexpr const char* kDisplayVersion = "kAUTDisplayVersion";
    static constexpr const char* kPreviousVersion = "kAUTPreviousVersion";
    static constexpr const char* kInstallDate = "kAUTVersionInstallDate";
    static constexpr const char* kLaunchCount = "kAUTVersionLaunchCount";
    static constexpr const char* kHistoryKey = "kAUTVersionHistory";
    static constexpr const char* kLifetimeKey = "kAUTLifetimeMetrics";

    static AppUseTracker& defaultTracker();
    // Test-only: drops the default tracker; the next defaultTracker() reads the standard
    // defaults of that time. A reference taken before is invalid afterwards.
    static void resetDefaultForTesting();
    // A tracker over other defaults: loads and runs the upgrade check (tests, tools).
    explicit AppUseTracker(std::shared_ptr<platform::UserDefaults> defaults);

    void incrementMetric(std::string_view metric) { incrementMetric(metric, 1); }
    void incrementMetric(std::string_view metric, std::int64_t amount);
    void setIntegerValue(std::int64_t value, std::string_view metric);
    platform::Dictionary metricsForCurrentVersion() const { return currentVersionMetrics_; }
    platform::Dictionary metricsForAppLifetime() const { return lifetimeMetrics_; }
    // "key: value" lines sorted by key without regard to case, as the feedback mail lists them.
    static std::string describeMetrics(const platform::Dictionary& metrics);

    void registerAppUpgradeToVersion(const std::string& build, const std::string& displayVersion,
                                     const std::optional<std::string>& previousBuild);
    void loadFromUserDefaults();
    void saveToUserDefaults();
    void upgradeCheck();

    bool applicationDidFinishLaunching();
    void applicationDidBecomeActive() { incrementMetric(kLaunchCount); }
    void applicationDidEnterBackground() { saveToUserDefaults(); }
    void applicationWillTerminate() { saveToUserDefaults(); }

    const platform::Array& versionHistory() const { return versionHistory_; }
    const platform::Dictionary& currentVersionMetrics() const { return currentVersionMetrics_; }
    const platform::Dictionary& lifetimeMetrics() const { return lifetimeMetrics_; }
    const std::string& launchBanner() const { return launchBanner_; }
    bool metricsDirty() const { return metricsDirty_; }
    bool didUpgrade() const { return didUpgrade_; }
    bool isFirstLaunch() const { return isFirstLaunch_; }
    std::int64_t launchCount() const { return launchCount_; }
    void setLaunchCount(std::int64_t n) { launchCount_ = n; }

private:
    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Array versionHistory_;
    platform::Dictionary currentVersionMetrics_;
    bool haveCurrentVersion_ = false;
    platform::Dictionary lifetimeMetrics_;
    std::string launchBanner_;
    bool didUpgrade_ = false;
    bool isFirstLaunch_ = false;
    bool metricsDirty_ = false;
    std::int64_t launchCount_ = 0;
};

// The events; each adds to one counter of the default tracker.
class AppAnalytics {
public:
#define TONARIC_ANALYTICS_EVENTS(X)                                                                          \
    X(didBrowseSongs) X(didBrowseAlbums) X(didBrowseArtists) X(didBrowseFolders) X(didBrowsePlaylists)       \
    X(didBrowseGenres) X(didBrowseStarredItems) X(didBrowseNewestAlbums) X(didBrowseRandomAlbums)            \
    X(didBrowseRandomSongs) X(didShowPlayer) X(didShowPlayQueue) X(didShowHome) X(didShowServerInfo)         \
    X(didShowDownloadQueue) X(didShowSettings) X(didShowFeedback) X(didShowSwipeMenu) X(didShowLongpressMenu) \
    X(didUseButtonControl) X(didUseGestureControl) X(didUseTimeSkip) X(didUseRepeat) X(didUseShuffle)        \
    X(didCrash) X(didSearch) X(didSearchLibrary) X(didEditPlaylist) X(didThrottleDownloads)                  \
    X(didBrowsePodcasts) X(didBrowseAudioBooks) X(didBrowseBookmarks) X(didBrowseDecades) X(didBrowseRadios) \
    X(didPlayTrack) X(didUseUrlScheme) X(didConnectCarPlay) X(didViewTipJar)
#define TONARIC_ANALYTICS_DECLARE(event) \
    static void event() { AppUseTracker::defaultTracker().incrementMetric(#event "Count"); }
    TONARIC_ANALYTICS_EVENTS(TONARIC_ANALYTICS_DECLARE)
#undef TONARIC_ANALYTICS_DECLARE

    static void setArtistCount(std::int64_t n) { AppUseTracker::defaultTracker().setIntegerValue(n, "artistCount"); }
    static void setAlbumCount(std::int64_t n) { AppUseTracker::defaultTracker().setIntegerValue(n, "albumCount"); }
    static void setTrackCount(std::int64_t n) { AppUseTracker::defaultTracker().setIntegerValue(n, "trackCount"); }
    static void setPlaylistCount(std::int64_t n) { AppUseTracker::defaultTracker().setIntegerValue(n, "playlistCount"); }
    static void didPlayDuration(std::int64_t seconds, bool usingEqualizer);
    static void durationConnectedToCarPlay(std::int64_t seconds);
    static void didTip(std::uint64_t units);
    // Seconds to whole minutes, rounded: 29 s is 0, 30 s to 89 s are 1.
    static std::int64_t minutesFromSeconds(std::int64_t seconds) { return (seconds + 30) / 60; }
};

}  // namespace tonaric
