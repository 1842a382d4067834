#pragma once
// AudioEntityRepository: the library repository of the selected server. It writes what the
// server client finds into the library database and answers for library items. As the
// harvest consumer and browse consumer of the server client it receives records on the main
// thread and imports them on private-queue contexts: during a harvest one import context
// whose blocks run one at a time in the order the callbacks came; outside a harvest a new
// child context per callback. Known items are found through in-memory maps of server id to
// object identifier, one look-up per record.
//
// Threads: callbacks arrive on the main thread and only schedule work; imports run on
// private queues; the maps are read and written under their own locks from any of them.
// Items never cross contexts: only permanent object identifiers do.

#include "Model/repository/ProviderIdMap.h"
#include "Model/server/MediaHarvesterDelegate.h"
#include "platform/foundation/Operation.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tonaric {

class AlbumInfo;
class ArtistInfo;
class AudioEntity;
class MediaProvider;
class RadioStationMetadata;

class AudioEntityRepository : public MediaHarvesterDelegate, public std::enable_shared_from_this<AudioEntityRepository> {
public:
    using Ptr = std::shared_ptr<AudioEntityRepository>;
    using Context = platform::ManagedObjectContext;
    using ContextPtr = std::shared_ptr<Context>;
    using EntityPtr = std::shared_ptr<AudioEntity>;

    // `moc` is the main-thread context; `server` the selected server, an object of it.
    static Ptr newRepositoryForManagedObjectContext(ContextPtr moc, const std::shared_ptr<MediaProvider>& server);
    ~AudioEntityRepository() override;

    void configureForNewMediaProvider(const std::shared_ptr<MediaProvider>& server);
    // Rebuilds the maps in one block on the main context's queue (asynchronous).
    void loadProviderIdMaps();

    // ---- class-level helpers
    static ProviderIdToObjectId createProviderIdToObjectIdMappingForArray(const std::vector<EntityPtr>& items);
    static ProviderIdTable createProviderIdTableForArray(const std::vector<EntityPtr>& items);
    static std::optional<std::string> makeString(const platform::Value& v);
    static std::vector<EntityPtr> objectsWithIDs(const std::vector<platform::ObjectID>& ids, Context& context);
    // Items with offline content: cached tracks (-1) and containers with cached children.
    static platform::Predicate availableOfflinePredicate();

    // ---- containers and maps
    const ContextPtr& moc() const { return moc_; }
    platform::ObjectID mediaProviderId() const { return serverId_; }
    platform::ObjectID artistsContainerId() const { return artistsContainerId_; }
    platform::ObjectID albumsContainerId() const { return albumsContainerId_; }
    platform::ObjectID tracksContainerId() const { return tracksContainerId_; }
    platform::ObjectID playlistsContainerId() const { return playlistsContainerId_; }
    platform::ObjectID foldersContainerId() const { return foldersContainerId_; }
    platform::ObjectID rootFolderId() const { return foldersContainerId_; }
    platform::ObjectID genresContainerId() const { return genresContainerId_; }
    platform::ObjectID podcastsContainerId() const { return podcastsContainerId_; }
    platform::ObjectID podcastsEpisodesContainerId() const { return podcastsEpisodesContainerId_; }
    platform::ObjectID bookmarksContainerId() const { return bookmarksContainerId_; }
    platform::ObjectID mediaFoldersContainerId() const { return mediaFoldersContainerId_; }
    platform::ObjectID radioStationsContainerId() const { return radioStationsContainerId_; }
    std::shared_ptr<const ProviderIdTable> artistMap() const { return artistMap_.snapshot(); }
    std::shared_ptr<const ProviderIdTable> albumMap() const { return albumMap_.snapshot(); }
    std::shared_ptr<const ProviderIdTable> folderMap() const { return folderMap_.snapshot(); }
    std::shared_ptr<const ProviderIdTable> trackMap() const { return trackMap_.snapshot(); }
    std::shared_ptr<const ProviderIdTable> genreMap() const { return genreMap_.snapshot(); }
    ObjectIdSet removedAlbums() const { return albumMap_.removedAlbums(); }
    // The import context of the running harvest; none while idle.
    ContextPtr importMoc() const;
    // The imports of the harvest, queued and running, are left undone: the one running stops
    // at its next record, what they saved stays, and the next harvest fetches the rest again.
    // A harvest that ends cancelled (the server went away) does it too; the app does it when
    // it terminates, also after the client has heard every reply. Until the next harvest
    // begins (any thread).
    void abandonHarvestImports() { importsAbandoned_.store(true, std::memory_order_release); }
    bool harvestImportsAbandoned() const { return importsAbandoned_.load(std::memory_order_acquire); }
    bool isHarvesting() const { return importMoc() != nullptr; }
    std::string debugDescription() const;

