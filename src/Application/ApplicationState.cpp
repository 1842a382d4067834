// GCC 12 takes the integer constructor of platform::Value (which assigns its variant) for a
// read of an uninitialised shared_ptr; it is not one.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "Application/ApplicationState.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "Application/AppDelegate.h"
#include "Application/EqualizerManagerService.h"
#include "Application/NullControllers.h"
#include "Application/StoreControllers.h"
#include "Application/ThemeControllers.h"
#include "Application/UITweaks.h"
#include "AudioPlayback/Playlists/PlaylistFactory.h"
#include "Database/MediaDB.h"
#include "Logging/Log.h"
#include "Model/objects/MediaProvider.h"
#include "Themes/Views/TNPlaybackIndicatorView.h"
#include "platform/cast/CastServiceBrowser.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

// Builds the process-wide application state, its default surroundings and the size limits of the
// audio and image caches. The shared accessor creates the state under a mutex from the real
// environment, and create() registers defaults, installs services, hooks up harvest notifications
// and finally migrates old cache settings. Cache limits live in the defaults as kilobytes of 1000
// bytes until a cache object exists; from then on the getters ask that object, while setters
// update both. Harvest notifications are moved to the main run loop, where their counts are
// summed. The onboarding flag is learned from the stored server records, and changing it sizes the
// caches from the free disk space.
constexpr const char* kFileCacheMaxSizeKB = "fileCacheMaxSizeKB";
constexpr const char* kFileCacheMinFreeSpaceKB = "fileCacheMinFreeSpaceKB";
constexpr const char* kImageCacheMaxSizeKB = "imageCacheMaxSizeKB";
constexpr const char* kImageCacheMinFreeSpaceKB = "imageCacheMinFreeSpaceKB";

// These limits are in bytes, whereas the keys above hold kilobytes. limitFromKey() returns them
// when a key holds zero or a negative number.
constexpr std::uint64_t kFileCacheMaxSizeBuiltIn = 250'000'000;
constexpr std::uint64_t kFileCacheMinFreeSpaceBuiltIn = 500'000'000;
constexpr std::uint64_t kImageCacheMaxSizeBuiltIn = 100'000'000;
constexpr std::uint64_t kImageCacheMinFreeSpaceBuiltIn = 250'000'000;
constexpr std::uint64_t kFileCacheMinSize = 100'000'000;

