/*
 * Counts app use in two dictionaries, one for the running build and one for the app's lifetime,
 * and keeps both in the user defaults. Constructing a tracker loads them and then compares the
 * stored build with the running one, so a first launch or an upgrade is known before any event is
 * counted. The current metrics are a working copy of the last history entry: counting changes the
 * copy and sets the dirty flag, and saveToUserDefaults copies it back and writes.
 */
#include "Application/AppUseTracker.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "Application/AppInformation.h"
#include "Logging/Log.h"

namespace tonaric {

namespace {
// A missing key and a value that is not a string look the same to the caller, so upgradeCheck
// treats an entry with an unusable version as one without a version.
std::optional<std::string> stringAt(const platform::Dictionary& d, std::string_view key) {
    const platform::Value* v = d.find(key);
    if (!v) return std::nullopt;
    if (const std::string* s = v->getString()) return *s;
    return std::nullopt;
}
// A missing key or a value that is no number reads as 0, so a counter needs no setup before its
// first increment. A fractional value loses its fraction: 2.9 reads as 2.
std::int64_t integerAt(const platform::Dictionary& d, std::string_view key) {
    const platform::Value* v = d.find(key);
    if (!v) return 0;
    if (auto i = v->getInteger()) return *i;
    if (auto x = v->getDouble()) return static_cast<std::int64_t>(*x);
    return 0;
}
}  // namespace

std::optional<std::string> aut_version(const platform::Dictionary& m) { return stringAt(m, AppUseTracker::kVersion); }
std::optional<std::string> aut_displayVersion(const platform::Dictionary& m) {
    return stringAt(m, AppUseTracker::kDisplayVersion);
}
std::optional<std::string> aut_previousVersion(const platform::Dictionary& m) {
    return stringAt(m, AppUseTracker::kPreviousVersion);
}
std::int64_t aut_launchCount(const platform::Dictionary& m) { return integerAt(m, AppUseTracker::kLaunchCount); }
std::optional<platform::Date> aut_installDate(const platform::Dictionary& m) {
    const platform::Value* v = m.find(AppUseTracker::kInstallDate);
    return v ? v->getDate() : std::nullopt;
}
std::int64_t aut_valueForIntegerMetric(const platform::Dictionary& m, std::string_view metric) {
    return integerAt(m, metric);
}

namespace {
std::unique_ptr<AppUseTracker>& defaultTrackerSlot() {
    static std::unique_ptr<AppUseTracker> slot;
    return slot;
}
}  // namespace

AppUseTracker& AppUseTracker::defaultTracker() {
    auto& slot = defaultTrackerSlot();
    if (!slot) slot = std::make_unique<AppUseTracker>(platform::UserDefaults::standard());
    return *slot;
}

void AppUseTracker::resetDefaultForTesting() { defaultTrackerSlot().reset(); }

AppUseTracker::AppUseTracker(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {
    loadFromUserDefaults();
    upgradeCheck();
}

void AppUseTracker::loadFromUserDefaults() {
    versionHistory_ = defaults_->arrayForKey(kHistoryKey);
    haveCurrentVersion_ = false;
    currentVersionMetrics_ = platform::Dictionary();
    if (!versionHistory_.empty()) {
        // A last entry that is no dictionary leaves haveCurrentVersion_ false, and upgradeCheck
        // then registers the running build behind it as a first launch.
        if (const platform::Dictionary* last = versionHistory_.back().getDictionary()) {
            currentVersionMetrics_ = *last;
            haveCurrentVersion_ = true;
        }
    }
    // A list (or anything else) stored in place of the dictionary starts empty.
    lifetimeMetrics_ = defaults_->dictionaryForKey(kLifetimeKey);
}

// Appends an entry whose counters start again; the lifetime metrics are left alone. The working
// copy is replaced without being written back, so counts of the old version must be saved before
// this is called.
void AppUseTracker::registerAppUpgradeToVersion(const std::string& build, const std::string& displayVersion,
                                                const std::optional<std::string>& previousBuild) {
    currentVersionMetrics_ = platform::Dictionary{
        {kVersion, build},
        {kDisplayVersion, displayVersion},
        {kPreviousVersion, previousBuild.value_or("")},
        {kInstallDate, platform::Date::now()},
        {kLaunchCount, std::int64_t{0}},
    };
    versionHistory_.push_back(currentVersionMetrics_);
    haveCurrentVersion_ = true;
    metricsDirty_ = true;
}

void AppUseTracker::upgradeCheck() {
    const std::string name = AppDisplayName().value_or("(null)");
    const std::string display = AppShortVersionString().value_or("(null)");
    const std::string build = AppBuildVersion().value_or("(null)");
    const std::optional<std::string> stored = haveCurrentVersion_ ? aut_version(currentVersionMetrics_) : std::nullopt;
    didUpgrade_ = false;
    isFirstLaunch_ = false;
    bool fillLifetime = false;
    if (stored && *stored == build) {
        // The stored count does not include this run yet, since applicationDidBecomeActive adds to
        // it later: a stored 4 gives launch #5.
        launchBanner_ = name + " " + build + " (" + display + ") launch #" +
                        std::to_string(aut_launchCount(currentVersionMetrics_) + 1);
        fillLifetime = !lifetimeMetrics_.contains(kVersion);
    } else {
        registerAppUpgradeToVersion(build, display, stored);
        if (!stored) {
            launchBanner_ = name + " " + build + " (" + display + ") first launch";
            isFirstLaunch_ = true;
            fillLifetime = true;
        } else {
            launchBanner_ = name + " " + build + " (" + display + ") upgraded from " + *stored;
            didUpgrade_ = true;
            fillLifetime = !lifetimeMetrics_.contains(kVersion);
        }
    }
    // The lifetime dictionary takes its version and install date from the oldest entry, so they
    // tell of the earliest recorded install. On a first launch with no history that is the entry
    // just registered.
    if (fillLifetime && !versionHistory_.empty()) {
        if (const platform::Dictionary* oldest = versionHistory_.front().getDictionary()) {
            for (const char* key : {kVersion, kDisplayVersion, kInstallDate}) {
                if (const platform::Value* v = oldest->find(key)) lifetimeMetrics_.set(key, *v);
            }
            metricsDirty_ = true;
        }
    }
    saveToUserDefaults();
}

void AppUseTracker::incrementMetric(std::string_view metric, std::int64_t amount) {
    // Zero must neither create a key nor cause a write: 20 seconds of play, for example, round to
    // 0 minutes.
    if (amount == 0) return;
    currentVersionMetrics_.set(std::string(metric), integerAt(currentVersionMetrics_, metric) + amount);
    lifetimeMetrics_.set(std::string(metric), integerAt(lifetimeMetrics_, metric) + amount);
    metricsDirty_ = true;
}

// Meant for totals such as the track count: the lifetime metric takes the same value instead of a
// sum. The early return looks only at the current version, whose new entry lacks the metric after
// an upgrade, so the first value is stored even if it has not changed.
void AppUseTracker::setIntegerValue(std::int64_t value, std::string_view metric) {
    const platform::Value* current = currentVersionMetrics_.find(metric);
    if (current && current->getInteger() == value) return;
    currentVersionMetrics_.set(std::string(metric), value);
    lifetimeMetrics_.set(std::string(metric), value);
    metricsDirty_ = true;
}

void AppUseTracker::saveToUserDefaults() {
    if (!metricsDirty_) return;
    if (haveCurrentVersion_) {
        if (versionHistory_.empty()) versionHistory_.push_back(currentVersionMetrics_);
        else versionHistory_.back() = currentVersionMetrics_;
    }
    defaults_->set(kHistoryKey, versionHistory_);
    defaults_->set(kLifetimeKey, lifetimeMetrics_);
    if (defaults_->synchronize()) {
        metricsDirty_ = false;
    } else {
        // The dirty flag stays set, so the next save tries again even if nothing was counted in
        // between.
        TN_LOG("app", kLogError, "[E] AUT::saveToUserDefaults: Failed to persist app usage data");
    }
}

bool AppUseTracker::applicationDidFinishLaunching() {
    TN_LOG("app", kLogInfo, "AppUseTracker: %s", launchBanner_.c_str());
    return didUpgrade_ || isFirstLaunch_;
}

std::string AppUseTracker::describeMetrics(const platform::Dictionary& metrics) {
    std::vector<std::string> keys = metrics.keys();
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; });
    std::string out;
    for (const auto& k : keys) out += k + ": " + metrics[k].description() + "\n";
    return out;
}

// Rounding is done per call, not on the running total: 100 s adds (100 + 30) / 60 = 2 minutes.
// Time with the equalizer goes into both metrics, so minutesPlayedWithEqualizer is a part of
// minutesPlayed, not an addition to it.
void AppAnalytics::didPlayDuration(std::int64_t seconds, bool usingEqualizer) {
    const std::int64_t minutes = minutesFromSeconds(seconds);
    auto& tracker = AppUseTracker::defaultTracker();
    tracker.incrementMetric("minutesPlayed", minutes);
    if (usingEqualizer) tracker.incrementMetric("minutesPlayedWithEqualizer", minutes);
}

void AppAnalytics::durationConnectedToCarPlay(std::int64_t seconds) {
    AppUseTracker::defaultTracker().incrementMetric("minutesCarPlay", minutesFromSeconds(seconds));
}

void AppAnalytics::didTip(std::uint64_t units) {
    AppUseTracker::defaultTracker().incrementMetric("tipJarContrib", static_cast<std::int64_t>(units));
}

}  // namespace tonaric