    // ---- the harvest (MediaHarvesterDelegate)
    void harvesterWillBegin(Client& client) override;
    void harvesterDidFinish(Client& client, const OptionalError& error) override;
    void harvesterFoundArtists(Client& client, const Array& artists) override;
    void harvesterFoundFolders(Client& client, const Array& folders, const OptionalId& musicFolderId) override;
    void harvesterDidBeginAlbumHarvest(Client& client) override;
    void harvesterFoundAlbums(Client& client, const Array& albums, const OptionalId& mediaFolder) override;
    void harvesterDidFinishAlbumHarvest(Client& client) override;

    // ---- browse results (RepositoryBrowseImport.cpp)
    void harvesterBrowsedToArtistsContainer(Client& client, const HarvestEntity& container, const Array& artists) override;
    void harvesterBrowsedToFolder(Client& client, const HarvestEntity& folder, const Array& subFolders,
                                  const std::optional<Array>& files, const OptionalId& musicFolderId) override;
    void harvesterBrowsedToArtist(Client& client, const HarvestEntity& artist, const Array& albums) override;
    void harvesterBrowsedToAlbum(Client& client, const HarvestEntity& album, const Array& tracks) override;
    void harvesterFailedToBrowse(Client& client, const HarvestEntity& item, const platform::Error& error) override;
    // Stores an artist's albums / an album's tracks in the context (no save, no reset); the
    // items stored are returned.
    std::vector<EntityPtr> processAlbumData(const Array& albums, const EntityPtr& artist, const EntityPtr& albumsContainer,
                                            const OptionalId& musicFolderId, Context& context);
    std::vector<EntityPtr> processTracksData(const Array& tracks, const EntityPtr& album, const EntityPtr& tracksContainer,
                                             const OptionalId& musicFolderId, Context& context);
    std::vector<EntityPtr> processArtistData(const Array& artists, const EntityPtr& artistsContainer, Context& context);

    // ---- the file cache's reports (they arrive on the thread that changed the cache)
    void fileCacheDidClear();
    void fileCacheAddedFile(const std::string& path, const std::string& cacheId, const std::string& url,
                            const platform::ObjectID& item);
    void fileCacheRemovedFile(const std::string& path, const std::string& cacheId);
    // Removes a cached file whose track left the library (the app points it at the audio
    // file cache). Called on the main thread.
    std::function<void(const std::string& cacheId)> releaseCachedFile;

