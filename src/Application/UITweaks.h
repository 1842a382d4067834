#pragma once
// UITweaks: the user's tweaks. Each persistent tweak lives in the user defaults under "k_"
// plus its name and is read there on every get (nothing is cached here). A set writes the
// key, flushes the defaults, tells the observers of the tweak's name (also when the value
// did not change) and then calls the tweak's hook, which pushes the value into the service
// that uses it (through the process-wide TweakHooks).
//
// Values are stored as integers (booleans 0/1), except `defaultTrackGain`, stored as a
// number with its fraction so half-decibel steps survive.
//
// Threads: setters, notifications and hooks run on the caller's thread (the main thread in
// the app); getters may be called from any thread. sharedTweaks() is safe from any thread,
// and a call made from inside its own first-use set-up (a hook that asks for the store)
// gets the store being set up instead of waiting for itself.

#include <cstdint>
#include <memory>
#include <string>

#include "Application/TweakHooks.h"
#include "Application/TweakList.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

class UITweaks : public platform::Observable {
public:
    static std::shared_ptr<UITweaks> sharedTweaks();
    // Test-only: forgets the shared store and the hooks, so that the next sharedTweaks() sets
    // up a store over the standard defaults of that time. Call it while no other thread uses
    // them.
    static void resetSharedForTesting();

    // A store over other defaults, set up as at first use (tests, tools).
    static std::shared_ptr<UITweaks> makeWithDefaults(std::shared_ptr<platform::UserDefaults> defaults);

    // Where the hooks push changes; nothing is pushed while none is set.
    static void setHooks(std::shared_ptr<TweakHooks> hooks);
    static std::shared_ptr<TweakHooks> hooks();

    static std::string keyFor(std::string_view tweak) { return "k_" + std::string(tweak); }
    // The registered defaults of the tweaks (32 keys).
    static platform::Dictionary registeredDefaults();

#define TONARIC_TWEAK_TYPE_U std::uint64_t
#define TONARIC_TWEAK_TYPE_S std::int64_t
#define TONARIC_TWEAK_TYPE_B bool
#define TONARIC_TWEAK_TYPE_D double
#define TONARIC_TWEAK_DECLARE(name, Name, kind, reg, hook) \
    TONARIC_TWEAK_TYPE_##kind name() const;                \
    void set##Name(TONARIC_TWEAK_TYPE_##kind value);
    TONARIC_TWEAKS(TONARIC_TWEAK_DECLARE)
#undef TONARIC_TWEAK_DECLARE

    // Not persisted: NO at every start.
    bool developerInfoMode() const { return developerInfoMode_(); }
    void setDeveloperInfoMode(bool on) { developerInfoMode_.set(on); }

    // ---- hooks (the setters call them; they may be called directly)
    void onOfflineMessageModeChanged();
    void onPlaylistTrackLimitChanged();
    void onCachedAudioUpgradeModeChanged();
    void onBackgroundDownloadModeChanged();
    void onOggPrescanEnabledChanged();
    void onAutoBookmarkingChanged();
    void onAutoBookmarkingMinimumDurationChanged();
    void onReplayGainSettingsChanged();
    void onCrossfadeSettingsChanged();
    void onPreferredSampleRateChanged();
    void onNetRadioBufferChanged();
    void onThumbnailSizeChanged() {}
    void onScreenSleepModeChanged();
    void incQuickActionChangeCount();
    void updateNowPlayingCommands();
    void updateIncludeDeviceNameInSubsonicClientName();

    std::any valueForKey(std::string_view key) const override;
    const std::shared_ptr<platform::UserDefaults>& defaults() const { return defaults_; }

private:
    explicit UITweaks(std::shared_ptr<platform::UserDefaults> defaults);
    void firstUse();
    void none() {}
    void write(std::string_view name, platform::Value value);

    std::shared_ptr<platform::UserDefaults> defaults_;
    platform::Observed<bool> developerInfoMode_{this, "developerInfoMode", false};
};

}  // namespace tonaric
