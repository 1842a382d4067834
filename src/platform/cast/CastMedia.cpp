/*
 * Converts media records to and from the JSON dictionaries of the Cast protocol. The tables pair
 * protocol texts with the program's numbers and serve the lookups in both directions. Writers
 * leave out values that stand for unknown or unassigned, and readers fill absent entries with
 * fallbacks, so a partial dictionary still gives a usable record. A media status builds on the
 * queue item and media readers and works out the current queue item from whichever parts were
 * sent.
 */
#include "platform/cast/CastMedia.h"

#include <array>
#include <utility>

namespace platform::cast {

namespace {

// There is no entry for the unknown state: a text that is not listed falls through to 0 in
// castNumberOf.
constexpr std::array<std::pair<const char*, std::int64_t>, 5> kCastPlayerStateTexts{{
    {"IDLE", kCastPlayerStateIdle},
    {"PLAYING", kCastPlayerStatePlaying},
    {"PAUSED", kCastPlayerStatePaused},
    {"BUFFERING", kCastPlayerStateBuffering},
    {"LOADING", kCastPlayerStateLoading},
}};

constexpr std::array<std::pair<const char*, std::int64_t>, 4> kCastRepeatModeTexts{{
    {"REPEAT_OFF", kCastRepeatModeOff},
    {"REPEAT_SINGLE", kCastRepeatModeSingle},
    {"REPEAT_ALL", kCastRepeatModeAll},
    {"REPEAT_ALL_AND_SHUFFLE", kCastRepeatModeAllAndShuffle},
}};

constexpr std::array<std::pair<const char*, std::int64_t>, 3> kCastStreamTypeTexts{{
    {"NONE", kCastStreamTypeNone},
    {"BUFFERED", kCastStreamTypeBuffered},
    {"LIVE", kCastStreamTypeLive},
}};

// The 0 returned for unlisted text is the unknown or not-given number of the player state and
// repeat mode. For stream types it equals NONE, so an unknown text and "NONE" read the same.
template <std::size_t N>
std::int64_t castNumberOf(const std::array<std::pair<const char*, std::int64_t>, N>& table, const std::string& text) {
    for (const auto& [name, number] : table)
        if (text == name) return number;
    return 0;
}

// Returns null for a number without a text, so a caller can leave the entry out instead of sending
// a made-up value.
template <std::size_t N>
const char* castTextOf(const std::array<std::pair<const char*, std::int64_t>, N>& table, std::int64_t number) {
    for (const auto& [name, n] : table)
        if (n == number) return name;
    return nullptr;
}

}  // namespace

std::int64_t castPlayerStateFromText(const std::string& text) { return castNumberOf(kCastPlayerStateTexts, text); }
std::int64_t castRepeatModeFromText(const std::string& text) { return castNumberOf(kCastRepeatModeTexts, text); }
const char* castRepeatModeText(std::int64_t mode) { return castTextOf(kCastRepeatModeTexts, mode); }
std::int64_t castStreamTypeFromText(const std::string& text) { return castNumberOf(kCastStreamTypeTexts, text); }
const char* castStreamTypeText(std::int64_t type) { return castTextOf(kCastStreamTypeTexts, type); }

Value castMediaInformationToValue(const CastMediaInformation& media) {
    Value metadata = Value::dictionary({{"metadataType", media.metadata.metadataType}});
    for (const auto& [key, text] : media.metadata.strings) metadata.set(key, text);
    if (!media.metadata.images.empty()) {
        Value images = Value::array({});
        for (const auto& image : media.metadata.images)
            images.append(Value::dictionary({{"url", image.url}, {"width", image.width}, {"height", image.height}}));
        metadata.set("images", images);
    }
    Value out = Value::dictionary({{"contentId", media.contentId}});
    // A number outside the table, such as 9, writes no "streamType" at all, and reading that
    // dictionary back gives 0.
    if (const char* type = castStreamTypeText(media.streamType)) out.set("streamType", type);
    out.set("contentType", media.contentType);
    out.set("metadata", metadata);
    // 0 means unknown, so it is left out, and the reader turns the absent entry back into 0.
    if (media.duration > 0) out.set("duration", media.duration);
    return out;
}

CastMediaInformation castMediaInformationFromValue(const Value& value) {
    CastMediaInformation media;
    media.contentId = value["contentId"].string();
    // An absent "streamType" reads as 0, not as the buffered default of a newly made record. The
    // metadata type below likewise becomes 0 instead of the music track default.
    media.streamType = castStreamTypeFromText(value["streamType"].string());
    media.contentType = value["contentType"].string();
    media.duration = value["duration"].getDouble().value_or(0);
    const Value& metadata = value["metadata"];
    media.metadata.metadataType = metadata["metadataType"].getInteger().value_or(0);
    for (const auto& [key, entry] : metadata.dictionaryItems()) {
        // Keeps text entries alone. The numeric "metadataType" and the "images" array sit in the
        // same dictionary and are read separately, so they must not land in strings.
        if (const std::string* text = entry.getString()) media.metadata.strings[key] = *text;
    }
    for (const auto& image : metadata["images"].arrayItems())
        media.metadata.images.push_back({image["url"].string(), image["width"].getInteger().value_or(0),
                                         image["height"].getInteger().value_or(0)});
    return media;
}

Value castQueueItemToValue(const CastQueueItem& item) {
    Value out = Value::dictionary({{"media", castMediaInformationToValue(item.media)},
                                   {"autoplay", item.autoplay},
                                   {"startTime", item.startTime},
                                   {"preloadTime", item.preloadTime}});
    // An item without an identifier yet must not claim number 0, so the entry is left out.
    if (item.itemId != 0) out.set("itemId", item.itemId);
    return out;
}

CastQueueItem castQueueItemFromValue(const Value& value) {
    CastQueueItem item;
    item.itemId = value["itemId"].getInteger().value_or(0);
    item.media = castMediaInformationFromValue(value["media"]);
    // Absent means true, matching the default in CastQueueItem.
    item.autoplay = value["autoplay"].getBool().value_or(true);
    item.startTime = value["startTime"].getDouble().value_or(0);
    item.preloadTime = value["preloadTime"].getDouble().value_or(0);
    return item;
}

CastMediaStatus castMediaStatusFromValue(const Value& value) {
    CastMediaStatus status;
    status.mediaSessionId = value["mediaSessionId"].getInteger().value_or(0);
    status.playerState = castPlayerStateFromText(value["playerState"].string());
    status.streamPosition = value["currentTime"].getDouble().value_or(0);
    status.queueRepeatMode = castRepeatModeFromText(value["repeatMode"].string());
    status.currentItemId = value["currentItemId"].getInteger().value_or(0);
    // The check keeps mediaInformation empty when no media was sent. Without it the status would
    // hold a blank record, and the fallbacks below would take that for real media.
    if (value["media"].isDictionary()) status.mediaInformation = castMediaInformationFromValue(value["media"]);
    for (const auto& entry : value["items"].arrayItems()) {
        // An entry without an "itemId" reads as 0, and so does a status without a current item.
        // Ruling out 0 stops those two from matching each other.
        if (entry["itemId"].getInteger().value_or(0) == status.currentItemId && status.currentItemId != 0) {
            status.currentQueueItem = castQueueItemFromValue(entry);
            // A queue entry may come without its media. The status describes what is loaded now,
            // so its media fills the gap for the current item.
            if (!entry["media"].isDictionary() && status.mediaInformation)
                status.currentQueueItem->media = *status.mediaInformation;
            break;
        }
    }
    // Covers a status whose items do not include the current one. With currentItemId 7 and items 5
    // and 6, the result is an item numbered 7 with the status's media, autoplay true and both
    // times 0.
    if (!status.currentQueueItem && status.mediaInformation && status.currentItemId != 0) {
        CastQueueItem item;
        item.itemId = status.currentItemId;
        item.media = *status.mediaInformation;
        status.currentQueueItem = item;
    }
    return status;
}

}  // namespace platform::cast
