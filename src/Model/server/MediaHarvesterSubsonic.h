#pragma once
// MediaHarvesterSubsonic: the media-server interface over the Subsonic REST API. It owns the
// request pipeline (SubsonicClient), the queue its requests run on (at most four at once),
// the server's capabilities and variant as the replies reveal them, and the hooks of the
// base class. The harvest graph and the loaders build on the request helpers here.
//
// Threads: main thread, as the base. The request helpers may build operations on any thread;
// the callbacks of every request run on the main thread.

#include "Categories/KWXOperationQueue.h"
#include "Model/server/MediaHarvesterBase.h"
#include "Model/server/SubsonicClient.h"
#include "Model/server/SubsonicEndpoints.h"
#include "platform/foundation/ObserverToken.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonaric {

class MediaHarvesterSubsonic : public MediaHarvesterBase, public KWXOperationQueueDelegate {
public:
    using ViewSuccess = std::function<void(const platform::Value& reply)>;
    using ViewFailure = std::function<void(const platform::Error& error)>;

    // The HTTP client to send through; the process-wide one (delivering on the main run loop)
    // when none is given.
    static std::shared_ptr<MediaHarvesterSubsonic> create(ProviderPtr provider,
                                                          std::shared_ptr<platform::net::HttpClient> http = nullptr);
    ~MediaHarvesterSubsonic() override;

    // ---- requests
    const std::shared_ptr<SubsonicClient>& subsonicClient() const { return client_; }
    std::shared_ptr<KWXOperationQueue> harvestOperationQueue();
    // The next queue for requests, after a cancelled harvest dropped the old one.
    void replaceHarvestOperationQueue();
    // streamDirectoryFiles: see SubsonicViewCall.
    OperationPtr opq_createSubsonicViewOperation(const std::string& view, const std::string& address,
                                                 const platform::Value& params, platform::QualityOfService qos,
                                                 ViewSuccess success, ViewFailure failure,
                                                 bool streamDirectoryFiles = false);
    OperationPtr opq_executeSubsonicView(const std::string& view, const std::string& address,
                                         const platform::Value& params, platform::QualityOfService qos,
                                         ViewSuccess success, ViewFailure failure);
    void executeSubsonicView(const std::string& view, const std::string& address, const platform::Value& params,
                             ViewSuccess success, ViewFailure failure);
    // At the active address, read now.
    void executeSubsonicView(const std::string& view, const platform::Value& params, ViewSuccess success,
                             ViewFailure failure);
    // A catalogue view: checks its gate (logging and reporting as the catalogue says), then
    // builds its request with the catalogue's priority. Nothing when the gate is closed.
    OperationPtr makeCatalogueOperation(SubsonicView view, const std::string& address, const platform::Value& params,
                                        ViewSuccess success, ViewFailure failure,
                                        std::optional<platform::QualityOfService> qos = std::nullopt);
    // Whether the view's gate is open; logs "<flag> not suported by <server>" when not.
    bool gateOpen(SubsonicView view);

    // ---- capabilities and variant
    std::shared_ptr<ServerCapabilityProtocol> serverCapabilities() override { return subsonicServerCapabilities(); }
    SubsonicServerCapabilities::Ptr subsonicServerCapabilities();
    const std::optional<std::string>& subsonicVariant() const { return subsonicVariant_; }
    bool isMadsonic() const { return isMadsonic_; }
    void updateSubsonicVariantFromServerResponse(const platform::Value& reply);
    void updateSubsonicVariant(const platform::Value& value);

    // ---- state shared with the base
    std::string apiLevel() const override { return client_->apiLevel(); }
    void setApiLevel(const std::string& level) override;
    void setClientName(const std::string& name) override;
    void setBitrateLimitKbps(std::uint64_t kbps) override;
    void setRequestDeadlineSeconds(double seconds) override;
    // Reads the record's settings and passwords again (the record or a password changed).
    void refreshServerSettings();
    // Address, user name and password taken when a harvest begins.
    const std::string& safeAddress() const { return safeAddress_; }
    const std::string& safeUsername() const { return safeUsername_; }

    // ---- URLs
    std::optional<std::string> getCoverArtURL(const OptionalId& id) const override { return client_->getCoverArtURL(id); }
    std::optional<std::string> getCoverArtURL(const OptionalId& id, double width) const override {
        return client_->getCoverArtURL(id, width);
    }
    std::optional<std::string> getDownloadURL(const EntityPtr& track, const OptionalId& maxBitRate) const override;
    std::optional<std::string> getURLForEstimatingDownloadSize(const EntityPtr& track,
                                                               const OptionalId& maxBitRate) const override;
    std::optional<std::string> getStreamURLForGoogleCast(const EntityPtr& track) const override;
    using MediaHarvesterBase::getDownloadURL;
    using MediaHarvesterBase::getURLForEstimatingDownloadSize;

protected:
    explicit MediaHarvesterSubsonic(ProviderPtr provider);
    void start(std::shared_ptr<platform::net::HttpClient> http);