    // ---- parent resolution and batch updates (RepositoryBatchUpdates.cpp)
    EntityPtr artistFromArtistId(const std::string& id, Context& context) const;
    EntityPtr albumFromAlbumId(const std::string& id, Context& context) const;
    EntityPtr folderFromFolderId(const std::string& id, Context& context) const;
    EntityPtr genreFromGenreId(const std::string& id, Context& context) const;
    bool resolveParentObjectsForAudioEntity(const EntityPtr& item, Context& context);
    bool resolveParentObjectsForAudioEntity(const EntityPtr& item) { return resolveParentObjectsForAudioEntity(item, *moc_); }
    // Completion on the main thread with the item and its counterpart (folder of an artist,
    // artist of a folder, folder of an album), both main-context items.
    void fetchCounterPartForEntity(const EntityPtr& item, std::function<void(EntityPtr, EntityPtr)> completion);
    bool resolveParentFolderForEntity(const EntityPtr& item);
    static EntityPtr resolvedAudioEntityFor(const EntityPtr& item);
    void harvesterWillBeginBatchOperation(Client& client) override;
    void harvesterDidFinishBatchOperation(Client& client, const HarvestEntity& entity,
                                          std::function<void()> continueWith) override;
    void harvesterBatchOperationLostItsClient() override;
    void harvesterBatchUpdateAlbumWithId(Client& client, const std::string& albumId, const Array& tracks,
                                         const HarvestEntity& artist) override;
    void harvesterBatchUpdateAlbum(Client& client, const HarvestEntity& album, const Array& tracks) override;
    void harvesterBatchUpdateArtist(Client& client, const HarvestEntity& artist, const Array& albums) override;
    void harvesterBatchUpdateFolderWithInfo(Client& client, const Value& folder, const Array& files,
                                            const Array& subFolders) override;
    void harvesterBatchUpdateFolderWithFileSlices(Client& client, const Value& folder, const SubsonicFileSlices& files,
                                                  const Array& subFolders) override;
    void harvesterBatchFoundArtists(Client& client, const Array& artists) override;
    void harvesterBatchFoundAlbums(Client& client, const Array& albums, const OptionalId& musicFolderId) override;
    void harvesterBatchFoundSongs(Client& client, const Array& songs, const OptionalId& musicFolderId) override;
    void harvesterBatchUpdateOperationFailed(Client& client, const platform::Error& error) override;

    // ---- genres, the server's starred lists, information records (RepositoryQueryImport.cpp)
    void harvesterFoundGenres(Client& client, const Array& genres) override;
    void harvesterBrowsedToGenresContainer(Client& client, const HarvestEntity& container, const Array& genres) override;
    // Stores the genre records below the container on the context's queue; stored genres the
    // records no longer list go, unless the records match none of them.
    void processGenres(const Array& genres, const platform::ObjectID& genresContainer, const ContextPtr& context);
    void harvesterBatchFoundStarredSongIds(Client& client, const Array& songIds, const Array& albumIds,
                                           const Array& artistIds) override;
    // Makes the starring of the container's children follow the server's list of starred ids;
    // a star changed here and not yet sent stays. Does not save.
    static void updateStarringInContainer(const EntityPtr& container, const std::vector<std::string>& ids);
    void harvesterBatchFoundArtistInfo(Client& client, const Value& info, const Array& similarArtistIds,
                                       const HarvestEntity& artist) override;
    void harvesterBatchFoundAlbumInfo(Client& client, const Value& info, const HarvestEntity& album) override;
    std::uint64_t batchOperationCount() const;
    ContextPtr batchOperationMoc() const;

    // ---- podcasts and bookmarks (RepositoryPodcastImport.cpp)
    void harvesterFoundPodcasts(Client& client, const Array& channels) override;
    void harvesterBrowsedToPodcastsContainer(Client& client, const HarvestEntity& container, const Array& channels) override;
    void harvesterBrowsedToPodcast(Client& client, const Value& channel, const HarvestEntity& container) override;
    void harvesterFoundPodcastEpisodes(Client& client, const Array& episodes) override;
    void harvesterBrowsedToBookmarksContainer(Client& client, const HarvestEntity& container, const Array& bookmarks) override;
    // Stores the channel records below the podcasts container on the context's queue. Stored
    // channels the records no longer list go (unless the records match none of them); a
    // reply of one channel with its episodes is a browse of that channel and removes nothing.
    void processPodcasts(const Array& channels, const platform::ObjectID& podcastsContainer,
                         const platform::ObjectID& episodesContainer, const ContextPtr& context,
                         bool removeVanished = true);
    // The episode list of one channel record ("episode"); with no channel the episodes are
    // stored in the episodes container only. A record without an episode list leaves the
    // stored episodes as they are. Runs in the context of the items; does not save.
    void updatePodcast(const EntityPtr& channel, const Value& record, const EntityPtr& episodesContainer);
    // One episode below its channel and the episodes container; whether it changed.
    static bool addOrUpdateEpisodeFromDict(const Value& record, const EntityPtr& channel,
                                           const EntityPtr& episodesContainer);
    void processBookmarks(const Array& bookmarks, const platform::ObjectID& bookmarksContainer, const ContextPtr& context);
    // Mirrors a bookmark the server has just accepted: a copy of the item (read now, on the
    // item's own context's thread) below the bookmarks container, under the item's stream id,
    // else its server id. `stored` runs on the main thread once saved.
    void createOrUpdateBookmarkFor(const EntityPtr& item, std::function<void()> stored = nullptr);
    void deleteBookmarkWithId(const std::string& id, std::function<void()> stored = nullptr);