// Returns language tags in order of preference and never an empty list, since "en" is the last
// resort. LANGUAGE is a colon-separated list; with "de_DE.UTF-8:en" the result is "de-DE", "en".
std::vector<std::string> languagesFromEnvironment() {
    std::vector<std::string> out;
    auto add = [&](std::string tag) {
        // Cuts the encoding or modifier first, so that "C.UTF-8" becomes "C" and is dropped by the
        // test below, like an empty entry.
        if (auto dot = tag.find_first_of(".@"); dot != std::string::npos) tag.resize(dot);
        for (auto& c : tag)
            if (c == '_') c = '-';
        if (!tag.empty() && tag != "C" && tag != "POSIX") out.push_back(tag);
    };
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string s = list;
        std::size_t start = 0;
        // The bound includes s.size() because a trailing colon puts start exactly there; substr()
        // then gives an empty tag, which add() ignores, and the loop ends.
        while (start <= s.size()) {
            std::size_t colon = s.find(':', start);
            add(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // LANG counts only when LANGUAGE gave no usable tag, so a LANGUAGE of just "C" still falls
    // through to it.
    if (out.empty())
        if (const char* lang = std::getenv("LANG")) add(lang);
    if (out.empty()) out.push_back("en");
    return out;
}

}  // namespace

namespace {

// Whether the app is active, as the life-cycle notifications tell it: active from "did become
// active" until it resigns or goes to the background. Active until the first of them, as an
// app that has just been started in the foreground.
std::function<bool()> lifecycleActiveState() {
    struct Follower {
        // Atomic, so the flag can be read on a thread other than the one delivering the
        // notifications. It is declared before the tokens and therefore destroyed after them.
        std::atomic<bool> active{true};
        platform::ObserverToken becameActive, resigned, wentToBackground;
    };
    auto follower = std::make_shared<Follower>();
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observers capture a plain pointer because the follower owns their tokens. A shared
    // pointer in the callbacks would make the follower keep itself alive through its own
    // registrations.
    Follower* f = follower.get();
    follower->becameActive = center.addObserver(kDidBecomeActiveNotification, [f](const platform::Notification&) { f->active = true; });
    follower->resigned = center.addObserver(kWillResignActiveNotification, [f](const platform::Notification&) { f->active = false; });
    follower->wentToBackground =
        center.addObserver(kDidEnterBackgroundNotification, [f](const platform::Notification&) { f->active = false; });
    // The returned function is the follower's only lasting owner: the observers live as long as
    // some copy of this function does.
    return [follower] { return follower->active.load(); };
}

}  // namespace

// The database is reached only inside the callbacks, when they are called, not while the
// environment is being built. Fields not set here stay empty and take the meaning that the struct
// gives an empty value.
ApplicationEnvironment ApplicationEnvironment::standard() {
    ApplicationEnvironment env;
    env.defaults = platform::UserDefaults::standard();
    env.dataFolder = platform::files::dataFolder();
    // The folder is captured by value because env is a local that is returned; changing dataFolder
    // in the result later does not change which file system is measured.
    env.freeDiskSpace = [folder = env.dataFolder]() -> std::optional<std::uint64_t> {
        struct statvfs st {};
        if (::statvfs(folder.c_str(), &st) != 0) {
            TN_LOG("app", kLogError, "[E] getFreeDiskspace: error = %s", std::strerror(errno));
            return std::nullopt;
        }
        // f_bavail counts the blocks open to unprivileged processes, in units of f_frsize. The
        // cast comes before the multiplication to keep it in 64 bits: 2,000,000 blocks of 4096
        // bytes are 8,192,000,000 bytes, more than 32 bits hold.
        return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    };
    env.serverCount = []() -> std::optional<std::size_t> {
        auto ctx = MediaDB::sharedDB().mainThreadContext();
        // Stays empty when the fetch fails, which lets onboardingCompletedIfKnown() tell an
        // unreadable store from a library with zero servers. The block may write to this local
        // because performAndWait returns only after it has run.
        std::optional<std::size_t> n;
        ctx->performAndWait([&] {
            if (auto all = MediaProvider::fetchAllMediaProviders(*ctx)) n = all->size();
        });
        return n;
    };
    env.applicationIsActive = lifecycleActiveState();
    env.mainContext = [] { return MediaDB::sharedDB().mainThreadContext(); };
    env.saveMainContext = [](std::function<void(bool)> done) {
        MediaDB::sharedDB().saveMainMOCWithCompletionHandler(
            [done = std::move(done)](bool success, const platform::Error&) { if (done) done(success); });
    };
    env.preferredLanguages = languagesFromEnvironment();
    env.castServiceBrowser = platform::cast::makeAvahiServiceBrowser;
    return env;
}

platform::Dictionary ApplicationState::registeredDefaults() {
    // The cache-size keys are deliberately not among these: limitFromKey() supplies their built-in
    // values, and migrateCacheSizes() looks for a stored value to tell whether it has run.
    return platform::Dictionary{
        {"automaticDayNightThemeSwitch", true}, {"kBrightnessRequiredForDayTheme", 0.5},
        {"kCellularBitRateLimit", 1},           {"kChromeCastEnabled", true},
        {"kConnectToLastUsedPlayer", true},     {"kJukeboxEnabled", true},
        {"kPlayerCrossFadeDuration", 5},        {"kPlayerCrossFadeEnabled", false},
        {"kPlayerPlaybackRate", 1},             {"kPlayerPlaybackRateLastUsed", 1},
        {"kWifiBitRateLimit", 0},               {"scrobbleEnabled", true},
        {"scrobbleNowPlaying", true},
    };
}

ApplicationState::ApplicationState(ApplicationEnvironment environment) : env_(std::move(environment)) {
    // defaults() dereferences this pointer without a check, so it must be set before any other
    // member runs.
    if (!env_.defaults) env_.defaults = platform::UserDefaults::standard();
}

ApplicationState::~ApplicationState() = default;

namespace {
// Guards the slot below. It is not recursive and is held throughout create(), so nothing that
// create() runs synchronously may call sharedInstance().
std::mutex sharedStateMutex;
std::shared_ptr<ApplicationState>& sharedStateSlot() {
    static std::shared_ptr<ApplicationState> slot;
    return slot;
}
}  // namespace

std::shared_ptr<ApplicationState> ApplicationState::sharedInstance() {
    std::lock_guard lock(sharedStateMutex);
    auto& instance = sharedStateSlot();
    if (!instance) {
        instance = create(ApplicationEnvironment::standard());
        // Changed tweaks reach the services through the application state.
        UITweaks::setHooks(instance);
        // Lists of track containers are made from the selected server's tracks.
        std::weak_ptr<ApplicationState> weak = instance;
        // The factory keeps this function beyond the call, so it holds the state weakly; a strong
        // reference would stop resetSharedForTesting() from releasing it. Once the state is gone,
        // the provider yields no tracks.
        PlaylistFactory::setTracksRootProvider([weak]() -> AudioEntity::Ptr {
            auto self = weak.lock();
            return self ? self->tracksRoot() : nullptr;
        });
    }
    return instance;
}

bool ApplicationState::resetSharedForTesting() {
    // Watches the state without owning it, so that the result can show whether some other owner is
    // left after the run loop has drained.
    std::weak_ptr<ApplicationState> gone;
    {
        std::shared_ptr<ApplicationState> old;
        {
            std::lock_guard lock(sharedStateMutex);
            // Only the swap happens under the lock. The old state is released at the end of the
            // enclosing block, after the mutex is free, so its destructor cannot block on it.
            old.swap(sharedStateSlot());
        }
        if (!old) return true;
        gone = old;
        // Hooks that someone else has installed in the meantime are left in place.
        if (UITweaks::hooks() == old) UITweaks::setHooks(nullptr);
        PlaylistFactory::setTracksRootProvider(nullptr);
    }
    // Work the state posted or dispatched ends before the next case starts.
    platform::RunLoop::main().runUntilIdle();
    return gone.expired();
}

// The order matters: defaults are registered before the state and its services can read them, and
// the real controllers are installed before the null ones. The constructor is private, which is
// why the object is made with new here and not through make_shared.
std::shared_ptr<ApplicationState> ApplicationState::create(ApplicationEnvironment environment) {
    if (!environment.defaults) environment.defaults = platform::UserDefaults::standard();
    environment.defaults->registerDefaults(registeredDefaults());
    auto state = std::shared_ptr<ApplicationState>(new ApplicationState(std::move(environment)));
    state->installServerScan();
    state->installWriteBackControllers();
    state->installNetworkControllers();
    installEqualizerManager(state->services_, state->env_.defaults);
    installThemeControllers(*state);
    state->installRadioDefaults();
    state->installCacheCheckDefaults();
    state->installOutputRoutes();
    installStoreControllers(state->services_, state->env_.defaults);
    // Controllers of subsystems that are not built yet stand in as null versions.
    installNullControllers(state->services_);
    state->installPlaybackDefaults();
    state->installCachingDefaults();
    state->installBackgroundDownloadDefaults();
    // The image views need their cache before any screen shows.
    state->imageCache();
    TNPlaybackIndicatorView::setPlaybackSource(state);
    // The state owns the token of the observer that captures this pointer, so a strong reference
    // would form a cycle and the state would never be destroyed.
    std::weak_ptr<ApplicationState> weak = state;
    state->harvestNotificationToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        kMediaHarvesterNotification, [weak](const platform::Notification& n) {
            // Posted from the harvest's threads; the progress belongs to the main thread.
            auto notification = MediaHarvesterNotification::newWithNotification(&n);
            // The notification is copied into the posted work because the original may be gone by
            // then. The state is locked only when the work runs; if it has been destroyed, the
            // notification is dropped.
            platform::RunLoop::main().post([weak, notification] {
                if (auto self = weak.lock()) self->handleMediaHarvesterNotification(notification);
            });
        });
    // The screen-sleep controller follows on the main loop's next turn.
    platform::RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->screenSleepController();
    });
    TN_LOG("init", kLogTrace, "created <ApplicationState %p>", static_cast<const void*>(state.get()));
    const auto& langs = state->env_.preferredLanguages;
    TN_LOG("app", kLogInfo, "App Language: %s", langs.empty() ? "(null)" : langs.front().c_str());
    state->migrateCacheSizes();
    return state;
}

