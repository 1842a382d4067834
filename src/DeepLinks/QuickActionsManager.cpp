/*
 * Turns the kind numbers kept in the four slots into shortcut items, and a chosen item back into a
 * play link for the deep-link handler. The table kKinds supplies title, image, icon and link, and
 * kindOf guards the access to it. On the way out, configuredActions feeds shortcutItems, which
 * publishQuickActions stores and passes to the publisher; on the way back, the decimal text of an
 * item becomes a kind again and its link goes to the handler. The handler is held weakly and must
 * be set and alive when an action runs.
 */
#include "DeepLinks/QuickActionsManager.h"

#include <algorithm>
#include <cstdlib>

#include "Application/UITweaks.h"
#include "DeepLinks/TNDeepLinkHandler.h"

namespace tonaric {

namespace {

// image and playItem may be null, as in the row for "None", and the look-ups test for that.
// playItem is the link's first query item and has to be one linkProblem accepts for "play";
// shuffle becomes the second.
struct Kind {
    const char* valueName;
    const char* title;  // the English text of the title key
    const char* image;
    ShortcutIconType icon;
    const char* playItem;
    bool shuffle;
};

// Indexed by kind.
const Kind kKinds[] = {
    {"None", "None", nullptr, ShortcutIconType::Play, nullptr, false},
    {"FavouriteArtist", "Favourite Artist", "star-small", ShortcutIconType::Love, "favourite=artists", false},
    {"FavouriteAlbums", "Favourite Albums", "star-small", ShortcutIconType::Love, "favourite=albums", false},
    {"FavouriteSongs", "Favourite Songs", "star-small", ShortcutIconType::Love, "favourite=songs", false},
    {"FavouriteRadios", "Favourite Radios", "star-small", ShortcutIconType::Love, "favourite=radios", false},
    {"FavouritePlaylist", "Favourite Playlist", "star-small", ShortcutIconType::Love, "favourite=playlists", false},
    {"RandomArtist", "Random Artist", "shuffle", ShortcutIconType::Shuffle, "random=artists", false},
    {"RandomAlbums", "Random Albums", "shuffle", ShortcutIconType::Shuffle, "random=albums", false},
    {"RandomSongs", "Random Songs", "shuffle", ShortcutIconType::Shuffle, "random=songs", false},
    {"RandomRadios", "Random Radios", "shuffle", ShortcutIconType::Shuffle, "random=radios", false},
    {"RandomPlaylist", "Random Playlist", "shuffle", ShortcutIconType::Shuffle, "random=playlists", false},
    {"NewestAlbums", "Newest Albums", "newest-small", ShortcutIconType::Add, "newest=albums", false},
    {"NewestPodcasts", "Newest Podcasts", "newest-small", ShortcutIconType::Add, "newest=podcasts", false},
    {"CachedArtist", "Cached Artist", "artist-icon", ShortcutIconType::TaskCompleted, "cached=artists", false},
    {"CachedAlbums", "Cached Albums", "album-icon-group", ShortcutIconType::TaskCompleted, "cached=albums", false},
    {"CachedSongs", "Cached Songs", "song-small", ShortcutIconType::TaskCompleted, "cached=songs", false},
    {"CachedPlaylist", "Cached Playlist", "playlist-symbol", ShortcutIconType::TaskCompleted, "cached=playlists", false},
    {"RandomNewestSongs", "Random Newest Songs", "shuffle", ShortcutIconType::Shuffle, "newest=albums,20", true},
};
// Must name the last row of kKinds, since kindOf takes it as the bound of the index. A new kind
// needs its enum value, a row at that index, this constant and a place in both presentation
// orders.
constexpr std::uint64_t kLastKind = QuickActionRandomNewestSongs;

// Kinds come from stored settings and from text, so any 64-bit number can arrive. The type is
// unsigned, which leaves only the upper bound to check.
const Kind* kindOf(std::uint64_t kind) { return kind <= kLastKind ? &kKinds[kind] : nullptr; }

}  // namespace

QuickActionsManager::QuickActionsManager(std::shared_ptr<UITweaks> tweaks, std::shared_ptr<platform::UserDefaults> defaults)
    : tweaks_(std::move(tweaks)), defaults_(std::move(defaults)) {}

void QuickActionsManager::setupDefaultActionsIfNeeded() {
    // Once the flag is set the slots are left alone, so a slot the user has changed or emptied is
    // not filled again.
    if (defaults_->boolForKey(kDidSetDefaultsKey)) return;
    tweaks_->setQuickAction1(QuickActionFavouriteRadios);
    tweaks_->setQuickAction2(QuickActionFavouriteAlbums);
    tweaks_->setQuickAction3(QuickActionNewestAlbums);
    tweaks_->setQuickAction4(QuickActionRandomSongs);
    // Set after the slots, so that a run interrupted before this point fills them again next time.
    defaults_->set(kDidSetDefaultsKey, platform::Value(true));
    defaults_->synchronize();
}

std::string QuickActionsManager::titleKeyForQuickAction(std::uint64_t kind) {
    auto k = kindOf(kind);
    // Kind 11 gives "QuickAction_NewestAlbums"; a number outside the table, such as 42, gives
    // "QuickAction=42".
    return k ? std::string("QuickAction_") + k->valueName : "QuickAction=" + std::to_string(kind);
}

std::string QuickActionsManager::nameForQuickAction(std::uint64_t kind) {
    auto k = kindOf(kind);
    return k ? k->title : "QuickAction=" + std::to_string(kind);
}

std::optional<std::string> QuickActionsManager::imageNameForQuickAction(std::uint64_t kind) {
    auto k = kindOf(kind);
    if (!k || !k->image) return std::nullopt;
    return std::string(k->image);
}

ShortcutIconType QuickActionsManager::iconTypeForQuickAction(std::uint64_t kind) {
    auto k = kindOf(kind);
    return k ? k->icon : ShortcutIconType::Play;
}

std::optional<std::string> QuickActionsManager::deepLinkForQuickAction(std::uint64_t kind) {
    auto k = kindOf(kind);
    if (!k || !k->playItem) return std::nullopt;
    return std::string("tonaricapp://play?") + k->playItem + "&shuffle=" + (k->shuffle ? "on" : "off");
}

std::vector<std::uint64_t> QuickActionsManager::configuredActions() const {
    return {tweaks_->quickAction4(), tweaks_->quickAction3(), tweaks_->quickAction2(), tweaks_->quickAction1()};
}

std::vector<ShortcutItem> QuickActionsManager::shortcutItems() const {
    std::vector<ShortcutItem> items;
    std::vector<std::uint64_t> taken;
    for (auto kind : configuredActions()) {
        // The first slot in this order keeps a repeated kind: 8, 11, 8, 4 becomes 8, 11, 4.
        if (kind == QuickActionNone || std::find(taken.begin(), taken.end(), kind) != taken.end()) continue;
        taken.push_back(kind);
        items.push_back({std::to_string(kind), nameForQuickAction(kind), iconTypeForQuickAction(kind)});
    }
    return items;
}

void QuickActionsManager::publishQuickActions() {
    // Stored before the publisher is called, and without one too, so publishedItems() is already
    // current when the publisher runs.
    published_ = shortcutItems();
    if (publisher_) publisher_(published_);
}

void QuickActionsManager::performActionForShortcutItem(const std::optional<std::string>& type, TNDeepLinkHandler::LinkDone done) {
    if (!type) return;
    char* end = nullptr;
    unsigned long long kind = std::strtoull(type->c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the number round, hence the test for '-'; the test
    // of *end refuses trailing text as in "4x". A number too large becomes the highest value,
    // which lies outside the table and has no link.
    if (type->empty() || end == type->c_str() || *end != '\0' || (*type)[0] == '-') kind = QuickActionNone;
    performActionForQuickAction(kind, std::move(done));
}

void QuickActionsManager::performActionForQuickAction(std::uint64_t kind, TNDeepLinkHandler::LinkDone done) {
    auto link = deepLinkForQuickAction(kind);
    // The lock keeps the handler alive for the length of the call.
    auto handler = deepLinkHandler_.lock();
    if (link && handler) handler->handleDeepLink(*link, std::move(done));
}

std::vector<std::uint64_t> QuickActionsManager::presentationOrderForSettings() {
    // 17 stands after 10 to keep the random kinds together, although its number is the highest.
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 11, 12, 13, 14, 15, 16};
}

std::vector<std::uint64_t> QuickActionsManager::presentationOrderForUser() const {
    std::vector<std::uint64_t> order = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 11, 12, 13, 14, 15, 16};
    // Each configured kind is taken out and put in front, so it appears once and slot 1, handled
    // last, ends up first. With the default slots the list begins 4, 2, 11, 8, 1, 3, 5.
    for (auto kind : configuredActions()) {
        order.erase(std::remove(order.begin(), order.end(), kind), order.end());
        order.insert(order.begin(), kind);
    }
    return order;
}

}  // namespace tonaric
