#pragma once
// The interface through which the server client hands what a server answered to the library
// repository, and the progress notification the repository posts while it imports a harvest.
//
// The client never writes the library database: it passes the reply's records (dictionaries
// and arrays of dictionaries keyed as the Subsonic API names them) to a consumer.
//
// Threads: every callback is sent on the main thread. The consumer may hand the work to
// background contexts; the client waits for it only through the batch continuation.
// MediaHarvesterNotification::sendNotificationWithType posts on the calling thread.

#include "Model/server/SubsonicResponse.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tonaric {

class AudioEntity;
class MediaHarvesterBase;

using HarvestEntity = std::shared_ptr<AudioEntity>;
using OptionalId = std::optional<std::string>;
using OptionalError = std::optional<platform::Error>;

// Every member has a default body: a consumer overrides what it stores. The default end of a
// batch calls the continuation at once, so that a consumer that keeps nothing of a batch
// does not hold back the caller waiting on it.
class MediaHarvesterDelegate {
public:
    using Client = MediaHarvesterBase;
    using Array = platform::Array;
    using Value = platform::Value;

    virtual ~MediaHarvesterDelegate() = default;

    // ---- harvest (to the consumer given to getMedia / getUpdatedMedia)
    virtual void harvesterWillBegin(Client&) {}
    virtual void harvesterFoundMediaFolders(Client&, const Array&) {}
    virtual void harvesterFoundArtists(Client&, const Array&) {}
    virtual void harvesterFoundFolders(Client&, const Array&, const OptionalId& /*musicFolderId*/) {}
    virtual void harvesterDidBeginAlbumHarvest(Client&) {}
    virtual void harvesterFoundAlbums(Client&, const Array&, const OptionalId& /*mediaFolder*/) {}
    virtual void harvesterDidFinishAlbumHarvest(Client&) {}
    virtual void harvesterFoundRadioStations(Client&, const Array&) {}
    virtual void harvesterFoundPlaylists(Client&, const Array&) {}
    virtual void harvesterFoundPlaylist(Client&, const Value& /*playlist*/, const Array& /*entries*/) {}
    virtual void harvesterDidFinish(Client&, const OptionalError&) {}

    // ---- browse, refresh and podcasts (to browseMediaConsumer)
    virtual void harvesterBrowsedToArtistsContainer(Client&, const HarvestEntity&, const Array&) {}
    virtual void harvesterBrowsedToArtist(Client&, const HarvestEntity&, const Array& /*albums*/) {}
    virtual void harvesterBrowsedToAlbum(Client&, const HarvestEntity&, const Array& /*tracks*/) {}
    virtual void harvesterBrowsedToFolder(Client&, const HarvestEntity&, const Array& /*folders*/,
                                          const std::optional<Array>& /*files*/, const OptionalId& /*musicFolderId*/) {}
    virtual void harvesterBrowsedToPlaylistContainer(Client&, const HarvestEntity&, const Array&) {}
    virtual void harvesterRefreshPlaylist(Client&, const Value& /*info*/, const Array& /*tracks*/) {}
    virtual void harvesterFailedToRefreshPlaylist(Client&, const std::string& /*playlistId*/, const platform::Error&) {}
    virtual void harvesterRefreshPlaylists(Client&, const Array&) {}
    virtual void harvesterBrowsedToGenresContainer(Client&, const HarvestEntity&, const Array&) {}
    virtual void harvesterFoundGenres(Client&, const Array&) {}
    virtual void harvesterBrowsedToPodcastsContainer(Client&, const HarvestEntity&, const Array&) {}
    virtual void harvesterBrowsedToPodcast(Client&, const Value& /*channel*/, const HarvestEntity& /*container*/) {}
    virtual void harvesterFoundPodcasts(Client&, const Array&) {}
    virtual void harvesterFoundPodcastEpisodes(Client&, const Array&) {}
    virtual void harvesterBrowsedToBookmarksContainer(Client&, const HarvestEntity&, const Array&) {}
    virtual void harvesterFailedToBrowse(Client&, const HarvestEntity&, const platform::Error&) {}