    // ---- playlists (RepositoryPlaylistImport.cpp)
    void harvesterFoundPlaylists(Client& client, const Array& playlists) override;
    void harvesterRefreshPlaylists(Client& client, const Array& playlists) override;
    void harvesterBrowsedToPlaylistContainer(Client& client, const HarvestEntity& container,
                                             const Array& playlists) override;
    void harvesterFoundPlaylist(Client& client, const Value& playlist, const Array& entries) override;
    void harvesterRefreshPlaylist(Client& client, const Value& info, const Array& tracks) override;
    void harvesterFailedToRefreshPlaylist(Client& client, const std::string& playlistId,
                                          const platform::Error& error) override;
    // Gets the server ids of the playlists still to load, on the main thread.
    using PlaylistRefreshBlock = std::function<void(const std::vector<std::string>& playlistIds)>;
    // Stores the server's playlist list below the container on the context's queue. A stored
    // playlist the list lacks goes, unless it was made on the device by its owner and not yet
    // written to the server.
    void updatePlaylists(const Array& playlists, const platform::ObjectID& container,
                         const platform::ObjectID& tracksContainer, const ContextPtr& context,
                         const OptionalId& username, PlaylistRefreshBlock refresh);
    // One playlist's entries on the context's queue: its tracks are stored and its track list
    // rebuilt when it changed. A playlist changed on the device keeps its own list. Saves and
    // resets the context every 100 entries.
    void updatePlaylist(const Value& playlist, const Array& entries, const platform::ObjectID& playlistsContainer,
                        const platform::ObjectID& tracksContainer, const ContextPtr& context,
                        const OptionalId& username);
    // In the containers' context: a loaded playlist counts 1 when one of its entries is a
    // track available offline, else 0. Does not save.
    static void updateOfflineAvailabilityForPlaylistsInPlaylistsContainer(const EntityPtr& playlists,
                                                                          const EntityPtr& tracks);
    // The same for this server's playlists on a worker context; `done` (optional) runs on the
    // main thread once saved.
    void updateOfflineAvailabilityForPlaylists(std::function<void()> done = nullptr);
    // In the item's context: its album (folder) from its album id (folder id) as a parent.
    static void resolveParentAlbumForAudioEntity(const EntityPtr& item, const ProviderIdTable& albums);
    static void resolveParentFolderForAudioEntity(const EntityPtr& item, const ProviderIdTable& folders);

    // ---- media folders and radio stations (RepositoryRadioImport.cpp)
    void harvesterFoundMediaFolders(Client& client, const Array& folders) override;
    void harvesterFoundRadioStations(Client& client, const Array& stations) override;
    // Keeps the container's children in step with the records on the context's queue: new
    // ones made, known ones updated, those no longer listed deleted; local stations always
    // stay. The container's `childCount` follows.
    void processMediaFolders(const Array& folders, const platform::ObjectID& container, const ContextPtr& context);
    void processRadioStations(const Array& stations, const platform::ObjectID& container, const ContextPtr& context);
    // The selected server's station for the description: the one with its stream address, or
    // a new local station. The completion (main thread) gets the main-context item, or
    // nothing when there is no stations container. Call on the main thread; resolves and
    // deletions run one at a time, so one address never gives two stations.
    void resolveRadioStationForMetadata(const RadioStationMetadata& station,
                                        std::function<void(const EntityPtr&)> completion);
    // Deletes the station; the operation (not queued) finishes on the main thread once the
    // deletion is saved. Nothing for an item that is not a radio station. Main thread.
    std::shared_ptr<platform::Operation> deleteRadioStation(const EntityPtr& station);
    // The two containers, made when the server has none yet. Main thread.
    platform::ObjectID ensureMediaFoldersContainer();
    platform::ObjectID ensureRadioStationsContainer();

