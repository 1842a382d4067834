#pragma once
// QuickActionsManager: the home-screen quick actions. Each kind is a play link of the app's
// own scheme; four user slots (the tweaks quickAction1..4) hold the kinds offered, filled with
// defaults once per installation. Publishing hands the chosen kinds, slot 4 first and each
// kind once, to the host (the program shows them in its state and runs them with
// `shortcut <n>`).
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Application/ControllerServices.h"
#include "DeepLinks/TNDeepLinkHandler.h"
#include "platform/foundation/Observable.h"
#include "platform/foundation/UserDefaults.h"

namespace tonaric {

class UITweaks;


enum QuickAction : std::uint64_t {
    QuickActionNone = 0,
    QuickActionFavouriteArtist = 1,
    QuickActionFavouriteAlbums = 2,
    QuickActionFavouriteSongs = 3,
    QuickActionFavouriteRadios = 4,
    QuickActionFavouritePlaylist = 5,
    QuickActionRandomArtist = 6,
    QuickActionRandomAlbums = 7,
    QuickActionRandomSongs = 8,
    QuickActionRandomRadios = 9,
    QuickActionRandomPlaylist = 10,
    QuickActionNewestAlbums = 11,
    QuickActionNewestPodcasts = 12,
    QuickActionCachedArtist = 13,
    QuickActionCachedAlbums = 14,
    QuickActionCachedSongs = 15,
    QuickActionCachedPlaylist = 16,
    QuickActionRandomNewestSongs = 17,
};

// The platform's standard shortcut icons used here.
enum class ShortcutIconType : int { Play = 1, Add = 3, Love = 12, TaskCompleted = 23, Shuffle = 26 };

struct ShortcutItem {
    std::string type;  // the kind as decimal text
    std::string title;
    ShortcutIconType icon = ShortcutIconType::Play;
};

class QuickActionsManager : public QuickActionsService, public platform::Observable {
public:
    static constexpr const char* kDidSetDefaultsKey = "QuickActionsManager-didSetDefaults";

    QuickActionsManager(std::shared_ptr<UITweaks> tweaks, std::shared_ptr<platform::UserDefaults> defaults);

    // Writes the default slots (4, 2, 11, 8) once per installation.
    void setupDefaultActionsIfNeeded() override;
    const char* className() const override { return "QuickActionsManager"; }

    static std::string titleKeyForQuickAction(std::uint64_t kind);
    static std::string nameForQuickAction(std::uint64_t kind);
    static std::optional<std::string> imageNameForQuickAction(std::uint64_t kind);
    static ShortcutIconType iconTypeForQuickAction(std::uint64_t kind);
    // Nothing for kind 0 and kinds above 17.
    static std::optional<std::string> deepLinkForQuickAction(std::uint64_t kind);

    // Slot 4, slot 3, slot 2, slot 1.
    std::vector<std::uint64_t> configuredActions() const;
    // The shortcut items of the configured kinds, slot 4 first, each kind once, none for 0.
    std::vector<ShortcutItem> shortcutItems() const;
    // Replaces the host's shortcut items with shortcutItems().
    void publishQuickActions();
    const std::vector<ShortcutItem>& publishedItems() const { return published_; }
    // Where published items go (the program's state); optional.
    void setPublisher(std::function<void(const std::vector<ShortcutItem>&)> publisher) { publisher_ = std::move(publisher); }

    // A shortcut item's type as text; a type that is not a number is kind 0. `done` hears the
    // outcome of the action's link as the deep-link handler tells it (not at all for a kind
    // without a link, or without a handler).
    void performActionForShortcutItem(const std::optional<std::string>& type, TNDeepLinkHandler::LinkDone done = {});
    void performActionForQuickAction(std::uint64_t kind, TNDeepLinkHandler::LinkDone done = {});

    static std::vector<std::uint64_t> presentationOrderForSettings();
    std::vector<std::uint64_t> presentationOrderForUser() const;

    std::uint64_t changeCount() const { return changeCount_(); }
    void setChangeCount(std::uint64_t count) { changeCount_.set(count); }
    void incChangeCount() { changeCount_.set(changeCount_() + 1); }

    std::shared_ptr<TNDeepLinkHandler> deepLinkHandler() const { return deepLinkHandler_.lock(); }
    void setDeepLinkHandler(const std::shared_ptr<TNDeepLinkHandler>& handler) { deepLinkHandler_ = handler; }
    // The application state hands the handler over as the switch it knows it by.
    void setDeepLinkHandler(const std::shared_ptr<EnabledTarget>& handler) override {
        deepLinkHandler_ = std::dynamic_pointer_cast<TNDeepLinkHandler>(handler);
    }

private:
    std::shared_ptr<UITweaks> tweaks_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::weak_ptr<TNDeepLinkHandler> deepLinkHandler_;
    std::function<void(const std::vector<ShortcutItem>&)> publisher_;
    std::vector<ShortcutItem> published_;
    platform::Observed<std::uint64_t> changeCount_{this, "changeCount", 0};
};

}  // namespace tonaric
