/*
 * Records calls to the tweak hooks and the toast presenter in public vectors that keep call order
 * and are read directly. Hook calls become text, while toasts become structured records. Toast
 * completions are held back until finishShown is called, so code waiting for a toast to go does
 * not continue by itself.
 */
#pragma once
// Stand-ins for services whose parts are not built yet: they do nothing but remember what
// they were asked, so the app runs without them and tests can see the calls.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Application/ApplicationServices.h"
#include "Application/TweakHooks.h"

namespace tonaric {

// An argument follows the method name after one space, with booleans as 1 or 0:
// setAutoBookmarking(true) is kept as "setAutoBookmarking 1". Code comparing these entries depends
// on the exact spelling, so renaming a hook means changing its string as well.
class RecordingTweakHooks final : public TweakHooks {
public:
    std::vector<std::string> calls;
    void onOfflineMessageModeChanged() override { calls.push_back("onOfflineMessageModeChanged"); }
    void setPlaylistTrackLimit(std::int64_t v) override { calls.push_back("setPlaylistTrackLimit " + std::to_string(v)); }
    void setCacheUpgradeStrategy(std::uint64_t v) override { calls.push_back("setCacheUpgradeStrategy " + std::to_string(v)); }
    void setAllowDownloadsOverCellular(bool v) override { calls.push_back(std::string("setAllowDownloadsOverCellular ") + (v ? "1" : "0")); }
    void setOggPrescanEnabled(bool v) override { calls.push_back(std::string("setOggPrescanEnabled ") + (v ? "1" : "0")); }
    void setAutoBookmarking(bool v) override { calls.push_back(std::string("setAutoBookmarking ") + (v ? "1" : "0")); }
    void setAutoBookmarkDurationMinimum(std::int64_t v) override { calls.push_back("setAutoBookmarkDurationMinimum " + std::to_string(v)); }
    void onReplayGainSettingsChanged() override { calls.push_back("onReplayGainSettingsChanged"); }
    void onCrossfadeSettingsChanged() override { calls.push_back("onCrossfadeSettingsChanged"); }
    void onIosAudioPlayerSettingsChanged() override { calls.push_back("onIosAudioPlayerSettingsChanged"); }
    void onNetRadioBufferChanged() override { calls.push_back("onNetRadioBufferChanged"); }
    void setScreenSleepMode(std::uint64_t v) override { calls.push_back("setScreenSleepMode " + std::to_string(v)); }
    void incQuickActionChangeCount() override { calls.push_back("incQuickActionChangeCount"); }
    void updateNowPlayingCommands() override { calls.push_back("updateNowPlayingCommands"); }
    void updateMediaClientName() override { calls.push_back("updateMediaClientName"); }
};

// Filled by position in the presenter's brace lists: swapping title and subtitle would still
// compile but mix up the texts.
struct ToastRecord {
    std::string title, subtitle;
    double seconds = 0;
    bool error = false;
};

// Toasts "go" when the test says so: `finishShown` runs the completions of those shown so far.
class RecordingToastPresenter final : public ToastPresenter {
public:
    std::vector<ToastRecord> shown;
    std::vector<std::function<void()>> pendingCompletions;
    void showErrorToast(const std::string& title, const std::string& subtitle, double seconds) override {
        shown.push_back({title, subtitle, seconds, true});
    }
    void showErrorToastWithCompletion(const std::string& title, const std::string& subtitle, double seconds,
                                      std::function<void()> gone) override {
        shown.push_back({title, subtitle, seconds, true});
        // An empty completion is left out because calling an empty std::function throws. This list
        // can therefore be shorter than the shown one, and their indexes need not match.
        if (gone) pendingCompletions.push_back(std::move(gone));
    }
    // The text is stored as the subtitle, and the omitted last value leaves error false, which is
    // what tells this record from a mini error message.
    void showMiniMessage(const std::string& text) override { shown.push_back({"", text, 0}); }
    void showMiniErrorMessage(const std::string& text) override { shown.push_back({"", text, 0, true}); }
    void finishShown() {
        // The list is emptied before anything runs, since a completion may show another toast and
        // append to it, which would invalidate the loop. With two pending and the first adding a
        // third, two run now and the third waits for the next call.
        auto completions = std::exchange(pendingCompletions, {});
        for (auto& gone : completions) gone();
    }
};

}  // namespace tonaric
