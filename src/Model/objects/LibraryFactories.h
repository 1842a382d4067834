#pragma once
// Creating servers with their container tree, library items (one create and, for most kinds,
// one update-or-create per entity type), addresses, pending server operations and information
// records, and deleting playlists and symbolic links. Each works in the given context, on its
// queue; none saves unless it says so.

#include <cstdint>
#include <memory>
#include <string>

#include "Model/objects/AudioEntity.h"
#include "platform/foundation/Value.h"

namespace platform {
class ManagedObjectContext;
}

namespace tonaric {

class AlbumInfo;
class ArtistInfo;
class MediaProvider;
class MediaProviderAddress;
class PendingServerOperation;

using Context = platform::ManagedObjectContext;
using EntityPtr = std::shared_ptr<AudioEntity>;
using ProviderPtr = std::shared_ptr<MediaProvider>;

// ---- servers and containers
// A new server with its twelve containers; permanent ids are obtained, nothing is saved.
ProviderPtr createMediaProviderNamed(Context& ctx, const std::string& name, std::int16_t providerType);
bool _createGenresRootIfMissing(Context& ctx, MediaProvider& server);
bool _createPodcastsContainerIfMissing(Context& ctx, MediaProvider& server);
bool _createPodcastEpisodesContainerIfMissing(Context& ctx, MediaProvider& server);
bool _createBookmarksContainerIfMissing(Context& ctx, MediaProvider& server);
bool _createMediafoldersRootIfMissing(Context& ctx, MediaProvider& server);
bool _createRadioStationsRootIfMissing(Context& ctx, MediaProvider& server);
// The same, saving the context when a container was made.
void createGenresRootIfMissing(Context& ctx, MediaProvider& server);
void createPodcastsContainerIfMissing(Context& ctx, MediaProvider& server);  // both podcast containers
void createBookmarksContainerIfMissing(Context& ctx, MediaProvider& server);
void createMediafoldersRootIfMissing(Context& ctx, MediaProvider& server);
void createRadioStationsRootIfMissing(Context& ctx, MediaProvider& server);

// ---- library items
EntityPtr createAudioEntity(Context& ctx, std::int32_t type, const platform::Value& providerId, const EntityPtr& parent);
EntityPtr createArtist(Context& ctx, const platform::Value& id, const EntityPtr& artistsContainer);
EntityPtr createAlbum(Context& ctx, const platform::Value& id, const EntityPtr& parent);
EntityPtr createTrack(Context& ctx, const platform::Value& id, const EntityPtr& parent);
EntityPtr createFolder(Context& ctx, const platform::Value& id, const EntityPtr& parent);
EntityPtr createPlaylist(Context& ctx, const platform::Value& id, const EntityPtr& parent);
EntityPtr createGenre(Context& ctx, const platform::Value& id, const EntityPtr& genreContainer);
EntityPtr createPodcast(Context& ctx, const platform::Value& id, const EntityPtr& podcastsContainer);
EntityPtr createPodcastEpisode(Context& ctx, const platform::Value& id, const EntityPtr& parent);
EntityPtr createBookmark(Context& ctx, const platform::Value& id, const EntityPtr& bookmarksContainer);
EntityPtr createMediaFolder(Context& ctx, const platform::Value& id, const EntityPtr& mediaFoldersContainer);
EntityPtr createRadioStation(Context& ctx, const platform::Value& id, const EntityPtr& radioStationsContainer);

// The child of the container with that id, or a new one below it.
EntityPtr updateOrCreateArtist(Context& ctx, const platform::Value& id, const EntityPtr& artistsContainer);
EntityPtr updateOrCreateFolder(Context& ctx, const platform::Value& id, const EntityPtr& parentFolder);
EntityPtr updateOrCreateGenre(Context& ctx, const platform::Value& id, const EntityPtr& genreContainer);
EntityPtr updateOrCreatePodcast(Context& ctx, const platform::Value& id, const EntityPtr& podcastsContainer);
EntityPtr updateOrCreateBookmark(Context& ctx, const platform::Value& id, const EntityPtr& bookmarksContainer);
EntityPtr updateOrCreateMediaFolder(Context& ctx, const platform::Value& id, const EntityPtr& mediaFoldersContainer);
EntityPtr updateOrCreateRadioStation(Context& ctx, const platform::Value& id, const EntityPtr& radioStationsContainer);
EntityPtr updateOrCreatePlaylist(Context& ctx, const platform::Value& id, const EntityPtr& playlistsContainer);
// Found in or created below the all-items container, then linked to the owner; nothing for
// an empty id.
EntityPtr updateOrCreateAlbum(Context& ctx, const platform::Value& id, const EntityPtr& artist,
                              const EntityPtr& allAlbumsContainer);
EntityPtr updateOrCreateTrack(Context& ctx, const platform::Value& id, const EntityPtr& album,
                              const EntityPtr& allTracksContainer);
EntityPtr updateOrCreatePodcastEpisode(Context& ctx, const platform::Value& id, const EntityPtr& podcastChannel,
                                       const EntityPtr& episodesContainer);

EntityPtr createFolderNamed(Context& ctx, const std::string& name, const EntityPtr& parent);
EntityPtr createPlaylistNamed(Context& ctx, const std::string& name, const std::string& comment, bool shared,
                              const EntityPtr& parent);
void deletePlaylist(Context& ctx, const EntityPtr& playlist);
void deleteSymlink(Context& ctx, const EntityPtr& symlink);

// ---- addresses, pending operations, information records
std::shared_ptr<MediaProviderAddress> createProviderAdress(Context& ctx, const std::string& address,
                                                           const std::string& name);
std::shared_ptr<MediaProviderAddress> addProviderAddress(Context& ctx, const std::string& address,
                                                         const std::string& name, MediaProvider& server);
// Inserts the record on the server's queue and saves.
std::shared_ptr<PendingServerOperation> createPendingServerOperationForServer(Context& ctx, std::int16_t operationType,
                                                                              const std::string& providerId,
                                                                              std::int16_t entityType,
                                                                              const ProviderPtr& server);
std::shared_ptr<AlbumInfo> createAlbumInfoForAlbum(Context& ctx, const EntityPtr& album);
std::shared_ptr<ArtistInfo> createArtistInfoForArtist(Context& ctx, const EntityPtr& artist);

// Makes the ids of every object inserted in the context so far permanent.
void obtainPermanentIDsForInsertedObjects(Context& ctx);

}  // namespace tonaric
