#pragma once
// AudioEntity: the one stored record of every library item and container of a server
// (artists, albums, tracks, folders, playlists, genres, podcasts, episodes, bookmarks,
// radio stations, and the roots that hold them), typed by its entity-type number and linked
// parent to child.
//
// Threads: an item belongs to the store context it was fetched in and is read and written only
// on that context's queue; other threads pass object identifiers. The class-level helpers
// (conversions, sort keys, type names) are free of per-item state and run anywhere.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "Model/objects/AudioEntitySorting.h"
#include "Model/objects/AudioEntityType.h"
#include "Model/objects/_AudioEntity.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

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

    // Stored keys, plus "relativeDate": the created time as a relative date (lists of newly
    // added items are sectioned by it).
    platform::AttributeValue keyValue(std::string_view key) const override;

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
    bool isCached() const { return isSet(AudioEntityAttribute::cacheId); }

    // ---- update from a server record (a dictionary as the JSON or XML reader gives it)
    // Returns true when at least one attribute that counts as a change was written.
    bool updateFromDict(const platform::Value& item);
    void updateMediaFolder(const std::string* mediaFolderId);
    void updatePlaylistAttributesFromDict(const platform::Value& item, const std::string* currentUser);
    void updateBookmarkAttributesFromDict(const platform::Value& item);
    std::int32_t entityTypeFromServerMediaType() const;
    // The genre most children have (the first met among equally frequent ones); nothing when
    // no child has one.
    std::optional<std::string> findGenreFromChildren() const;
    // Sets `genre` to that when it differs (nothing clears the genre).
    void assignGenreFromChildren();

private:
    bool updateStarringFrom(const platform::Value& item);