    void impl_ping(HookSuccess success, HookFailure failure) override;
    void impl_getLicense(HookSuccess success, HookFailure failure) override;
    void impl_getUser(const OptionalId& username, UserCallback callback) override;
    void impl_interpretFailedDownloadToFile(const std::string& path, const std::string& mimeType) override;
    void activeAddressChanged() override { refreshServerSettings(); }

    // ---- the library harvest (MediaHarvesterSubsonicHarvest.cpp)
    void impl_getMedia(const ConsumerPtr& consumer) override { startHarvest(consumer); }
    void impl_getUpdatedMedia(const std::string&, const ConsumerPtr& consumer) override { startHarvest(consumer); }
    void impl_cancelMediaHarvesting() override;

    void setSafeCredentials(std::string address, std::string username, std::string password) {
        safeAddress_ = std::move(address);
        safeUsername_ = std::move(username);
        safePassword_ = std::move(password);
    }

    // ---- on-demand loads (MediaHarvesterSubsonicLoaders.cpp)
    OperationPtr impl_loadArtist(const EntityPtr& artist, const std::vector<std::string>& ignorableChildIds) override;
    OperationPtr impl_loadAlbum(const EntityPtr& album) override;
    OperationPtr impl_loadFolder(const EntityPtr& folder, const std::vector<std::string>& ignorableChildIds) override;
    OperationPtr impl_loadFolderWithParents(const std::vector<std::string>& folderIds, ResultCompletion completion) override;

    // ---- queries whose items go to the library first (MediaHarvesterSubsonicQueries.cpp)
    // What the completions are given:
    //   random, similar and top songs: the songs' server ids, in reply order;
    //   search: {"artistIds", "albumIds", "trackIds", "parameters"}, the parameters being the
    //     request's own (also on failure), so a paging caller can tell which page it got;
    //   starred items: {"artistIds", "albumIds", "trackIds"};
    //   album list by type: the albums' server ids; album list of folders: the album records.
    // On failure: None (search: empty id lists) and the error.
    OperationPtr impl_loadGenre(const EntityPtr& genre) override;
    OperationPtr impl_loadRandomSongs(std::uint64_t count, const OptionalId& musicFolderId, std::uint64_t fromYear,
                                      std::uint64_t toYear, const OptionalId& genre, ResultCompletion completion) override;
    OperationPtr impl_searchFor(const SearchRequest& request, ResultCompletion completion) override;
    OperationPtr impl_refreshStarredItemsWithCompletion(ResultCompletion completion) override;
    OperationPtr impl_loadSimilarSongsForArtist(const std::string& artistId, std::uint64_t count,
                                                ResultCompletion completion) override;
    OperationPtr impl_loadTopSongsForArtistNamed(const std::string& name, std::uint64_t count,
                                                 ResultCompletion completion) override;
    OperationPtr impl_loadAlbumList2(const std::string& type, const OptionalId& musicFolderId, std::uint64_t count,
                                     std::uint64_t index, std::uint64_t fromYear, std::uint64_t toYear,
                                     const OptionalId& genre, ResultCompletion completion) override;
    OperationPtr impl_loadAlbumList(const std::string& type, const OptionalId& musicFolderId, std::uint64_t count,
                                    std::uint64_t index, std::uint64_t fromYear, std::uint64_t toYear,
                                    const OptionalId& genre, ResultCompletion completion) override;
    void impl_browseGenres(const EntityPtr& genresContainer) override;