    // ---- removal of vanished items (on the context's queue; nothing is saved)
    // Members: server id strings (looked up in `map`) or items.
    void handleRemovedObjects(const std::vector<std::string>& providerIds, const ProviderIdTable* map,
                              Context& context);
    void handleRemovedObjects(const std::vector<EntityPtr>& items, Context& context);
    // Deletes the items with their descendants, deepest first. A descendant folder that also
    // hangs below a parent that stays is kept with what it holds, and so is a track that
    // still belongs elsewhere (a folder that stays, or a playlist that lists it): they are
    // only unlinked from the items deleted (a track also loses its album id). An album or
    // folder that stays but lost a track is no longer fully loaded. Cached files of deleted
    // tracks are released.
    void deleteObjectsWithOIDs(const std::vector<platform::ObjectID>& ids, Context& context);

    // ---- library queries (RepositoryLookups.cpp, RepositoryLists.cpp, RepositoryChecks.cpp).
    // Each runs on a new private child context of the main context and answers exactly once,
    // on the main thread, with main-context items; an item deleted before the hand-over is
    // left out, and a missing container gives an empty answer. Names reach the store only as
    // bound values; the LIKE form knows `*` and `?` and nothing else.
    using Items = std::vector<EntityPtr>;
    using ItemsCompletion = std::function<void(Items)>;
    // Children of the container with these server ids, in the order of the ids (ids without
    // a child are skipped).
    void loadChildrenWithIds(const std::vector<std::string>& ids, const platform::ObjectID& container,
                             ItemsCompletion completion);
    void loadChildrenWithIds(const std::vector<std::string>& ids, const EntityPtr& container, ItemsCompletion completion);
    void loadArtistsWithIds(const std::vector<std::string>& ids, ItemsCompletion completion);
    void loadAlbumsWithIds(const std::vector<std::string>& ids, ItemsCompletion completion);
    void loadTracksWithIds(const std::vector<std::string>& ids, ItemsCompletion completion);
    // Children whose name matches (LIKE, or equal), ignoring case and accents, sorted by name
    // and then by numeric server id.
    void fetchChildrenNamed(const std::string& name, bool useLikeMatching, const platform::ObjectID& container,
                            ItemsCompletion completion);
    void fetchArtistsNamed(const std::string& pattern, ItemsCompletion completion);
    void fetchAlbumsNamed(const std::string& pattern, ItemsCompletion completion);
    void fetchPlaylistsNamed(const std::string& pattern, ItemsCompletion completion);
    void fetchRadioStationsNamed(const std::string& pattern, ItemsCompletion completion);
    void fetchPodcastsNamed(const std::string& pattern, ItemsCompletion completion);
    void fetchGenresNamed(const std::string& pattern, ItemsCompletion completion);
    // Children of the folder (of the folders container without one) named exactly so.
    void fetchFolderNamed(const std::string& name, const EntityPtr& parentFolder, ItemsCompletion completion);
    // The top-level folders that belong to the music folders named exactly so, by name:
    // nothing when no music folder has that name.
    void fetchTopFoldersOfMusicFolderNamed(const std::string& name, ItemsCompletion completion);
    // For each {"album", "artist"} entry the one album of that name and artist, in entry
    // order; an entry with none or several is left out.
    void fetchAlbumsForFolders(const Array& entries, ItemsCompletion completion);
    // Whole, starred and cached children of a container, in no defined order.
    void loadChildrenFromContainer(const platform::ObjectID& container, ItemsCompletion completion);
    void fetchAlbums(ItemsCompletion completion);
    void fetchArtists(ItemsCompletion completion);
    void fetchSongs(ItemsCompletion completion);
    void fetchRadioStations(ItemsCompletion completion);
    void fetchPlaylists(ItemsCompletion completion);
    void loadStarredChildrenFromContainer(const platform::ObjectID& container, ItemsCompletion completion);
    void fetchFavouriteAlbums(ItemsCompletion completion);
    void fetchFavouriteArtists(ItemsCompletion completion);
    void fetchFavouriteSongs(ItemsCompletion completion);
    void fetchFavouriteRadioStations(ItemsCompletion completion);
    void fetchFavouritePlaylists(ItemsCompletion completion);
    // Children that have a cache id or cached descendants (an unset offline count is none).
    void loadCachedChildrenFromContainer(const platform::ObjectID& container, ItemsCompletion completion);
    void fetchCachedAlbums(ItemsCompletion completion);
    void fetchCachedArtists(ItemsCompletion completion);
    void fetchCachedSongs(ItemsCompletion completion);
    void fetchCachedPlaylists(ItemsCompletion completion);
    // At most `count` children, newest first: by creation time, or by publish date leaving
    // out what is published in the future.
    void fetchNewestChildren(std::int64_t count, bool usePublishOrder, const platform::ObjectID& container,
                             ItemsCompletion completion);
    void fetchNewestAlbums(std::uint64_t count, ItemsCompletion completion);
    void fetchNewestPodcastEpisodes(std::uint64_t count, ItemsCompletion completion);
    // Albums whose tracks are not loaded, newest first.
    void fetchAlbumsNotFullyLoaded(ItemsCompletion completion);
    // The item's tracks that are starred, or whose album is starred, in track-list order.
    void loadStarredTracksFrom(const EntityPtr& item, ItemsCompletion completion);
    // Up to `count` distinct random tracks; `offline` keeps those available offline; a
    // `fromYear` other than 0 keeps fromYear <= year < toYear (a `toYear` of 0: no upper end).
    void loadRandomSongs(std::uint64_t count, bool offline, std::int64_t fromYear, std::int64_t toYear,
                         ItemsCompletion completion);
    // Up to `count` distinct random songs of these genres (a song of two of them counts once),
    // picked on a worker context: only the picks are read on the main thread.
    void loadRandomSongsOfGenres(const std::vector<platform::ObjectID>& genres, std::uint64_t count,
                                 ItemsCompletion completion);
    // The item as passed in and its stored information record, or none.
    void loadInfoForArtist(const EntityPtr& artist,
                           std::function<void(EntityPtr, std::shared_ptr<ArtistInfo>)> completion);
    void loadInfoForAlbum(const EntityPtr& album, std::function<void(EntityPtr, std::shared_ptr<AlbumInfo>)> completion);
    // Main thread: the artist of that exact name, or none.
    EntityPtr artistFromName(const std::string& name) const;
    // In the item's own context: a track container whose children repeat a server id loses
    // its children and its fully-loaded mark, so that it is loaded again. True when repaired.
    bool checkConsistency(const EntityPtr& item);

