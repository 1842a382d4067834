#pragma once
// AudioEntity: the one stored record of every library item and container of a server
// (artists, albums, tracks, folders, playlists, genres, podcasts, episodes, bookmarks,
// radio stations, and the roots that hold them), typed by its entity-type number and linked
// parent to child.
//
// Threads: an item belongs to the store context it was fetched in and is read and written only
// on that context's queue; other threads pass object identifiers. The class-level helpers
// (conversions, sort keys, type names) are free of per-item state and run anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Model/objects/AudioEntitySorting.h"
#include "Model/objects/AudioEntityType.h"
#include "Model/objects/_AudioEntity.h"
#include "platform/foundation/Value.h"

namespace tonaric {

class AudioEntity : public _AudioEntity {
public:
    static const std::string& entityName();

    // ---- class-level conversions used by every import
    // A string as it is; a number as its decimal text; nothing as nothing; anything else as
    // its description.
    static std::optional<std::string> makeString(const platform::Value& v);
    // A number as it is; a string by its leading integer; anything else 0 (never nothing).
    static platform::Value makeNumber(const platform::Value& v);
    // The server joins several genres of one tag with NUL characters.
    static std::string fixupGenreName(std::string_view genre);

    // ---- the ignored-articles set and sort keys (see AudioEntitySorting.h)
    static std::shared_ptr<const ArticleSet> ignoredArticles() { return IgnoredArticles::current(); }
    static void setIgnoredArticles(ArticleSet articles) { IgnoredArticles::replace(std::move(articles)); }
    static std::string stringForSortingAndSearching(std::string_view lowerCaseName) {
        return tonaric::stringForSortingAndSearching(lowerCaseName);
    }
    static const std::string& stringForAudioEntityType(std::int32_t type) {
        return tonaric::stringForAudioEntityType(type);
    }

    // ---- describing an item
    AudioEntityType type() const { return static_cast<AudioEntityType>(entityTypeValue()); }
    const std::string& entityTypeString() const { return stringForAudioEntityType(entityTypeValue()); }
    std::string debugDescription() const;
    bool isPodcast() const;
    bool isBookmark() const { return type() == AudioEntityTypeBookmark; }
    bool isRadioStation() const { return type() == AudioEntityTypeRadioStation; }
    bool isTrackContainer() const;
    bool isAudioBook() const;

    // Sets `name` with its sort key and index letter formed from it.
    void setNameAndSortingForms(std::string name);

    // ---- flags
    bool hasFlag(std::int32_t bit) const { return (flagsValue() & bit) != 0; }
    void setFlag(std::int32_t bit, bool on);
    bool starringChangedLocally() const { return hasFlag(AudioEntityFlagStarringChanged); }
    bool isCached() const { return cacheId() != nullptr; }

    // ---- update from a server record (a dictionary as the JSON or XML reader gives it)
    // Returns true when at least one attribute that counts as a change was written.
    bool updateFromDict(const platform::Value& item);
    void updateMediaFolder(const std::string* mediaFolderId);
    void updatePlaylistAttributesFromDict(const platform::Value& item, const std::string* currentUser);
    void updateBookmarkAttributesFromDict(const platform::Value& item);
    std::int32_t entityTypeFromServerMediaType() const;

private:
    bool updateStarringFrom(const platform::Value& item);

public:

    // playlist ownership and visibility bits (more playlist state lives with the edit operations)
    bool isPlaylist() const { return type() == AudioEntityTypePlaylist; }
    bool isOwnedPlaylist() const { return isPlaylist() && hasFlag(AudioEntityFlagCurrentUserIsOwner); }
    bool isPublicPlaylist() const { return isPlaylist() && hasFlag(AudioEntityFlagPublic); }
    void setOwnedPlaylist(bool owned);
    void setPublicPlaylist(bool isPublic);
};

}  // namespace tonaric