    // ---- actions and item information (MediaHarvesterSubsonicActions.cpp)
    // What the completions are given:
    //   star or unstar one item, artist and album information: the item's server id;
    //   star or unstar several: {"trackIds", "albumIds", "artistIds", "folderIds"} as passed;
    //   lyrics: the text, or None; scrobbles: the id list.
    OperationPtr impl_setStarring(bool star, const EntityPtr& entity, ResultCompletion completion) override;
    OperationPtr impl_starStarring(bool star, const std::vector<std::string>& tracks, const std::vector<std::string>& albums,
                                   const std::vector<std::string>& artists, const std::vector<std::string>& folders,
                                   ResultCompletion completion) override;
    OperationPtr impl_getArtistInfo(const EntityPtr& artist, ResultCompletion completion) override;
    OperationPtr impl_getAlbumInfo(const EntityPtr& album, ResultCompletion completion) override;
    OperationPtr impl_getLyricsForTrack(const std::string& title, const std::string& artistName,
                                        ResultCompletion completion) override;
    // The result is {"scanning": bool, "count": unsigned}.
    OperationPtr impl_updateScanStatus(ResultCompletion completion) override;
    OperationPtr impl_startScan(ResultCompletion completion) override;
    OperationPtr scanViewOperation(SubsonicView view, ResultCompletion completion);
    OperationPtr impl_scrobbleNowPlaying(const EntityPtr& track, platform::Date timeStamp) override;
    OperationPtr impl_scrobbleTracks(const std::vector<std::string>& trackIds, const std::vector<platform::Date>& timeStamps,
                                     ResultCompletion completion) override;

    // ---- podcasts, bookmarks and server radio stations (MediaHarvesterSubsonicPodcasts.cpp,
    // MediaHarvesterSubsonicBookmarks.cpp, MediaHarvesterSubsonicStations.cpp)
    // What the completions are given: a bookmark's item id; a created station's record; a
    // deleted station's id. A server without the feature: error 3328 at once.
    void impl_browsePodcasts(const EntityPtr& podcastsContainer) override;
    void impl_browsePodcast(const EntityPtr& channel, const EntityPtr& podcastsContainer) override;
    void impl_downloadPodcastEpisode(const std::string& episodeId) override;
    void impl_browseBookmarks(const EntityPtr& bookmarksContainer) override;
    OperationPtr impl_createBookmarkWithEntityId(const std::string& id, std::int64_t positionMs,
                                                 const std::string& comment, ResultCompletion completion) override;
    OperationPtr impl_deleteBookmarkWithEntityId(const std::string& id, ResultCompletion completion) override;
    void impl_browseRadioStations(const EntityPtr& stationsContainer) override;
    OperationPtr impl_createServerRadioStation(const EntityPtr& station, ResultCompletion completion) override;
    OperationPtr impl_deleteRadioStationWithId(const std::string& id, ResultCompletion completion) override;

    // ---- the jukebox and tracks by id (MediaHarvesterSubsonicJukebox.cpp,
    // MediaHarvesterSubsonicTemporaryPlaylists.cpp)
    // The jukebox's status record (its "entry" songs stored first); commands reach the server
    // in the order they were given.
    OperationPtr impl_jukeboxControl(const std::string& action, std::int64_t index, std::uint64_t offset,
                                     const std::vector<std::string>& trackIds, float gain,
                                     ResultCompletion completion) override;
    // The songs' records once stored; an empty list (and the error, if any) when none could
    // be read. Always answers.
    OperationPtr impl_loadSongs(const std::vector<std::string>& songIds, ResultCompletion completion) override;

    // ---- browse (MediaHarvesterSubsonicBrowse.cpp)
    void impl_browseArtists(const EntityPtr& container) override;
    void impl_browseArtist(const EntityPtr& artist) override;
    void impl_browseAlbum(const EntityPtr& album) override;
    void impl_browseRootFolder(const EntityPtr& root, const OptionalId& mediaFolderId) override;
    void impl_browseFolder(const EntityPtr& folder) override;
    void impl_browsePlaylists(const EntityPtr& container) override;
    void impl_browsePlaylist(const EntityPtr& playlist) override;
    OperationPtr impl_loadPlaylist(const EntityPtr& playlist) override;
    void impl_refreshPlaylists() override;
    // ---- playlist writes (MediaHarvesterSubsonicPlaylistWrites.cpp). A create's result names
    // the new playlist when the server's reply does.
    void impl_syncPlaylist(const OptionalId& playlistId, const std::string& name,
                           const std::vector<std::optional<std::string>>& trackIds,
                           PlaylistHookResult completion) override;
    void impl_updatePlaylist(const OptionalId& playlistId, const std::string& name, const std::string& comment,
                             bool shared, PlaylistHookResult completion) override;
    void impl_deletePlaylist(const std::string& playlistId, PlaylistHookResult completion) override;

public:
    // The podcast channels, then (when `count` is not 0 and there are channels) the newest
    // `count` episodes, to the browse consumer. Returns the signal started when both are done
    // (failures included); none when the server has no podcasts.
    virtual OperationPtr impl_loadPodcastChannelsIncludingNewestEpisodes(std::uint64_t count);
    // The newest episodes (all the server gives when `count` is 0); `completion` is started
    // when they are handed over or the request failed. Returns `completion`, else the request.
    OperationPtr impl_loadNewestPodcastEpisodes(std::uint64_t count, const OperationPtr& completion);

