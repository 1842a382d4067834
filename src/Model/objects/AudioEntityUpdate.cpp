// Update of a library item from one server record. The record is a dictionary exactly as the
// JSON or the XML reader produced it: JSON gives numbers and booleans, XML gives every value as
// text; both must give the same item.

#include <algorithm>

#include <cmath>
#include <limits>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/RecordHelpers.h"
#include "Categories/StringHelpers.h"
#include "Categories/ValueCoercion.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Text.h"

namespace tonaric {

using platform::Value;

namespace {

// A present value; a JSON null counts as absent.
const Value* field(const Value& item, std::string_view key) {
    const Value* v = item.find(key);
    return (v == nullptr || v->isNull()) ? nullptr : v;
}

std::optional<std::string> stringOf(const Value& item, std::string_view key) {
    const Value* v = field(item, key);
    return v ? AudioEntity::makeString(*v) : std::nullopt;
}

std::int64_t numberOf(const Value& item, std::string_view key) {
    const Value* v = field(item, key);
    return v ? asNSInteger(*v) : 0;
}

template <class T>
T narrow(std::int64_t v) {
    return static_cast<T>(v);  // the attribute keeps the width the store gives it
}

// The reply's bit rate in kbps as the store keeps it (16 bits). Some servers send bits per
// second (192000): no audio runs at 32 768 kbps or more, so such a figure is taken as that
// and divided; a wrapped negative figure on screen was the result before.
std::int16_t kbpsOfBitRate(std::int64_t n) {
    if (n > std::numeric_limits<std::int16_t>::max()) n = (n + 500) / 1000;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(n, 0, std::numeric_limits<std::int16_t>::max()));
}

bool sameString(const std::optional<std::string>& stored, const std::string& given) {
    return stored && *stored == given;
}

bool sameStringUnsetEmpty(const std::optional<std::string>& stored, const std::string& given) {
    return stored ? *stored == given : given.empty();
}

}  // namespace

std::optional<std::string> AudioEntity::makeString(const Value& v) { return stringify(v); }

Value AudioEntity::makeNumber(const Value& v) {
    Value n = asNumber(v);
    return n.isNone() ? Value(0) : n;
}

std::string AudioEntity::fixupGenreName(std::string_view genre) {
    std::string out;
    out.reserve(genre.size());
    for (char c : genre) {
        if (c == '\0')
            out += "; ";
        else
            out += c;
    }
    return out;
}

