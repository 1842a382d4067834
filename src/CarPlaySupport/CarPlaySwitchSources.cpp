// The selection and switch sources of the factory: one-row message sources whose action is
// queued on the main loop, so the change happens just after the car was handed the message.
#include "Application/UITweaks.h"
#include "CarPlaySupport/CarPlayActionItems.h"
#include "CarPlaySupport/CarPlayAppServices.h"
#include "CarPlaySupport/CarPlayContentSourceFactory.h"
#include "CarPlaySupport/CarPlayController.h"
#include "CarPlaySupport/MessageActionContentSource.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

using namespace carplay_action;
using Factory = CarPlayContentSourceFactory;

namespace {

// The returned function may be called more than once, because each call posts a copy of the change
// and keeps its own. The change runs in a later turn of the main loop, never inside the call, so
// it must not depend on anything that lives only as long as its caller.
std::function<void()> queued(std::function<void()> change) {
    return [change = std::move(change)] { platform::RunLoop::main().post(change); };
}

// Callers pass either a fixed message with a null block, or an empty message with a block that
// makes the text. The toggles ask for oncePerOpening because a second run would undo the first;
// the selections set the same state again if they are repeated.
CarPlayContentSource::Ptr messageSource(const std::string& message, MessageActionContentSource::MessageBlock messageBlock,
                                        const std::string& title, std::function<void()> change, bool oncePerOpening = false) {
    auto source = std::make_shared<MessageActionContentSource>(message, std::move(messageBlock), title, queued(std::move(change)));
    source->setRunsOncePerOpening(oncePerOpening);
    source->setCarPlayController(Factory::carPlayController());
    return source;
}

// The row refreshes after the change; the car's row may be gone by then.
std::function<void()> thenRefresh(const TNContentItem::Ptr& item, std::function<void()> change) {
    // The change runs whether or not the row still exists; only the refresh depends on it. The
    // refresh comes second so that the row reads the new state.
    std::weak_ptr<TNContentItem> weak = item;
    return [weak, change = std::move(change)] {
        change();
        if (auto row = weak.lock()) row->refreshDisplayData();
    };
}

}  // namespace

CarPlayContentSource::Ptr Factory::selectServerContentSourceForItem(const TNContentItem::Ptr& item) {
    auto list = carPlayServerList();
    // The row's action carries the server's index as an offset: kFirstServer + 2 gives n = 2. The
    // subtraction is unsigned, so an action below kFirstServer wraps to a very large number and is
    // turned away by the count test.
    const std::uint64_t n = item->action() - kFirstServer;
    if (!list || n >= list->count()) return nullptr;
    const std::string name = list->displayNameForMediaProviderIndex(n);
    std::weak_ptr<MediaProviderListViewModel> weak = list;
    return messageSource("Selected Server '" + name + "'", nullptr, "Selected Server", [weak, n] {
        auto servers = weak.lock();
        // The list is looked up again when the queued change runs, so the index is tested a second
        // time in case the list got shorter. A server that is already active is left alone.
        if (servers && n < servers->count() && !servers->isActivateMediaProvider(n)) servers->activateMediaProviderIndex(n);
    });
}

CarPlayContentSource::Ptr Factory::deselectMediaFolderContentSource() {
    // A null focus folder takes the folder restriction away. The filter is looked up when the
    // change runs, not when the source is built.
    return messageSource("Showing All Media", nullptr, "Media Filter", [] {
        if (auto filter = carPlayMediaFilter()) filter->setFocusMediaFolder(nullptr);
    });
}

CarPlayContentSource::Ptr Factory::activateMediaFolderContentSourceForItem(const TNContentItem::Ptr& item) {
    auto folders = carPlayMediaFolders();
    const std::uint64_t n = item->action() - kFirstMediaFolder;
    if (n >= folders.size()) return nullptr;
    // The change holds the folder itself, not its index, so it focuses the folder named in the
    // message even if the folder list changes before it runs.
    AudioEntity::Ptr folder = folders[n];
    return messageSource("Showing '" + folder->nameValue() + "'", nullptr, "Media Filter", [folder] {
        if (auto filter = carPlayMediaFilter()) filter->setFocusMediaFolder(folder);
    });
}

CarPlayContentSource::Ptr Factory::deactivateEqualizerContentSource(const TNContentItem::Ptr&) {
    return messageSource("Equalizer deactivated", nullptr, "Equalizer", [] {
        // Only the enabled flag is cleared; the selected preset is not touched here.
        if (auto manager = carPlayEqualizerManager()) manager->setEqualizerEnabled(false);
    });
}

CarPlayContentSource::Ptr Factory::activateEqualizerContentSourceForItem(const TNContentItem::Ptr& item) {
    auto presets = carPlayPresets();
    const std::uint64_t n = item->action() - kFirstPreset;
    if (n >= presets.size()) return nullptr;
    Equalizer::Ptr preset = presets[n];
    return messageSource("Equalizer '" + preset->name() + "' activated", nullptr, "Equalizer", [preset] {
        auto manager = carPlayEqualizerManager();
        if (!manager) return;
        // The preset is selected before the equalizer is enabled, so it does not come on with the
        // preset selected before.
        manager->setSelectedEqualizer(preset);
        manager->setEqualizerEnabled(true);
    });
}

CarPlayContentSource::Ptr Factory::toggleOfflineModeContentSourceForItem(const TNContentItem::Ptr& item) {
    // The text is made by a block because it depends on the state at that moment. It must be read
    // before the queued change runs: with offline mode off it says "activated", and the change
    // then switches the mode on.
    return messageSource(
        "", [] { return std::string("Offline mode ") + (carPlayApplicationState()->forcedOfflineMode() ? "deactivated" : "activated"); },
        "Offline mode", thenRefresh(item, [] {
            auto state = carPlayApplicationState();
            state->setForcedOfflineMode(!state->forcedOfflineMode());
        }),
        true);
}

CarPlayContentSource::Ptr Factory::toggleCrossfadeContentSourceForItem(const TNContentItem::Ptr& item) {
    return messageSource(
        "", [] { return std::string("Crossfade ") + (carPlayApplicationState()->playerCrossFadeEnabled() ? "deactivated" : "activated"); },
        "Crossfade", thenRefresh(item, [] {
            auto state = carPlayApplicationState();
            // Without a player the setting is what the next player takes.
            if (state->audioPlayer())
                state->togglePlayerCrossfade();
            else
                state->setPlayerCrossFadeEnabled(!state->playerCrossFadeEnabled());
        }),
        true);
}

CarPlayContentSource::Ptr Factory::toggleReplayGainContentSourceForItem(const TNContentItem::Ptr& item) {
    return messageSource(
        "", [] { return std::string("Replay Gain ") + (carPlayApplicationState()->tweaks()->replayGainEnabled() ? "deactivated" : "activated"); },
        "Replay Gain", thenRefresh(item, [] {
            // The flag lives in the tweaks object, which the message block and the change each
            // fetch anew, so neither holds on to it between openings.
            auto tweaks = carPlayApplicationState()->tweaks();
            tweaks->setReplayGainEnabled(!tweaks->replayGainEnabled());
        }),
        true);
}

}  // namespace tonaric