    // The folder walks and descents follow the server's parent and child links at most this
    // deep; a chain that is longer, or that comes back to a folder it has passed, is reported
    // as an error instead of being followed without end.
    static constexpr std::size_t kMaxFolderDepth = 64;
    // The server-side clean-up of temporary playlists, given the playlist list of a refresh:
    // only this client's own leftovers (its name form, the current user as owner, last
    // changed more than five minutes away) are deleted.
    void deleteTemporaryPlaylists(const platform::Array& playlists);
    static constexpr const char* kTemporaryPlaylistPrefix = "TonaricTemp:";
    static constexpr double kTemporaryPlaylistMaxAgeSeconds = 300;
    // Whether a playlist name has the form this client gives its temporary playlists.
    static bool isTemporaryPlaylistName(const std::string& name);

    // The temporary-playlist steps. Their completions get the server record first.
    using PlaylistRecordResult =
        std::function<void(const ProviderPtr&, const platform::Value& playlist, const OptionalError&)>;
    using PlaylistDeleteResult = std::function<void(const ProviderPtr&, const std::string& id, const OptionalError&)>;
    OperationPtr susCreatePlaylistNamed(const std::string& name, const std::vector<std::string>& trackIds,
                                        PlaylistRecordResult completion);
    OperationPtr susGetPlaylistNamed(const std::string& name, PlaylistRecordResult completion);
    OperationPtr susGetPlaylistWithId(const std::string& id, PlaylistRecordResult completion);
    OperationPtr susDeletePlaylist(const std::string& id, PlaylistDeleteResult completion);
    // Stores the tracks, then answers `completion` with them; deletes the playlist when asked
    // (without waiting for the store). False, and nothing done, when the id is empty.
    bool storePlaylistSongs(const platform::Array& tracks, const std::string& playlistId, bool deletePlaylist,
                            ResultCompletion completion);

    // Ends the running harvest: tells its consumer (once) and releases it. After a failure the
    // steps still queued are cancelled; after a cancellation the error is 1001.
    void harvesterDidFinish(const OptionalError& error);
    bool isHarvesting() const { return harvestMediaConsumer_ != nullptr; }
    static constexpr std::int64_t kAllMusicFolders = INT64_MAX;
    static constexpr std::uint64_t kAlbumPageSize = 500;
    // A genre's songs are loaded in pages of this many.
    static constexpr std::uint64_t kGenrePageSize = 500;
    // One page of a genre's songs (not queued): its songs go to the browse consumer as one
    // batch, which names the genre complete when the page is short (the last one). `ended`
    // runs once, after the consumer stored the page or when the page failed or went away.
    OperationPtr loadGenreSongs(const EntityPtr& genre, std::uint64_t count, std::uint64_t offset,
                                const OptionalId& musicFolderId, std::function<void()> ended = nullptr);

private:
    SubsonicServerSettings settingsFromRecord() const;

    void startHarvest(const ConsumerPtr& consumer);
    void buildHarvestGraph();
    bool harvestCurrent(std::uint64_t generation) const {
        return harvestMediaConsumer_ != nullptr && generation == harvestGeneration_;
    }
    // A step whose failure ends the harvest.
    ViewFailure endingFailure(std::uint64_t generation, const char* step);
    OperationPtr createHarvestMediaFoldersOperation();
    OperationPtr createHarvestArtistsOperation();
    // `taken`, when given, is queued once this index is handed to the consumer.
    OperationPtr createHarvestFoldersOperation(std::int64_t index, OperationPtr followOp, OperationPtr taken = nullptr);
    OperationPtr createHarvestAlbumsOperation(OperationPtr followOp);
    OperationPtr createHarvestPlaylistsOperation(OperationPtr followOp);
    OperationPtr createPlaylistOperation(const std::string& playlistId, OperationPtr followOp);
    OperationPtr createHarvestGenresOperation();
    OperationPtr createHarvestRadioStationsOperation();
    OperationPtr createFinishHarvestOperation();
    void enqueue(const OperationPtr& op);
    std::weak_ptr<MediaHarvesterSubsonic> weakSelf() {
        return std::static_pointer_cast<MediaHarvesterSubsonic>(shared_from_this());
    }
    // Hands a reply's items to the browse consumer as one batch: begin, `found`, then the end
    // naming `complete` (none: no item is complete now). `stored` runs once the consumer has
    // stored the batch, at once when there is no consumer.
    void handOverBatch(const std::function<void(MediaHarvesterDelegate&)>& found, const EntityPtr& complete,
                       std::function<void()> stored);
    // The consumer hears of a failed batch request.
    void batchFailed(const platform::Error& error);
    // Similar or top songs of an artist: sent at once, the songs stored before their ids are
    // told; a failure goes to the caller only. Nothing without a completion.
    OperationPtr loadArtistSongs(const char* view, const char* listPath, const std::string& key,
                                 const std::string& value, std::uint64_t count, ResultCompletion completion);