// Converts the four old byte values to kilobytes, for example 250,000,000 to 250,000. The new
// audio maximum key doubles as the marker that this has been done, so it must not be stored before
// this runs. All four keys are written even when an old value is 0, which later reads as the
// built-in limit. The old keys are left as they are.
void ApplicationState::migrateCacheSizes() {
    if (!defaults().storedObject(kFileCacheMaxSizeKB).isNone()) return;
    TN_LOG("app", kLogDebug, "Migrating cache sizes:");
    struct Pair {
        const char* oldKey;
        const char* newKey;
    } pairs[] = {{"fileCacheMaxSize", kFileCacheMaxSizeKB},
                 {"fileCacheMinFreeSpace", kFileCacheMinFreeSpaceKB},
                 {"imageCacheMaxSize", kImageCacheMaxSizeKB},
                 {"imageCacheMinFreeSpace", kImageCacheMinFreeSpaceKB}};
    std::int64_t values[4];
    for (int k = 0; k < 4; ++k) {
        const std::int64_t old = defaults().integerForKey(pairs[k].oldKey);
        values[k] = old / 1000;  // truncates toward zero
        defaults().set(pairs[k].newKey, platform::Value(values[k]));
    }
    defaults().synchronize();
    for (int k = 0; k < 4; ++k) {
        TN_LOG("app", kLogDebug, "%s: %lldb -> %lldKB", pairs[k].oldKey,
               static_cast<long long>(defaults().integerForKey(pairs[k].oldKey)), static_cast<long long>(values[k]));
    }
}