    // ---- album counts per year and focus marks (RepositoryFocus.cpp)
    // year -> number of albums; an album without a year counts under 0.
    using YearCounts = std::map<std::int32_t, std::uint64_t>;
    using YearCountsPtr = std::shared_ptr<const YearCounts>;
    // The last counts, or none before the first count; replaced whole, readable from any
    // thread, published on the main thread.
    YearCountsPtr albumCountsPerYear() const;
    YearCountsPtr albumCountsPerYearForCurrentMusicFolder() const;
    void setAlbumCountsPerYear(YearCountsPtr counts);
    void setAlbumCountsPerYearForCurrentMusicFolder(YearCountsPtr counts);
    // Counts every album, and those of the focused media folder, then publishes both and
    // calls the completion (optional) on the main thread.
    void loadAlbumCountsPerYearWithCompletion(std::function<void(YearCountsPtr all, YearCountsPtr current)> completion);
    // The focus operations below run on a worker context, save, and then call their optional
    // completion on the main thread.
    // Main thread. Marks the artists that have albums in the folder and counts its albums;
    // none makes the whole-library counts the current ones.
    void setFocusMediaFolder(const EntityPtr& mediaFolder, std::function<void()> completion = nullptr);
    // In the container's context: an artist with an album in the folder takes its id.
    void focusArtistsContainer(const EntityPtr& artistsContainer, const std::string& mediaFolderId);
    // In the container's context: the current-folder counts from its albums (none: the
    // whole-library counts).
    void updateAlbumCountsFilteredByMusicFolder(const OptionalId& mediaFolderId, const EntityPtr& albumsContainer);
    // Artists with an album from <= year < to get `from` as their year, the others 0.
    // Nothing happens when either year is 0.
    void setArtistFocusFromYear(std::uint64_t fromYear, std::uint64_t toYear, std::function<void()> completion = nullptr);
    // The server ids of the artists with an album from <= year < to, counted on a worker
    // context and answered on the main thread; none for a span with a year 0. Nothing is
    // marked: each caller keeps its own answer, so spans asked for at once never mix.
    void loadArtistIdsWithAlbumsFromYear(std::uint64_t fromYear, std::uint64_t toYear,
                                         std::function<void(std::vector<std::string>)> completion);
    // An artist's tracks (the children of its albums) take its id as their artist id; any
    // other item is ignored.
    void setBrowseFocus(const EntityPtr& item, std::function<void()> completion = nullptr);
    void setBrowseFocusToArtist(const EntityPtr& artist, std::function<void()> completion = nullptr);