    struct LoadGroup;
    // Starts a load (its first request) at once while fewer than kMaxLoadsInStore loads are
    // between their first request and the consumer's word that it stored them; later ones
    // wait in order. A load's replies are held until they are stored, so asking for the
    // loads of a whole library at once would otherwise hold every reply of it in memory.
    OperationPtr startLoad(const EntityPtr& entity, const std::string& description,
                           std::function<void(const std::shared_ptr<LoadGroup>&)> firstRequest);
    // A load left its slot: the next waiting one starts.
    void loadSlotFreed();
    // The client goes away: loads and folder chains that never started end at once.
    void dropWaitingLoads();
    OperationPtr groupRequest(const std::shared_ptr<LoadGroup>& group, const std::string& view, const platform::Value& params,
                              ViewSuccess success, ViewFailure failure, bool streamDirectoryFiles = false);
    void loadAlbumIntoGroup(const std::shared_ptr<LoadGroup>& group, const std::string& albumId, const EntityPtr& artist);
    void loadFolderDescent(const std::shared_ptr<LoadGroup>& group, const std::string& folderId,
                           const std::vector<std::string>& ignorable, std::size_t depth);
    // Resolves a folder's chain up to the top and stores it top-down. Chains are resolved one
    // at a time, the next once the store has the last: a chain holds its folders' replies
    // until then, and a folder can list hundreds of thousands of songs, so chains resolved
    // side by side (an album whose songs lie in several folders) would hold them all at once.
    void resolveFolderParents(const std::shared_ptr<LoadGroup>& group, const std::string& folderId);
    void resolveFolderStep(const std::shared_ptr<LoadGroup>& group, const std::string& resolving, const std::string& folderId);
    // The chain being resolved ended (stored, failed or dropped): the next waiting one starts.
    void folderChainEnded();
    void loadFolderWithParentsStep(const std::string& folderId, std::shared_ptr<platform::Array> chain,
                                   std::shared_ptr<std::vector<std::string>> visited, ResultCompletion completion);

    // Directory replies gathered per folder whose parents are being resolved, starting
    // folder first; and the ids passed, against cycles.
    struct FolderResolution {
        platform::Array replies;
        std::vector<std::string> visited;
    };
    std::map<std::string, FolderResolution> folderResolutionState_;
    bool resolvingFolderChain_ = false;
    std::deque<std::function<void(bool run)>> waitingFolderChains_;  // run false: end without starting

    static constexpr std::size_t kMaxLoadsInStore = 64;
    std::size_t loadsInStore_ = 0;
    std::deque<std::function<void(bool run)>> waitingLoads_;  // run false: end without starting

    ConsumerPtr harvestMediaConsumer_;
    std::uint64_t harvestGeneration_ = 0;
    bool shouldCancelHarvesting_ = false;
    platform::Array mediaFoldersFound_;
    platform::Array artistsFound_;
    std::uint64_t mediaFolderIndexForAlbumHarvest_ = 0;
    std::uint64_t albumIndex_ = 0;
    std::uint64_t albumTotal_ = 0;
    std::uint64_t pendingPlaylistOperations_ = 0;

    std::shared_ptr<SubsonicClient> client_;
    std::shared_ptr<KWXOperationQueue> harvestOperationQueue_;
    SubsonicServerCapabilities::Ptr capabilities_;
    // The variant text the capabilities object was last told, so that a variant outside the
    // table does not make a new object at every access.
    std::optional<std::string> capabilitiesVariant_;
    std::optional<std::string> subsonicVariant_;
    bool isMadsonic_ = false;
    std::string safeAddress_, safeUsername_, safePassword_;
    std::vector<platform::ObserverToken> recordObservers_;
    // The latest jukebox command while it is alive; the next one waits for it.
    std::weak_ptr<platform::Operation> lastJukeboxOperation_;
};

// Makes the server interface for a server record: a Subsonic client for provider type 1.
class MediaHarvesterFactory {
public:
    static MediaHarvesterFactory& defaultFactory();
    std::shared_ptr<MediaHarvesterBase> createMediaHarvesterForProvider(
        const std::shared_ptr<MediaProvider>& provider, std::shared_ptr<platform::net::HttpClient> http = nullptr) const;
};

}  // namespace tonaric