// ---- harvest progress

void ApplicationState::alignHarvestInProgress() {
    // Takes the flag from the selected server's own indexing value, not from the notification
    // type; without a selected server it is false.
    const bool indexing = selectedMediaProvider_ && selectedMediaProvider_->indexingValue();
    mediaHarvestInProgress_.setIfChanged(indexing);
}

// Adds up counts per notification type: two notifications of one type with counts 3 and 4 leave 7.
// A total also starts when the first notification seen is not a begin. The totals survive the
// finish and are cleared by the next begin, so they can still be read after a harvest.
void ApplicationState::handleMediaHarvesterNotification(const MediaHarvesterNotification& notification) {
    const std::uint64_t type = notification.notificationType();
    if (type == MediaHarvesterNotificationTypeBegin || !harvestProgress_) {
        harvestProgress_.emplace();
        alignHarvestInProgress();
    }
    (*harvestProgress_)[type] += notification.count();
    lastHarvestNotification_ = notification;
    if (type == MediaHarvesterNotificationTypeFinished) {
        onMediaHarvesterFinished();
        alignHarvestInProgress();
        checkAgainAfterFullHarvestMaybe();
    }
}

// ---- onboarding

bool ApplicationState::onboardingCompleted() { return onboardingCompletedIfKnown().value_or(false); }

// A known true is returned without asking the store again, but a false is looked up on each call,
// so a server added later is noticed. A failed read gives nothing and leaves the flag as it was;
// onboardingCompleted() reports that as false.
std::optional<bool> ApplicationState::onboardingCompletedIfKnown() {
    if (onboardingCompleted_ || !env_.serverCount) return onboardingCompleted_;
    const auto count = env_.serverCount();
    if (!count) {
        TN_LOG("app", kLogError, "[E] the server records could not be read");
        return std::nullopt;
    }
    onboardingCompleted_ = *count > 0;
    return onboardingCompleted_;
}

// Acts only on a change. If onboardingCompletedIfKnown() has already found a server record,
// setting true returns here, and the cache limits are not recalculated.
void ApplicationState::setOnboardingCompleted(bool completed) {
    if (completed == onboardingCompleted_) return;
    onboardingCompleted_ = completed;
    didChangeValueForKey("onboardingCompleted");
    setCacheSizeFromFreeDiscspace();
    if (services_.cachingCoordinator) {
        // Without a callback the app counts as active, so the coordinator is taken out of
        // background mode.
        const bool active = env_.applicationIsActive ? env_.applicationIsActive() : true;
        services_.cachingCoordinator->setBackgroundMode(!active);
    }
}