    // ---- steps that belong to neighbouring parts of the repository; they do nothing until
    // those parts are built, and tests count them through the hook.
    virtual void resolveAlbumParents();
    // How many albums that pass holds at once; the context forgets each slice once saved.
    std::size_t resolveAlbumParentsSlice = 2000;
    // How many songs of one folder's reply are stored between two saves.
    std::size_t folderTracksPerSave = 2000;
    // How many albums of an album-list reply are stored between two saves, and how many
    // objects the pass at the end of the album harvest changes between two: large enough that
    // a save's fixed costs do not count, small enough that the main thread's share of each save
    // (its lists taking in the changed rows) stays a short turn.
    std::size_t albumsPerSave = 500;
    // How many folders of the folder index are stored between two saves, for the same reason.
    std::size_t foldersPerSave = 500;
    // Deletes what is not a radio station from the stations container (a worker context).
    virtual void cleanupRadioStationsContainer();
    // The server client asked to refresh playlists after a harvest that changed nothing.
    virtual void refreshPlaylistsAfterHarvest(Client& client);
    // Tells which neighbouring step ran ("resolveAlbumParents", ...); tests and diagnostics.
    std::function<void(const std::string& step)> onNeighbourStep;
    // The media folder the media filter focuses (its server id), read on the main thread.
    std::function<OptionalId()> focusMediaFolder;
    // Hears how a harvest ended, once per harvest, on the thread that reports the end (the
    // main thread): nothing when it completed, else the error that ended it.
    std::function<void(const OptionalError& error)> harvestEnded;

protected:
    AudioEntityRepository(ContextPtr moc, const std::shared_ptr<MediaProvider>& server);

    // The import context for a harvest callback, or a new private child of the main context.
    ContextPtr contextFor(bool harvestCallback) const;
    ContextPtr newChildContext() const;
    // Obtains permanent identifiers, then runs `publish` (updating maps), then saves. Logs a
    // failed save at error level. Returns whether the context had changes.
    static bool saveImport(Context& context, const char* function, const std::function<void()>& publish);
    // A folder's reply: the folder, its sub-folders, and its songs read a slice at a time.
    void storeFolder(const Value& info, const SubsonicFileSlices& files, const Array& subFolders);
    EntityPtr existing(Context& context, const platform::ObjectID& id) const;
    void neighbourStep(const std::string& step);

