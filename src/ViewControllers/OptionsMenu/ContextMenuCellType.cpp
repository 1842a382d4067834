/*
 * Turns a row kind and its context into what the row shows: a text, an image name and a disclosure
 * flag. contextMenuRowContent is the entry point; most kinds are fixed entries in its switch,
 * while resume, cache and artist rows build their text through the helpers above it. Quick-action
 * rows take theirs from the slot they occupy in the given order. Nothing is stored between calls,
 * so the same context gives the same content, which lets a caller compare two results to see
 * whether a row changed.
 */
#include "ViewControllers/OptionsMenu/ContextMenuCellType.h"

#include <cstdio>

#include "Cache/status/CacheStatus.h"
#include "DeepLinks/QuickActionsManager.h"
#include "Model/objects/AudioEntity.h"

namespace tonaric {

namespace {

// The pattern must hold exactly one %llu, as the value is passed as unsigned long long. The
// longest pattern here gives 43 characters with a 20-digit number, well within the buffer; longer
// text would be cut off by snprintf, not overflow.
std::string formatCount(const char* pattern, unsigned long long value) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string showText(const std::string& name) { return "Show " + name; }

// These three treat a missing status as zero tracks, so the text helpers can be called before a
// status exists.
std::uint64_t cached(const CacheStatus* s) { return s ? s->countCached() : 0; }
std::uint64_t pending(const CacheStatus* s) { return s ? s->countPending() : 0; }
std::uint64_t uncached(const CacheStatus* s) { return s ? s->countUncached() : 0; }

// The text without a number is for an item whose only track is cached: one cached, none pending or
// uncached. With 12 cached and 3 uncached it reads "Remove 12 cached tracks".
std::string removeCachedText(const CacheStatus* s) {
    if (cached(s) == 1 && pending(s) + uncached(s) == 0) return "Remove from cache";
    return formatCount("Remove %llu cached tracks", cached(s));
}

std::string cancelDownloadsText(const CacheStatus* s) {
    if (pending(s) == 1) return "Cancel download";
    return formatCount("Cancel %llu downloads", pending(s));
}

// Prefers the name of the linked artist object and falls back to the artist name kept on the item
// itself when there is no such object or it has no name.
std::string artistRowName(const AudioEntity* e) {
    if (!e) return "";
    if (auto artist = e->parentArtist(); artist && artist->name()) return *artist->name();
    return e->artistNameValue();
}

}  // namespace

// The playback position has two meanings. For an album, folder, playlist or podcast it is a
// zero-based index, so position 4 reads "Resume track 5" on a plain album. For other types it is a
// time in seconds: 125 gives "Resume at 2:05".
std::string contextMenuResumeText(const AudioEntity& e) {
    const long long position = e.playbackPositionValue();
    const auto next = static_cast<unsigned long long>(position + 1);
    switch (e.type()) {
        case AudioEntityTypeAlbum:
            return formatCount(e.isAudioBook() ? "Resume chapter %llu" : "Resume track %llu", next);
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist: return formatCount("Resume track %llu", next);
        case AudioEntityTypePodcast: return formatCount("Resume episode %llu", next);
        default: break;
    }
    // A negative position is shown as 0:00; without the clamp the unsigned conversion would turn
    // it into a huge time.
    const auto s = static_cast<unsigned long>(position < 0 ? 0 : position);
    char buffer[64];
    // Hours appear only from 3600 seconds on, and the minutes are then padded: 3725 is 1 hour, 62
    // % 60 = 2 minutes and 5 seconds, so "1:02:05".
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lu:%02lu", s / 60, s % 60);
    return std::string("Resume at ") + buffer;
}

// Describes the whole cache state in one row. A missing status is handled as Unknown and shows
// "...", the same as a count that is still running.
ContextMenuRowContent contextMenuCacheStateContent(const AudioEntity* resolved, const CacheStatus* status) {
    ContextMenuRowContent row{"", "download-action-small", false};
    switch (status ? status->cacheStatus() : CacheStatusUnknown) {
        case CacheStatusNoneCached: row.text = "Download to cache"; break;
        case CacheStatusPartlyCached:
            // One pending track and nothing else means a single track on its way, so the row
            // offers to cancel it. Other mixtures get the disclosure mark instead: 4 cached and 6
            // uncached reads "Partially cached", and so does 5 and 5.
            if (pending(status) == 1 && uncached(status) + cached(status) == 0) {
                row.text = "Cancel download";
            } else {
                row.text = "Partially cached";
                row.disclosure = true;
            }
            break;
        case CacheStatusAllCached:
            row.text = status->countCacheEvictionCandidates() == 1 ? std::string("Remove from cache")
                                                                   : formatCount("Remove %llu cached tracks", cached(status));
            break;
        // "Empty" is stated only once the item has fully loaded; before that, having no tracks may
        // just mean they have not arrived.
        case CacheStatusNotApplicable: row.text = resolved && resolved->fullyLoadedValue() ? "Empty" : "..."; break;
        case CacheStatusUnknown:
        case CacheStatusUpdating: row.text = "..."; break;
        default: break;
    }
    return row;
}

// The entity, cache status and playlist in the context may each be null, and the rows that use
// them then fall back to a neutral text. Some texts occur under two kinds that differ only in the
// disclosure flag, such as 33 and 37, so the two must not be merged.
ContextMenuRowContent contextMenuRowContent(ContextMenuCellType kind, const ContextMenuRowContext& c) {
    const AudioEntity* e = c.resolvedEntity;
    const bool audioBook = e && e->isAudioBook();
    switch (kind) {
        case 0: return {"Play", "play-button", true};
        case 1: return {e ? contextMenuResumeText(*e) : "", "clock-icon", false};
        case 2: return {audioBook ? "Resume book" : "Resume Album", audioBook ? "audiobook-small" : "album-small", false};
        case 3: return {"Shuffle", "shuffle", true};
        case 4: return {"Add to play-queue", "add-to-playqueue-action", false};
        case 5: return {"Play next", "play-next-action", false};
        case 6: return {"Play more like this", "similar", true};
        case 7: return {"Top Songs from Artist", "top-songs", false};
        case 8:
        case 46: return {"Artist Radio", "radio", false};
        case 9:
        case 47: return {"Decade Radio", "decades-small", false};
        case 10: return {"Play Album", "album-icon-group", false};
        case 11: return {"Play Artist", "artist-icon", false};
        case 12: return {"Random songs from Artist", "shuffle", false};
        case 13: return {"Genre Radio", "genre-small", false};
        case 14: return {"Starred Songs from Artist", "star-small", false};
        case 15: return {"Starred Songs from Album", "star-small", false};
        case 16: return contextMenuCacheStateContent(e, c.cacheStatus);
        case 17: {
            // The eviction candidates decide the wording, but the number shown is the uncached
            // count: with 4 candidates and 6 uncached tracks the row reads "Fetch remaining 6
            // tracks".
            const bool someCached = c.cacheStatus && c.cacheStatus->countCacheEvictionCandidates() != 0;
            return {someCached ? formatCount("Fetch remaining %llu tracks", uncached(c.cacheStatus)) : "Download to cache",
                    "download-action-small", false};
        }
        case 18:
        case 38: return {removeCachedText(c.cacheStatus), "download-action-small", false};
        case 19:
        case 39: return {cancelDownloadsText(c.cacheStatus), "download-action-small", false};
        case 20: return {"Show playing item", "Location", false};
        case 21:
        case 22: return {showText(artistRowName(e)), "artist-icon", false};
        // Unlike the two kinds above, this one uses the item's own artist name even if a linked
        // artist object has a different one.
        case 23: return {showText(e ? e->artistNameValue() : ""), "artist-icon", false};
        case 24: return {audioBook ? "Show audio book" : "Show album", "album-icon-group", false};
        case 25: return {"Show containing folder", "folder", false};
        case 26: return {"Show podcast", "podcast-small", false};
        case 27: return {"Add to playlist", "playlist-symbol", true};
        case 28: return {"New playlist", "new-playlist-symbol", true};
        case 29: return {c.playlist ? c.playlist->nameValue() : "", "playlist-symbol", false};
        case 30: return {"Rename ...", "new-playlist-symbol", true};
        case 31: return {"Edit", "edit-playlist-symbol", false};
        // The name comes from the context's playlist, not from the item the menu was opened for.
        case 32:
        case 51: return {"Delete", "trashcan-icon", true};
        case 33: return {"Remove from playlist", "trashcan-icon", true};
        case 34: return {"Clear Queue", "trashcan-icon", true};
        case 35: return {"Remove from play queue", "trashcan-icon", false};
        case 36:
        case 52: return {"Delete", "trashcan-icon", false};
        case 37: return {"Remove from playlist", "trashcan-icon", false};
        case 40: return {"Clear Queue", "trashcan-icon", false};
        case 41: return {"Play (replace queue)", "play-button", false};
        case 42: return {"Shuffle (replace queue)", "shuffle", false};
        case 43: return {"Back", "navigate-back-action", false};
        case 45: return {e && e->isStarred() ? "Unstar" : "Star", "star-small", false};
        case 48: return {"Top Songs", "top-songs", false};
        case 49: return {"Play something for me...", "shuffle", true};
        case 50: return {"About", "circled-i-for-info", false};
        case 53: return {"Create Bookmark", "bookmark-small", false};
        case 54: return {"Share on Server", "radio-small", false};
        case 55: return {"Delete Radio Station", "trashcan-icon", true};
        case 56: return {"Delete Radio Station", "trashcan-icon", false};
        case 57: return {"Add to Quick Access List", "newest-small", false};
        case 58: return {"Download to server", "download-action-small", false};
        default: break;
    }
    // Checked after the switch, so a kind in this range must not also have a case above, which
    // would win.
    if (kind >= ContextMenuCellFirstQuickAction && kind <= ContextMenuCellLastQuickAction) {
        // The kind stands for a position, not for a fixed action: the first kind plus 2 is slot 2
        // and shows the third action in the order. A slot past the end of a shorter order gives an
        // empty row.
        const std::size_t slot = kind - ContextMenuCellFirstQuickAction;
        if (slot >= c.quickActionOrder.size()) return {};
        const auto action = c.quickActionOrder[slot];
        return {QuickActionsManager::nameForQuickAction(action), QuickActionsManager::imageNameForQuickAction(action).value_or(""),
                false};
    }
    return {};  // 44 and anything unknown: an empty row
}

}  // namespace tonaric