bool AudioEntity::updateFromDict(const Value& item) {
    bool changed = false;

    // 1. name and its sorting forms
    {
        std::string newName;
        for (const char* key : {"title", "name", "value"}) {
            auto s = stringOf(item, key);
            if (!s) continue;
            std::string decoded = platform::text::decodeHtmlEntities(*s);
            if (!decoded.empty()) {
                newName = std::move(decoded);
                break;
            }
        }
        std::string sortKey = tonaric::stringForSortingAndSearching(platform::text::lowercased(newName));
        if (!(sameString(name(), newName) && sameString(nameForSorting(), sortKey))) {
            setNameForIndex(indexLetter(sortKey));
            setNameForSorting(std::move(sortKey));
            setName(std::move(newName));
            changed = true;
        }
    }

    // 2. duration
    if (auto n = numberOf(item, "duration"); n != 0 && duration() != narrow<std::int32_t>(n)) {
        setDuration(narrow<std::int32_t>(n));
        changed = true;
    }

    // 3. cover art: an absent or empty value never clears it
    if (auto s = stringOf(item, "coverArt"); s && !s->empty() && !sameString(coverArt(), *s)) {
        setCoverArt(std::move(*s));
        changed = true;
    }

    // 4. artist image address; a placeholder image is dropped
    if (auto s = stringOf(item, "artistImageUrl")) {
        if (tn_isBlacklistCoverArtUrl(*s)) {
            if (sameString(coverArtUrl(), *s)) {
                setCoverArtUrl(std::nullopt);
                changed = true;
            }
        } else if (!s->empty() && !sameString(coverArtUrl(), *s)) {
            setCoverArtUrl(std::move(*s));
            changed = true;
        }
    }

    // 5. year, track, disc
    if (auto n = numberOf(item, "year"); n != 0 && year() != narrow<std::int16_t>(n)) {
        setYear(narrow<std::int16_t>(n));
        changed = true;
    }
    if (auto n = numberOf(item, "track"); n != 0 && trackNo() != narrow<std::int32_t>(n)) {
        setTrackNo(narrow<std::int32_t>(n));
        changed = true;
    }
    if (auto n = numberOf(item, "discNumber"); n != 0 && discNumber() != narrow<std::int16_t>(n)) {
        setDiscNumber(narrow<std::int16_t>(n));
        changed = true;
    }

    // 6. the earliest creation date seen is kept; not a change
    if (const Value* v = field(item, "created")) {
        if (v->isString()) {
            auto date = platform::parseIso8601(v->string());
            auto stored = createdTime();
            if (date && stored && *stored > *date) setCreatedTime(*date);
        } else {
            TN_LOG_TEXT("dbg", 3, "UNEXPECTED: class " + record::className(*v) + " for 'created' in " +
                                      item.description());
        }
    }

    // 7. content type
    if (auto s = stringOf(item, "contentType"); s && !sameString(rawAudioContentType(), *s)) {
        setRawAudioContentType(std::move(*s));
        changed = true;
    }

    // 8. comment, else description; neither clears it to ""
    {
        std::string newComment;
        if (auto s = stringOf(item, "comment"))
            newComment = std::move(*s);
        else if (auto d = stringOf(item, "description"))
            newComment = std::move(*d);
        if (!sameStringUnsetEmpty(comment(), newComment)) {
            setComment(std::move(newComment));
            changed = true;
        }
    }

    // 9. child count: "albumCount" wins when present; playlists count their entries themselves
    {
        std::int64_t n = field(item, "albumCount") ? numberOf(item, "albumCount") : numberOf(item, "songCount");
        auto count = narrow<std::int32_t>(n);
        if (childCount() != count && type() != AudioEntityTypePlaylist) {
            setChildCount(count);
            changed = true;
        }
    }

    // 10. artist, album and folder ids
    if (auto s = stringOf(item, "artistId"); s && !sameStringUnsetEmpty(artistId(), *s)) {
        setArtistId(std::move(*s));
        changed = true;
    }
    if (auto s = stringOf(item, "albumId"); s && !sameStringUnsetEmpty(albumId(), *s)) {
        setAlbumId(std::move(*s));
        changed = true;
    }
    if (auto s = stringOf(item, "parent"); s && !sameStringUnsetEmpty(folderId(), *s)) {
        setFolderId(std::move(*s));
        changed = true;
    }

    // 11. starring, unless the user changed it on the device and the server has not heard yet
    if (!starringChangedLocally() && type() != AudioEntityTypeArtist) changed |= updateStarringFrom(item);

    // 12. genre; compared in its stored form, so an unchanged genre with NUL separators is no change
    {
        std::string newGenre;
        if (auto s = stringOf(item, "genre"))
            newGenre = fixupGenreName(*s);
        else if (auto g = genre())
            newGenre = std::move(*g);
        if (!sameStringUnsetEmpty(genre(), newGenre)) {
            setGenre(std::move(newGenre));
            changed = true;
        }
    }

    // 13. bit rate
    if (auto n = kbpsOfBitRate(numberOf(item, "bitRate")); n != 0 && bitrate() != n) {
        setBitrate(n);
        changed = true;
    }

    // 14. suffix, artist name
    if (auto s = stringOf(item, "suffix"); s && !sameString(suffix(), *s)) {
        setSuffix(std::move(*s));
        changed = true;
    }
    if (auto s = stringOf(item, "artist"); s && !sameString(artistName(), *s)) {
        setArtistName(std::move(*s));
        changed = true;
    }

    // 15. album name; some servers send the album as a record
    {
        std::optional<std::string> album;
        if (const Value* v = field(item, "album")) {
            if (v->isDictionary()) {
                TN_LOG_TEXT("dbg", 3, "UNEXPECTED: class " + record::className(*v) + " for 'album'");
                album = stringOf(*v, "name");
            } else {
                album = makeString(*v);
            }
        }
        if (album && !sameString(albumName(), *album)) {
            setAlbumName(std::move(*album));
            changed = true;
        }
    }

    // 16. file size
    if (auto n = static_cast<std::uint64_t>(numberOf(item, "size")); n != 0 && originalSize() != static_cast<std::int64_t>(n)) {
        setOriginalSize(static_cast<std::int64_t>(n));
        changed = true;
    }

    // 17. stream id
    if (auto s = stringOf(item, "streamId"); s && !sameStringUnsetEmpty(streamId(), *s)) {
        setStreamId(std::move(*s));
        changed = true;
    }

    // 18. publication date, and the year from it when none is known; not a change
    if (auto s = stringOf(item, "publishDate")) {
        if (auto date = platform::parseIso8601(*s); date && publishDate() != date) setPublishDate(*date);
    }
    if (yearValue() == 0) {
        if (auto p = publishDate()) setYear(narrow<std::int16_t>(platform::calendarYear(*p)));
    }

    // 19. bookmark position, milliseconds on the server, whole seconds here
    if (field(item, "bookmarkPosition")) {
        auto seconds = narrow<std::int32_t>(static_cast<std::int64_t>(
            static_cast<std::uint64_t>(numberOf(item, "bookmarkPosition")) / 1000));
        if (playbackPosition() != seconds) {
            setPlaybackPosition(seconds);
            changed = true;
        }
    }

    // 20. media type
    if (auto s = stringOf(item, "type"); s && !sameString(mediaType(), *s)) {
        setMediaType(std::move(*s));
        changed = true;
    }

    // 21. path, always lower case
    if (auto s = stringOf(item, "path"); s && !s->empty()) {
        std::string lower = platform::text::lowercased(*s);
        if (!sameString(relativePath(), lower)) {
            setRelativePath(std::move(lower));
            changed = true;
        }
    }

    // 22. stream address
    if (auto s = stringOf(item, "streamUrl"); s && !s->empty() && !sameString(streamUrl(), *s)) {
        setStreamUrl(std::move(*s));
        changed = true;
    }

    // 23. home page, always with a scheme
    if (auto s = stringOf(item, "homePageUrl"); s && !s->empty()) {
        std::string url = *s;
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) url = "http://" + url;
        if (!sameString(homePageUrl(), url)) {
            setHomePageUrl(std::move(url));
            changed = true;
        }
    }

    // 24. play count
    if (auto n = numberOf(item, "playCount"); n != 0 && playCount() != narrow<std::int32_t>(n)) {
        setPlayCount(narrow<std::int32_t>(n));
        changed = true;
    }

    // 25. episode status
    if (auto s = stringOf(item, "status"); s && !sameString(status(), *s)) {
        setServerSideActionNeeded(*s == "skipped" || *s == "error");
        setStatus(std::move(*s));
        changed = true;
    }

    return changed;
}