public:

    // ---- navigation (AudioEntityNavigation.cpp)
    using Ptr = std::shared_ptr<AudioEntity>;
    using List = std::vector<Ptr>;
    // Fetch results of the AudioEntity entity, typed.
    static List listFromObjects(const std::vector<std::shared_ptr<platform::ManagedObject>>& objects) {
        List out;
        out.reserve(objects.size());
        for (const auto& o : objects) out.push_back(std::static_pointer_cast<AudioEntity>(o));
        return out;
    }

    std::shared_ptr<platform::ManagedObjectContext> context() const { return managedObjectContext(); }
    Ptr self() { return std::static_pointer_cast<AudioEntity>(shared_from_this()); }
    List children() const;
    List parents() const;

    void initAudioEntity(const Ptr& parent, const platform::Value& providerIdentifier);
    void addParent(const Ptr& parent);
    Ptr parentWithType(std::int32_t type) const;
    Ptr recursiveParentWithType(std::int32_t type) const;
    Ptr parentAlbum() const { return recursiveParentWithType(AudioEntityTypeAlbum); }
    Ptr parentArtist() const { return recursiveParentWithType(AudioEntityTypeArtist); }
    Ptr parentPodcast() const { return recursiveParentWithType(AudioEntityTypePodcast); }
    Ptr parentPlayQueue() const { return recursiveParentWithType(AudioEntityTypePlayQueue); }
    Ptr parentGenre() const { return recursiveParentWithType(AudioEntityTypeGenre); }
    Ptr parentFolder() const;
    List childItemsReferencing(const Ptr& item);
    List getAllAncestors() const;
    List recursiveParentList(bool includeSelf);
    List recursiveChildList(bool includeSelf);
    Ptr resolvedIfSymlink();

    Ptr childNamed(const std::string& name, std::int32_t type) const;
    List childrenNamed(const std::string& name, bool useLikeMatching);
    // The children named so (LIKE with `*` and `?`, or equal; case and accents ignored),
    // sorted by name and then by server id with digit runs read as numbers.
    platform::FetchRequest fetchRequestForChildrenNamed(const std::string& name, bool useLikeMatching) const;
    Ptr fetchChildWithID(const platform::Value& identifier, platform::Error* error = nullptr);
    Ptr fetchChildWithStreamID(const std::string& streamId, platform::Error* error = nullptr);
    // The child of that type with that server id; duplicates are cleaned up, keeping one.
    Ptr fetchChildWithID(const platform::Value& identifier, std::int32_t type, platform::Error* error);
    Ptr fetchArtistWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeArtist, nullptr); }
    Ptr fetchAlbumWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeAlbum, nullptr); }
    Ptr fetchTrackWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeTrack, nullptr); }
    Ptr fetchMediaFolderkWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeRoot, nullptr); }
    Ptr fetchFolderWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeFolder, nullptr); }
    Ptr fetchPlaylistWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypePlaylist, nullptr); }
    Ptr fetchGenreWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeGenre, nullptr); }
    Ptr fetchPodcastWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypePodcast, nullptr); }
    Ptr fetchPodcastEpisodeWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypePodcastEpisode, nullptr); }
    Ptr fetchBookmarkWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeBookmark, nullptr); }
    Ptr fetchRadioStationWithId(const platform::Value& id) { return fetchChildWithID(id, AudioEntityTypeRadioStation, nullptr); }
    List childrenWithProviderIds(const std::vector<std::string>& ids);

    platform::Predicate childrenPredicate() const;
    platform::FetchRequest fetchRequestForChildrenDefaultSorting() const;
    bool shouldRandomizeChildOrder() const;
    platform::FetchRequest fetchRequestForChildProviderIds() const;
    std::vector<platform::ObjectID> objectIdsOfChildren();
    List childrenInDefaultOrder();
    List newestChildren(std::size_t n);
    List newestChildrenInPublishOrder(std::size_t n);
    platform::FetchRequest fetchRequestForEmptyChildren() const;
    std::vector<platform::ObjectID> objectIdsOfEmptyChildren();
    void deleteEmptyChildren();
    // Deletes every child, saving after every 50th; stops after the deletion during which
    // `cancel` was set (set from another thread). A save that fails stops it too: its error is
    // answered and the unsaved deletions stay in the context for the caller to roll back.
    [[nodiscard]] std::optional<platform::Error> deleteAllChildrenIncrementally(const std::atomic<bool>& cancel);
    bool isSame(const AudioEntity& other) const;
    bool containsChildSimilarTo(const AudioEntity& other) const;

    List trackList();
    List recursiveTrackList();
    std::vector<std::optional<std::string>> providerIdsForTrackList();
    std::vector<std::string> recursiveProviderIdList();

    bool haveResumePoint();
    bool firstChildHaveResumePoint();
    void updateContainerPlaybackPosition(std::int32_t seconds);
    void resetFetchHelperProperties();

    // ---- cache state, offline counts and saving (AudioEntityCache.cpp)
    bool isScheduledForCaching() const { return !isCached() && cacheRequestPriorityValue() != 0; }
    bool isCandidateForCaching() const { return !isCached() && cacheRequestPriorityValue() == 0; }
    bool hasPlaybackCacheRequestPriority() const {
        auto p = cacheRequestPriorityValue();
        return p > 0 && p < 10;
    }
    bool setPlaybackCacheRequestPriority();
    // Sets the cache id and keeps the offline counts up the graph (the plain setter of the
    // generated layer does not).
    void setCacheId(std::optional<std::string> cacheId);
    void updateCacheId(std::optional<std::string> cacheId);
    void clearCacheData();
    void adjustCachedChildrenCount(bool up);
    void adjustParentCachedChildrenCount(bool up);
    bool updateCachedChildData();
    platform::FetchRequest fetchRequestForChildrenWithCacheAttributes() const;
    List childrenWithCacheAttributes();
    void updateBookmarkFromTargetEntity(const Ptr& target);
    static List fetchTrackWithCacheId(platform::ManagedObjectContext& context, const std::string& cid,
                                      platform::Error* error = nullptr);
    static List fetchItemsWithCacheRelevance(platform::ManagedObjectContext& context, platform::Error* error = nullptr);
    bool save(platform::Error* error = nullptr);

    // ---- starring
    bool isStarred() const { return isSet(AudioEntityAttribute::starredDate); }
    bool setStarring(bool starred);
    void toggleStarring() { setStarring(!isStarred()); }
    void starLocally();
    void unstarLocally();
    void starringSynced();
    std::optional<List> fetchStarredChildren();

    // ---- playlist state (every question answers NO on an item that is not a playlist)
    bool isPlaylist() const { return type() == AudioEntityTypePlaylist; }
    bool isOwnedPlaylist() const { return isPlaylist() && hasFlag(AudioEntityFlagCurrentUserIsOwner); }
    bool isPublicPlaylist() const { return isPlaylist() && hasFlag(AudioEntityFlagPublic); }
    bool needServerSync() const { return isPlaylist() && hasFlag(AudioEntityFlagModifiedNeedServerSync); }
    bool isDeletedLocally() const {
        return isPlaylist() && hasFlag(AudioEntityFlagDeletedNeedServerSync | AudioEntityFlagPendingDeletion);
    }
    bool isDeletedNeedingSync() const { return isPlaylist() && hasFlag(AudioEntityFlagDeletedNeedServerSync); }
    bool isAddedLocally() const {
        return isPlaylist() && hasFlag(AudioEntityFlagAddedNeedServerSync) &&
               !hasFlag(AudioEntityFlagDeletedNeedServerSync);
    }
    void setOwnedPlaylist(bool owned);
    void setPublicPlaylist(bool isPublic);
    void playlistAddedButUnsynced();
    void playlist_markSyncNeeded();
    void playlist_markDeleted();
    void playlistSyncedWithResult(bool success);
    std::vector<std::string> playlist_trackIds();
    void appendPlaylistTracks(const List& items);
    bool playlist_removeTrack(const Ptr& track);
    // Removes the one entry at `position` of the track-identifier list, which must name the
    // track (a track listed twice keeps its other entry); answers whether it saved.
    bool playlist_removeTrackAtPosition(std::size_t position, const Ptr& track);
    std::optional<List> fetchEditablePlaylists();
    std::optional<List> fetchModifiedPlaylists();
    std::optional<List> modifiedPlaylists() { return fetchModifiedPlaylists(); }

    // ---- other flags
    bool isSelected() const { return hasFlag(AudioEntityFlagSelected); }
    void setSelected(bool selected);
    bool isLocalRadioStation() const { return isRadioStation() && hasFlag(AudioEntityFlagAddedNeedServerSync); }
    void setIsLocalRadioStation(bool local);
    bool reverseChronoSorting() const { return hasFlag(AudioEntityFlagReverseChronoSorting); }
    void setReverseChronoSorting(bool reverse);
    void toggleReverseChronoSorting() { setReverseChronoSorting(!reverseChronoSorting()); }

private:
    // The playlist's offline count from its entries: 1 when some listed track is cached.
    void recomputePlaylistOfflineCount(const std::vector<std::string>& ids);
    List fetchChildren(const platform::FetchRequest& request, platform::Error* error = nullptr);
};

}  // namespace tonaric