    ContextPtr moc_;
    platform::ObjectID serverId_;
    platform::ObjectID artistsContainerId_, albumsContainerId_, tracksContainerId_, playlistsContainerId_,
        foldersContainerId_, genresContainerId_, podcastsContainerId_, podcastsEpisodesContainerId_,
        bookmarksContainerId_, mediaFoldersContainerId_, radioStationsContainerId_;

    ProviderIdMap artistMap_;
    AlbumIdMap albumMap_;
    ProviderIdMap folderMap_;
    ProviderIdMap trackMap_;
    ProviderIdMap genreMap_;

    // The batch context of the running batch operations, on the given context or a new one.
    ContextPtr batchContextOrNew(bool allowNew) const;
    // The end of one batch operation: after the work queued before it, the count goes down on
    // the main queue, then `continueWith` runs.
    void finishBatchOperation(const platform::ObjectID& itemId, std::function<void()> continueWith);
    void publishTracks(const std::vector<EntityPtr>& tracks);
    // Server ids of the tracks that playlists list.
    std::unordered_set<std::string> playlistTrackIds(Context& context) const;

    // The queries' machinery: `select` runs on a new private child context and its object
    // identifiers become main-context items for the completion, on the main thread.
    using Selection = std::function<std::vector<platform::ObjectID>(Context&)>;
    void runQuery(Selection select, ItemsCompletion completion) const;
    // A container in the context; one made after this repository is found through the server.
    using ContainerGetter = std::shared_ptr<AudioEntity> (MediaProvider::*)() const;
    EntityPtr containerIn(Context& context, const platform::ObjectID& id, ContainerGetter getter) const;
    void queryContainerChildren(const platform::ObjectID& id, ContainerGetter getter, const platform::Predicate& extra,
                                ItemsCompletion completion) const;
    void queryNamed(const std::string& name, bool useLikeMatching, const platform::ObjectID& id, ContainerGetter getter,
                    ItemsCompletion completion) const;
    void queryChildrenWithIds(const std::vector<std::string>& ids, const platform::ObjectID& id, ContainerGetter getter,
                              ItemsCompletion completion) const;
    // Publishes on the main thread; the current-folder set only while no later focus change
    // (a newer `focusGeneration_`) has published its own.
    void publishYearCounts(YearCountsPtr all, YearCountsPtr current, std::uint64_t generation);
    // Saves a focus operation's worker context, then runs the completion on the main thread.
    static void finishFocus(Context& context, const char* function, std::function<void()> completion);
    // In the context: the ids the albums from <= year < to name as their artist.
    std::unordered_set<std::string> artistIdsWithAlbumsIn(Context& context, std::uint64_t fromYear, std::uint64_t toYear) const;

    mutable std::mutex yearCountsMutex_;
    YearCountsPtr albumCountsPerYear_, albumCountsPerYearForCurrentMusicFolder_;
    std::atomic<std::uint64_t> focusGeneration_{0};

    mutable std::mutex batchMutex_;
    std::uint64_t batchOperationCount_ = 0;
    ContextPtr batchOperationMoc_;

    // The container's id, after making it for the server when it has none (main thread).
    platform::ObjectID ensureContainer(platform::ObjectID& id, void (*create)(Context&, MediaProvider&),
                                       std::shared_ptr<AudioEntity> (MediaProvider::*get)() const);
    // The one context of station resolves and deletions (made on first use, main thread).
    ContextPtr radioStationsContext();
    ContextPtr radioStationsContext_;

    mutable std::mutex harvestMutex_;
    std::atomic<bool> importsAbandoned_{false};
    ContextPtr importMoc_;
    EntityPtr albumsContainer_;  // an object of importMoc_, used on its queue only
};

}  // namespace tonaric