    // ---- batches of loads and queries (to browseMediaConsumer)
    virtual void harvesterWillBeginBatchOperation(Client&) {}
    virtual void harvesterBatchUpdateArtist(Client&, const HarvestEntity&, const Array& /*albums*/) {}
    virtual void harvesterBatchUpdateAlbumWithId(Client&, const std::string& /*albumId*/, const Array& /*tracks*/,
                                                 const HarvestEntity& /*artist*/) {}
    virtual void harvesterBatchUpdateAlbum(Client&, const HarvestEntity&, const Array& /*tracks*/) {}
    virtual void harvesterBatchUpdateFolderWithInfo(Client&, const Value& /*folder*/, const Array& /*files*/,
                                                    const Array& /*subFolders*/) {}
    // The same with the songs read a slice at a time (none when `files` is empty); by default
    // they are all read first, and a folder whose songs do not all read is failed instead.
    virtual void harvesterBatchUpdateFolderWithFileSlices(Client& client, const Value& folder,
                                                          const SubsonicFileSlices& files, const Array& subFolders) {
        Array all;
        if (files)
            if (auto error = files(1024, [&](Array& songs) { all.insert(all.end(), songs.begin(), songs.end()); })) {
                harvesterBatchUpdateOperationFailed(client, *error);
                return;
            }
        harvesterBatchUpdateFolderWithInfo(client, folder, all, subFolders);
    }
    virtual void harvesterBatchFoundArtists(Client&, const Array&) {}
    virtual void harvesterBatchFoundAlbums(Client&, const Array&, const OptionalId&) {}
    virtual void harvesterBatchFoundSongs(Client&, const Array&, const OptionalId&) {}
    virtual void harvesterBatchFoundStarredSongIds(Client&, const Array& /*songIds*/, const Array& /*albumIds*/,
                                                   const Array& /*artistIds*/) {}
    virtual void harvesterBatchFoundArtistInfo(Client&, const Value& /*info*/, const Array& /*similarArtistIds*/,
                                               const HarvestEntity& /*artist*/) {}
    virtual void harvesterBatchFoundAlbumInfo(Client&, const Value& /*info*/, const HarvestEntity& /*album*/) {}
    virtual void harvesterBatchUpdateOperationFailed(Client&, const platform::Error&) {}
    // Ends a batch: the consumer calls `continueWith` (when there is one) once it has stored
    // what the batch brought; until then the caller waiting on the batch does not continue.
    virtual void harvesterDidFinishBatchOperation(Client&, const HarvestEntity& /*entity*/,
                                                  std::function<void()> continueWith) {
        if (continueWith) continueWith();
    }
    // Ends a batch whose client was released before it could finish it: nothing more
    // arrives for it and no caller waits on the consumer.
    virtual void harvesterBatchOperationLostItsClient() {}
};

// ---- the harvest progress notification

inline constexpr const char* kMediaHarvesterNotification = "kMediaHarvesterNotification";
inline constexpr const char* kMediaHarvesterNotificationTypeKey = "kMediaHarvesterNotificationTypeKey";
inline constexpr const char* kMediaHarvesterNotificationCountKey = "kMediaHarvesterNotificationCountKey";

enum MediaHarvesterNotificationType : std::uint64_t {
    MediaHarvesterNotificationTypeBegin = 0,
    MediaHarvesterNotificationTypeArtistsFound = 1,
    MediaHarvesterNotificationTypeAlbumsFound = 2,
    MediaHarvesterNotificationTypeFoldersFound = 3,
    MediaHarvesterNotificationTypePlaylistsFound = 4,
    MediaHarvesterNotificationTypePlaylistFound = 5,
    MediaHarvesterNotificationTypeArtistsStored = 6,
    MediaHarvesterNotificationTypeAlbumsStored = 7,
    MediaHarvesterNotificationTypeFoldersStored = 8,
    MediaHarvesterNotificationTypePlaylistsStored = 9,
    MediaHarvesterNotificationTypePlaylistStored = 10,
    MediaHarvesterNotificationTypeFinished = 11,
};

class MediaHarvesterNotification {
public:
    // The notification's sender: the class itself, as an identity.
    static const void* notificationObject();

    // Posts "kMediaHarvesterNotification" on the default centre from the calling thread.
    static void sendNotificationWithType(std::uint64_t type, std::int64_t count);
    // Type and count read from a notification's user info; 0 and 0 where missing.
    static MediaHarvesterNotification newWithNotification(const platform::Notification* notification);
    MediaHarvesterNotification() = default;
    explicit MediaHarvesterNotification(const platform::Notification* notification);

    std::uint64_t notificationType() const { return type_; }
    std::int64_t count() const { return count_; }

private:
    std::uint64_t type_ = 0;
    std::int64_t count_ = 0;
};

}  // namespace tonaric