// ---- cache budgets

void ApplicationState::setCacheSizeFromFreeDiscspace() {
    // A missing callback and a failed reading both become 0, which is below every step, so the
    // present limits stay untouched.
    const std::uint64_t free = env_.freeDiskSpace ? env_.freeDiskSpace().value_or(0) : 0;
    struct Step {
        std::uint64_t atLeast, budget;
    } static constexpr ladder[] = {
        {150'000'000'000, 60'000'000'000}, {100'000'000'000, 40'000'000'000}, {50'000'000'000, 20'000'000'000},
        {25'000'000'000, 10'000'000'000},  {10'000'000'000, 5'000'000'000},   {5'000'000'000, 2'000'000'000},
    };
    std::uint64_t budget = 0;
    // The steps run from largest to smallest and the first match wins, so a new step must keep
    // that order. With 120 GB free the budget is 40 GB: 32 GB for audio and 8 GB for images. Below
    // 5 GB nothing matches.
    for (const auto& step : ladder) {
        if (free >= step.atLeast) {
            budget = step.budget;
            break;
        }
    }
    if (budget == 0) return;
    setFileCacheMaxSize(static_cast<std::uint64_t>(static_cast<double>(budget) * 0.8));
    setImageCacheMaxSize(static_cast<std::uint64_t>(static_cast<double>(budget) * 0.2));
    TN_LOG("app", kLogInfo, "Initializing cache size relative to free space (%lld GB)\n  Audio cache = %lld\n  Image cache = %lld",
           static_cast<long long>(free / 1'000'000'000), static_cast<long long>(fileCacheMaxSize()),
           static_cast<long long>(imageCacheMaxSize()));
}

// Turns a stored kilobyte count into bytes, so 250,000 gives 250,000,000. Zero stands for "not
// set", which is also what migration writes for a missing old value.
std::uint64_t ApplicationState::limitFromKey(const char* key, std::uint64_t builtIn) const {
    const std::int64_t kb = defaults().integerForKey(key);
    if (kb == 0) return builtIn;
    // A negative kilobyte count (a negative old byte value migrated) is no usable limit.
    return kb < 0 ? builtIn : static_cast<std::uint64_t>(kb) * 1000;
}

void ApplicationState::storeLimit(const char* key, std::uint64_t bytes) {
    // The division drops the remainder: 1,234,567 bytes are stored as 1234 and read back as
    // 1,234,000. Anything below 1000 bytes is stored as 0 and so reads back as the built-in limit.
    writeAndSync(key, platform::Value(static_cast<std::int64_t>(bytes / 1000)));
}

void ApplicationState::writeAndSync(std::string_view key, const platform::Value& value) {
    defaults().set(key, value);
    defaults().synchronize();
}

// Once the cache exists its own limit is the answer, exact to the byte; the stored kilobytes count
// only before that. Asking does not create the cache. The three getters below follow the same
// rule.
std::uint64_t ApplicationState::fileCacheMaxSize() const {
    return fileCache_ ? fileCache_->maxSize() : limitFromKey(kFileCacheMaxSizeKB, kFileCacheMaxSizeBuiltIn);
}
std::uint64_t ApplicationState::fileCacheMinFreeSpace() const {
    return fileCache_ ? fileCache_->minFreeDiskSpace()
                      : limitFromKey(kFileCacheMinFreeSpaceKB, kFileCacheMinFreeSpaceBuiltIn);
}
std::uint64_t ApplicationState::imageCacheMaxSize() const {
    return imageCache_ ? imageCache_->maxSize() : limitFromKey(kImageCacheMaxSizeKB, kImageCacheMaxSizeBuiltIn);
}
std::uint64_t ApplicationState::imageCacheMinFreeSpace() const {
    return imageCache_ ? imageCache_->minFreeDiskSpace()
                       : limitFromKey(kImageCacheMinFreeSpaceKB, kImageCacheMinFreeSpaceBuiltIn);
}

// The new limit is set before the sweep so that the sweep works with it. The key is written
// whether or not the cache exists, because fileCache() takes its first limit from there. The other
// three setters work alike.
void ApplicationState::setFileCacheMaxSize(std::uint64_t bytes) {
    if (fileCache_) {
        fileCache_->setMaxSize(bytes);
        fileCache_->sweepCache();
    }
    storeLimit(kFileCacheMaxSizeKB, bytes);
}
void ApplicationState::setFileCacheMinFreeSpace(std::uint64_t bytes) {
    if (fileCache_) {
        fileCache_->setMinFreeDiskSpace(bytes);
        fileCache_->sweepCache();
    }
    storeLimit(kFileCacheMinFreeSpaceKB, bytes);
}
void ApplicationState::setImageCacheMaxSize(std::uint64_t bytes) {
    if (imageCache_) {
        imageCache_->setMaxSize(bytes);
        imageCache_->sweepCache();
    }
    storeLimit(kImageCacheMaxSizeKB, bytes);
}
void ApplicationState::setImageCacheMinFreeSpace(std::uint64_t bytes) {
    if (imageCache_) {
        imageCache_->setMinFreeDiskSpace(bytes);
        imageCache_->sweepCache();
    }
    storeLimit(kImageCacheMinFreeSpaceKB, bytes);
}

std::shared_ptr<const UrlToKeyMapperProtocol> ApplicationState::newCacheKeyGenerator() {
    return SubsonicUrlToKeyMapper::newSubsonicUrlToKeyMapper();
}

namespace {
void ensureFolder(const std::filesystem::path& folder) {
    // The error code keeps both file system calls from throwing; a folder that cannot be made is
    // not reported here.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) std::filesystem::create_directories(folder, ec);
}
}  // namespace

// Makes the cache on first use and returns the same one afterwards. Code that must not create it
// tests hasFileCache() or the member instead.
std::shared_ptr<FileCache> ApplicationState::fileCache() {
    if (!fileCache_) {
        // Read before the cache is assigned: afterwards the getter would return the new object's
        // own value instead of the stored setting.
        const std::uint64_t minFree = fileCacheMinFreeSpace();
        ensureFolder(env_.dataFolder);
        fileCache_ = FileCache::create((env_.dataFolder / "media").string(), fileCacheMaxSize(), newCacheKeyGenerator());
        fileCache_->setMinSize(kFileCacheMinSize);
        fileCache_->setMinFreeDiskSpace(minFree);
        if (services_.audioEntityRepository) fileCache_->setDelegate(services_.audioEntityRepository);
        TN_LOG("init", kLogTrace, "created <FileCache %p>", static_cast<const void*>(fileCache_.get()));
    }
    return fileCache_;
}

std::shared_ptr<FileCache> ApplicationState::imageCache() {
    if (!imageCache_) {
        ensureFolder(env_.dataFolder);
        imageCache_ = FileCache::create((env_.dataFolder / "imagecache").string(), imageCacheMaxSize(),
                                        newCacheKeyGenerator());
        TN_LOG("init", kLogTrace, "created <FileCache %p>", static_cast<const void*>(imageCache_.get()));
        // Runs after imageCache_ is assigned, so a call to imageCache() from within it finds the
        // cache and does not start making another.
        installCoverArtLoading();
    }
    return imageCache_;
}

// Unlike the limit getters, asking for the used space creates the cache when there is none yet.
std::uint64_t ApplicationState::fileCacheUsedSpace() { return fileCache()->currentSize(); }
std::uint64_t ApplicationState::imageCacheUsedSpace() { return imageCache()->currentSize(); }

void ApplicationState::checkFreeDiscSpaceLimit() {
    // Nothing is checked before a server is set up or while no audio cache exists, and the check
    // does not create one. onboardingCompleted() may query the store, so it can cost a database
    // fetch.
    if (!onboardingCompleted() || !fileCache_) return;
    if (fileCache_->checkFreeDiscSpaceLimit()) return;
    if (services_.toasts)
        services_.toasts->showErrorToast("Low Disc Space", "Free up space for better performance", 5.0);
}

}  // namespace tonaric
