/*
 * Expands the rows of TONARIC_TWEAKS into getters, setters, registered defaults and lookup by
 * name, so a new row needs no other code here unless it names a new hook. A set runs through
 * encode, write() and then the row's hook member, which takes the current TweakHooks target and
 * usually reads the value back from the defaults. The shared store is built once, under a lock,
 * and firstUse() brings it into a usable state before other threads may see it.
 */
#include "Application/UITweaks.h"

#include <atomic>
#include <mutex>

namespace tonaric {

namespace {

// Guards hooksSlot(). It is held just while the pointer is read or replaced, not while a hook
// runs, so a hook may itself call hooks() or setHooks().
std::mutex hooksMutex;
std::shared_ptr<TweakHooks>& hooksSlot() {
    static std::shared_ptr<TweakHooks> slot;
    return slot;
}

// The defaults hold signed integers, so an unsigned tweak is cast on the way in (encodeU) and back
// here; the two casts cancel out even for values above the signed maximum.
std::uint64_t readU(const platform::UserDefaults& d, std::string_view name) {
    return static_cast<std::uint64_t>(d.integerForKey(UITweaks::keyFor(name)));
}
std::int64_t readS(const platform::UserDefaults& d, std::string_view name) {
    return d.integerForKey(UITweaks::keyFor(name));
}
bool readB(const platform::UserDefaults& d, std::string_view name) {
    return d.integerForKey(UITweaks::keyFor(name)) != 0;
}
double readD(const platform::UserDefaults& d, std::string_view name) {
    return d.doubleForKey(UITweaks::keyFor(name));
}

platform::Value encodeU(std::uint64_t v) { return platform::Value(static_cast<std::int64_t>(v)); }
platform::Value encodeS(std::int64_t v) { return platform::Value(v); }
platform::Value encodeB(bool v) { return platform::Value(std::int64_t{v ? 1 : 0}); }
platform::Value encodeD(double v) { return platform::Value(v); }

}  // namespace

UITweaks::UITweaks(std::shared_ptr<platform::UserDefaults> defaults) : defaults_(std::move(defaults)) {}

namespace {
// The mutex is recursive because firstUse() can reach a hook that calls sharedTweaks() again on
// the same thread; a plain mutex would deadlock there. `ready` turns true after the set-up, so the
// path without the lock cannot hand out a half-prepared store.
struct SharedTweaks {
    std::recursive_mutex setupMutex;
    std::shared_ptr<UITweaks> instance;
    std::atomic<bool> ready{false};
};
SharedTweaks& sharedTweaksSlot() {
    static SharedTweaks shared;
    return shared;
}
}  // namespace

std::shared_ptr<UITweaks> UITweaks::sharedTweaks() {
    auto& shared = sharedTweaksSlot();
    // Pairs with the release store below: a thread that reads true here also sees `instance` and
    // what firstUse() wrote.
    if (shared.ready.load(std::memory_order_acquire)) return shared.instance;
    std::lock_guard lock(shared.setupMutex);
    // Set while its own set-up runs: a hook that asks again on this thread gets it at once;
    // other threads wait on the lock until the set-up is done.
    if (shared.instance) return shared.instance;
    // Assigned before firstUse() runs, so that a nested call finds it. The constructor is private,
    // which rules out make_shared.
    shared.instance = std::shared_ptr<UITweaks>(new UITweaks(platform::UserDefaults::standard()));
    shared.instance->firstUse();
    shared.ready.store(true, std::memory_order_release);
    return shared.instance;
}

// `old` is declared outside the locked block, so if it holds the last reference the store is
// destroyed after the mutex is released. `ready` is cleared before the instance goes, which sends
// later callers to the locked path.
void UITweaks::resetSharedForTesting() {
    std::shared_ptr<UITweaks> old;
    {
        auto& shared = sharedTweaksSlot();
        std::lock_guard lock(shared.setupMutex);
        shared.ready.store(false, std::memory_order_release);
        old.swap(shared.instance);
    }
    setHooks(nullptr);
}

std::shared_ptr<UITweaks> UITweaks::makeWithDefaults(std::shared_ptr<platform::UserDefaults> defaults) {
    auto tweaks = std::shared_ptr<UITweaks>(new UITweaks(std::move(defaults)));
    tweaks->firstUse();
    return tweaks;
}

// The order matters for the sleep mode: it reads 9999 for an unset key only once the defaults are
// registered, and that triggers the first write of 0. The track limit has no registered default,
// so a fresh store reads 0 and gets 999999.
void UITweaks::firstUse() {
    if (playlistTrackLimit() <= 0) setPlaylistTrackLimit(999999);
    setDeveloperInfoMode(false);
    defaults_->registerDefaults(registeredDefaults());
    // Pushes the limit even when a stored one was kept and no setter ran; otherwise the service
    // would not hear of it at start.
    onPlaylistTrackLimitChanged();
    // 9999 is the registered value: nothing was ever stored.
    if (screenSleepMode() == 9999) setScreenSleepMode(0);
}

void UITweaks::setHooks(std::shared_ptr<TweakHooks> hooks) {
    std::lock_guard lock(hooksMutex);
    hooksSlot() = std::move(hooks);
}

// Returns a copy of the pointer, which keeps the target alive through the caller's call even if
// setHooks() replaces it meanwhile.
std::shared_ptr<TweakHooks> UITweaks::hooks() {
    std::lock_guard lock(hooksMutex);
    return hooksSlot();
}

platform::Dictionary UITweaks::registeredDefaults() {
    platform::Dictionary d;
#define TONARIC_TWEAK_REG_REG(name, v) d.set(keyFor(#name), platform::Value(v));
#define TONARIC_TWEAK_REG_NOREG(name)
#define REG(v) REG, v
// The extra step lets REG(600) expand to `REG, 600` before the arguments are split. PICK then sees
// `which` = REG and calls TONARIC_TWEAK_REG_REG(name, 600), which sets "k_" plus the name to 600.
// For NOREG nothing follows, and __VA_OPT__ drops the comma, so the empty macro gets its single
// argument.
#define TONARIC_TWEAK_REG_DISPATCH(name, ...) TONARIC_TWEAK_REG_PICK(name, __VA_ARGS__)
#define TONARIC_TWEAK_REG_PICK(name, which, ...) TONARIC_TWEAK_REG_##which(name __VA_OPT__(, ) __VA_ARGS__)
#define TONARIC_TWEAK_REGISTER(name, Name, kind, reg, hook) TONARIC_TWEAK_REG_DISPATCH(name, reg)
    TONARIC_TWEAKS(TONARIC_TWEAK_REGISTER)
#undef TONARIC_TWEAK_REGISTER
#undef REG
    return d;
}

// Stores before notifying: getters read the defaults each time, so an observer that asks for the
// tweak already gets the new value.
void UITweaks::write(std::string_view name, platform::Value value) {
    defaults_->set(keyFor(name), std::move(value));
    defaults_->synchronize();
    didChangeValueForKey(name);
}

// For the netRadioBuffer row (kind U) this makes netRadioBuffer(), which calls readU, and
// setNetRadioBuffer(), which writes encodeU(value) and then calls onNetRadioBufferChanged(). A row
// with `none` calls the empty member of that name.
#define TONARIC_TWEAK_DEFINE(name, Name, kind, reg, hook)                                                \
    TONARIC_TWEAK_TYPE_##kind UITweaks::name() const { return read##kind(*defaults_, #name); }          \
    void UITweaks::set##Name(TONARIC_TWEAK_TYPE_##kind value) {                                         \
        write(#name, encode##kind(value));                                                               \
        hook();                                                                                          \
    }
TONARIC_TWEAKS(TONARIC_TWEAK_DEFINE)
#undef TONARIC_TWEAK_DEFINE

std::any UITweaks::valueForKey(std::string_view key) const {
// Matches the bare tweak name, without "k_". The std::any holds the getter's exact type, so a U
// tweak must be cast to std::uint64_t. Other names, such as developerInfoMode, go on to
// Observable.
#define TONARIC_TWEAK_VALUE(name, Name, kind, reg, hook) \
    if (key == #name) return std::any(name());
    TONARIC_TWEAKS(TONARIC_TWEAK_VALUE)
#undef TONARIC_TWEAK_VALUE
    return Observable::valueForKey(key);
}

// ---- hooks

void UITweaks::onOfflineMessageModeChanged() {
    if (auto h = hooks()) h->onOfflineMessageModeChanged();
}
void UITweaks::onPlaylistTrackLimitChanged() {
    if (auto h = hooks()) h->setPlaylistTrackLimit(playlistTrackLimit());
}
void UITweaks::onCachedAudioUpgradeModeChanged() {
    if (auto h = hooks()) h->setCacheUpgradeStrategy(cachedAudioUpgradeStrategy());
}
// Mode 1 alone allows cellular downloads; an unset tweak reads 0 and so forbids them.
void UITweaks::onBackgroundDownloadModeChanged() {
    if (auto h = hooks()) h->setAllowDownloadsOverCellular(backgroundDownloadMode() == 1);
}
void UITweaks::onOggPrescanEnabledChanged() {
    if (auto h = hooks()) h->setOggPrescanEnabled(oggPrescanEnabled());
}
void UITweaks::onAutoBookmarkingChanged() {
    if (auto h = hooks()) h->setAutoBookmarking(autoBookmarking());
}
void UITweaks::onAutoBookmarkingMinimumDurationChanged() {
    if (auto h = hooks()) h->setAutoBookmarkDurationMinimum(autoBookmarkDurationMinimum());
}
void UITweaks::onReplayGainSettingsChanged() {
    if (auto h = hooks()) h->onReplayGainSettingsChanged();
}
void UITweaks::onCrossfadeSettingsChanged() {
    if (auto h = hooks()) h->onCrossfadeSettingsChanged();
}
void UITweaks::onPreferredSampleRateChanged() {
    if (auto h = hooks()) h->onIosAudioPlayerSettingsChanged();
}
void UITweaks::onNetRadioBufferChanged() {
    if (auto h = hooks()) h->onNetRadioBufferChanged();
}
void UITweaks::onScreenSleepModeChanged() {
    if (auto h = hooks()) h->setScreenSleepMode(screenSleepMode());
}
void UITweaks::incQuickActionChangeCount() {
    if (auto h = hooks()) h->incQuickActionChangeCount();
}
void UITweaks::updateNowPlayingCommands() {
    if (auto h = hooks()) h->updateNowPlayingCommands();
}
void UITweaks::updateIncludeDeviceNameInSubsonicClientName() {
    if (auto h = hooks()) h->updateMediaClientName();
}

}  // namespace tonaric