bool AudioEntity::updateStarringFrom(const Value& item) {
    const Value* starred = field(item, "starred");
    std::optional<platform::Date> date;
    if (starred != nullptr && !starred->isString()) {
        TN_LOG_TEXT("dbg", 3, "UNEXPECTED: class " + record::className(*starred) + " for 'starred' in " +
                                  item.description());
        if (!tonaric::boolValue(*starred)) {
            TN_LOG_TEXT("dbg", 3, "Working around it by using: (null) as starred date");
            starred = nullptr;
        } else if (starredDate()) {
            return false;  // already starred: keep its date, or every load would star it anew
        } else {
            std::string now = platform::formatIso8601(platform::Date::now());
            TN_LOG_TEXT("dbg", 3, "Working around it by using: " + now + " as starred date");
            date = platform::parseIso8601(now);
        }
    } else if (starred != nullptr) {
        date = platform::parseIso8601(starred->string());
        if (!date) return false;  // an unreadable date leaves the starring as it is
    }
    if (starred == nullptr) {
        if (!starredDate()) return false;
        setStarredDate(std::nullopt);
        return true;
    }
    if (starredDate() == date) return false;
    setStarredDate(*date);
    return true;
}

void AudioEntity::updateMediaFolder(const std::string* mediaFolderId) {
    if (mediaFolderId != nullptr && !sameString(musicFolderId(), *mediaFolderId)) setMusicFolderId(*mediaFolderId);
}

void AudioEntity::updatePlaylistAttributesFromDict(const Value& item, const std::string* currentUser) {
    auto owner = stringOf(item, "owner");
    bool owned = currentUser != nullptr && owner && *owner == *currentUser;
    if (owned != isOwnedPlaylist()) setOwnedPlaylist(owned);

    // XML replies carry "true"/"false" as text: read the flag by its boolean sense, not by
    // its leading digits, or every public playlist would turn private on each load.
    const Value* pub = field(item, "public");
    bool isPublic = pub != nullptr && tonaric::boolValue(*pub);
    if (isPublic != isPublicPlaylist()) setPublicPlaylist(isPublic);

    if (const Value* changedValue = field(item, "changed"); changedValue && changedValue->isString()) {
        if (auto date = platform::parseIso8601(changedValue->string())) {
            auto stored = changedTime();
            if (!stored || *stored < *date) {
                setChangedTime(*date);
                setFullyLoadedValue(false);
            }
        }
    }
}

void AudioEntity::updateBookmarkAttributesFromDict(const Value& item) {
    std::optional<platform::Date> date;
    for (const char* key : {"changed", "created"}) {
        const Value* v = field(item, key);
        if (v && v->isString()) date = platform::parseIso8601(v->string());
        if (date) break;
    }
    if (date) {
        auto stored = createdTime();
        if (stored && *stored != *date) setCreatedTime(*date);
    }
    if (auto s = stringOf(item, "comment"); s && !sameString(comment(), *s)) setComment(std::move(*s));
}

std::int32_t AudioEntity::entityTypeFromServerMediaType() const {
    std::string media = mediaTypeValue();
    if (media == "podcast") return AudioEntityTypePodcastEpisode;
    if (media == "video") return AudioEntityTypeNone;
    return AudioEntityTypeTrack;
}

std::optional<std::string> AudioEntity::findGenreFromChildren() const {
    std::vector<std::pair<std::string, int>> counts;  // in the order first met
    for (const auto& child : children()) {
        std::string g = child->genreValue();
        if (g.empty()) continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == g; });
        if (it == counts.end())
            counts.emplace_back(g, 1);
        else
            ++it->second;
    }
    std::optional<std::string> best;
    int bestCount = 0;
    for (const auto& [g, n] : counts)
        if (n > bestCount) {
            best = g;
            bestCount = n;
        }
    return best;
}

void AudioEntity::assignGenreFromChildren() {
    auto g = findGenreFromChildren();
    if (g != genre()) setGenre(g);
}

}  // namespace tonaric
