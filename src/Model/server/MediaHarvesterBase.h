/*
 * Splits a server operation into a public entry, which a subclass does not override, and a
 * protected virtual hook, so a subclass can change how the server is spoken to without touching
 * the checks in front. Many entries are inline and hand their arguments to the hook unchanged; the
 * rest are only declared here and work with the private state at the end of the class. That state
 * ties the groups together: activeAddress_ and offlineMode_ make up isOnline(), refreshTimestamp_
 * serves the throttle, and playlistWrites_ keeps the writes of one playlist in order. Loads and
 * queries hand back an operation, which may be null, while browse calls return nothing and deliver
 * to browseMediaConsumer_.
 */
#pragma once
// MediaHarvesterBase: the abstract client of one media server, the one interface through
// which the rest of the app reaches a server. The base does what does not depend on the
// server's protocol: the ping sequence over the server's addresses and the online state, the
// refresh throttle, the offline guards, the load operations kept on library items, the
// playlist write guards and the streaming bit-rate limit. Every server operation checks what
// the base checks and then calls the hook named impl_ plus the operation; in the base every
// hook does nothing and returns nothing. MediaHarvesterSubsonic overrides them.
//
// Threads: the client belongs to the main thread: its public operations are called there and
// its callbacks run there. Exceptions, as the operations say: loadEntity calls its completion
// at once on the caller's thread when nothing runs; loadFolder(folder, completion) calls it
// on the thread where the load operation ends. The URL builders may be called anywhere.

#include "Model/server/MediaHarvesterDelegate.h"
#include "Model/server/ServerCapabilities.h"
#include "Model/server/SubsonicUser.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/Value.h"
#include "platform/store/ObjectID.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tonaric {

// Forward declarations are enough here because the header only holds these types through
// shared_ptr. A source file that calls their members, or creates one of them, must include the
// full definitions itself.
class AudioEntity;
class MediaProvider;
class MediaProviderAddress;

// Result of a ping, also stored in the server record's `status`.
enum ProviderStatus : std::int32_t {
    // The enum is unscoped with a fixed 32-bit type, so its values convert silently to the
    // std::int32_t that PingResult and providerStatus_ use. The numbers are also what a stored
    // record holds: add new states with new numbers rather than renumbering these, or old records
    // would read as another state.
    ProviderStatusUnknown = 0,
    ProviderStatusPinging = 1,
    ProviderStatusReachable = 2,
    ProviderStatusNotReachable = 3,
};

// 0.01 s is 10 ms. In that gap an item can still carry an operation that has already ended, so a
// non-null result of loadOperationOf does not prove that a load is still running.
inline constexpr double kEntityLoadOperationClearDelaySeconds = 0.01;

// enable_shared_from_this only works once a shared_ptr owns the object: create clients with
// std::make_shared or directly into a Ptr. A client on the stack, or a call of shared_from_this()
// from a constructor, gets std::bad_weak_ptr instead of a pointer.
class MediaHarvesterBase : public std::enable_shared_from_this<MediaHarvesterBase> {
public:
    using Ptr = std::shared_ptr<MediaHarvesterBase>;
    using ProviderPtr = std::shared_ptr<MediaProvider>;
    using AddressPtr = std::shared_ptr<MediaProviderAddress>;
    using EntityPtr = std::shared_ptr<AudioEntity>;
    using OperationPtr = std::shared_ptr<platform::Operation>;
    using ConsumerPtr = std::shared_ptr<MediaHarvesterDelegate>;

    using PingResult = std::function<void(const ProviderPtr&, std::int32_t status, const AddressPtr&,
                                          const OptionalError&, bool finished)>;
    using LicenseCallback = std::function<void(const ProviderPtr&, const platform::Value& response, const OptionalError&)>;
    using UserCallback =
        std::function<void(const ProviderPtr&, const std::shared_ptr<UserProtocol>&, const OptionalError&)>;
    using PlaylistResult = std::function<void(const EntityPtr& playlist, const OptionalError&)>;
    using EntityCompletion = std::function<void(const EntityPtr&)>;
    // The completion of a forwarded query or action: what it found (None when nothing) or the error.
    using ResultCompletion = std::function<void(const platform::Value& result, const OptionalError&)>;
    using ErrorReportingBlock = std::function<void(MediaHarvesterBase&, const platform::Error&)>;
    using RedirectBlock = std::function<void(MediaHarvesterBase&, const std::string& host)>;
    // Hook callbacks of the ping, licence and playlist writes.
    using HookSuccess = std::function<void(const platform::Value& reply)>;
    using HookFailure = std::function<void(const platform::Error&)>;
    using PlaylistHookResult =
        std::function<void(const ProviderPtr&, const OptionalId& playlistId, const OptionalError&)>;

    // explicit keeps a ProviderPtr from turning into a client by accident in a call. A new client
    // starts with no active address, status Unknown and offline mode off, so isOnline() is false
    // until an active address is set.
    explicit MediaHarvesterBase(ProviderPtr mediaProvider);
    // Virtual because clients are held through the base type: deleting a subclass object through a
    // base pointer without it would be undefined behaviour.
    virtual ~MediaHarvesterBase();
    // A copy would duplicate the ping position, the waiting playlist writes and the pending
    // callbacks, and two clients would then carry on the same work. Declaring these as deleted
    // also keeps the compiler from generating a move, so a client stays at one address for its
    // whole life.
    MediaHarvesterBase(const MediaHarvesterBase&) = delete;
    MediaHarvesterBase& operator=(const MediaHarvesterBase&) = delete;

    // ---- state
    bool offlineMode() const { return offlineMode_; }
    // Only the flag changes here; activeAddress_ is left as it is. Going offline and back
    // therefore makes isOnline() true again at once with the address known before, without a new
    // ping. An override that adds work of its own must still call this version, since offlineMode_
    // is private.
    virtual void setOfflineMode(bool offline) { offlineMode_ = offline; }
    bool incrementalMediaHarvest() const { return incrementalMediaHarvest_; }
    std::int32_t providerStatus() const { return providerStatus_; }
    const ProviderPtr& mediaProvider() const { return mediaProvider_; }
    const AddressPtr& activeAddress() const { return activeAddress_; }
    const AddressPtr& pingAddress() const { return pingAddress_; }
    const ConsumerPtr& browseMediaConsumer() const { return browseMediaConsumer_; }
    // Replaces the one consumer for browse results; passing null removes it. The client shares
    // ownership, so a consumer that also holds the client strongly forms a cycle, and neither is
    // freed until one side lets go.
    void setBrowseMediaConsumer(ConsumerPtr consumer) { browseMediaConsumer_ = std::move(consumer); }
    // The block gets the client as a reference argument, so it need not capture a Ptr to it.
    // Capturing one would make the client own itself through its own field and never be destroyed.
    void setErrorReportingBlock(ErrorReportingBlock block) { errorReportingBlock_ = std::move(block); }
    void setRedirectBlock(RedirectBlock block) { redirectBlock_ = std::move(block); }
    const std::shared_ptr<UserProtocol>& currentUser() const { return currentUser_; }
    std::string currentUserName() const;
    virtual std::string apiLevel() const { return apiLevel_; }
    // The setter and getter are both virtual, so a subclass can work the level out instead of
    // reading the stored string. Code in this class family should therefore ask apiLevel() rather
    // than assume that what was set comes back. This is also why the getter returns by value,
    // while clientName() can return a reference to the field.
    virtual void setApiLevel(const std::string& level) { apiLevel_ = level; }
    const std::string& clientName() const { return clientName_; }
    virtual void setClientName(const std::string& name) { clientName_ = name; }
    // What the server can do; nothing in the base.
    virtual std::shared_ptr<ServerCapabilityProtocol> serverCapabilities() { return nullptr; }
    std::uint64_t bitrateLimitKbps() const { return bitrateLimitKbps_; }
    // The limit is held in two forms, the number and bitrateLimitString_, and the short URL
    // builders read only the string. An override must go through this setter, as both fields are
    // private.
    virtual void setBitrateLimitKbps(std::uint64_t kbps);
    // When above 0, every request to the server ends this long after it started however
    // steadily its answer trickles in: the bound of a check the user waits for (0: none).
    double requestDeadlineSeconds() const { return requestDeadlineSeconds_; }
    // Stores the bound and nothing more; the value has to be read with requestDeadlineSeconds()
    // when a request is set up. As an example, 10 lets a request run for 10 seconds in total, even
    // if bytes are still arriving at that point.
    virtual void setRequestDeadlineSeconds(double seconds) { requestDeadlineSeconds_ = seconds; }
    const std::optional<std::string>& bitrateLimitString() const { return bitrateLimitString_; }
    EntityPtr mediaProviderRootEntity() const;
    EntityPtr mediaProviderRootFolder() const;
    // Both conditions count: an address found by a ping is not enough while offline mode is on,
    // and leaving offline mode is not enough before an address is active. pingAddress_ plays no
    // part, so an address that is merely being tried does not make the client online.
    bool isOnline() const { return activeAddress_ != nullptr && !offlineMode_; }
    // The address views go to: the active one, else the server's first.
    std::string activeServerAddress() const;

    // ---- connection, user and server status
    void ping(PingResult callback);
    void getLicense(LicenseCallback callback);
    void getUser(UserCallback callback);
    void getUser(const OptionalId& username, UserCallback callback);
    void reportError(const platform::Error& error);
    void handleRedirectToHost(const std::string& host);

    // ---- harvest
    void getMedia(const ConsumerPtr& consumer);
    void getUpdatedMedia(const ConsumerPtr& consumer);
    // Goes straight to the hook with no guard, so it can be called when no harvest is running; an
    // override has to cope with that.
    void cancelMediaHarvesting() { impl_cancelMediaHarvesting(); }

    // ---- browse and refresh, throttled (results reach browseMediaConsumer)
    bool shouldRefresh(const std::string& key, double maxAgeSeconds);
    // Forgets the times of all keys, not of one view. Afterwards hasRefreshTimestamp() is false
    // for any key until it is stamped again.
    void resetRefreshFlags() { refreshTimestamp_.clear(); }
    // Tells only whether a time is kept for the key, not whether it is recent; the age is a matter
    // for shouldRefresh. It uses count(), which, unlike operator[], does not add an entry for a
    // key it does not find.
    bool hasRefreshTimestamp(const std::string& key) const { return refreshTimestamp_.count(key) != 0; }
    // The browse calls return nothing and take no completion, so a caller cannot tell from the
    // call whether a request went out. Because of the throttle, a repeat soon after the first may
    // bring no new delivery to the consumer: do not wait for one.
    void browseArtists(const EntityPtr& artistsContainer);
    void browseArtist(const EntityPtr& artist);
    void browseAlbum(const EntityPtr& album);
    void browseGenres(const EntityPtr& genresContainer);
    void browsePodcasts(const EntityPtr& podcastsContainer);
    void browsePodcast(const EntityPtr& podcast, const EntityPtr& podcastsContainer);
    void browseBookmarks(const EntityPtr& bookmarksContainer);
    void browseRootFolder(const EntityPtr& rootFolder, const OptionalId& mediaFolderId);
    void browseFolder(const EntityPtr& folder);
    void browsePlaylists(const EntityPtr& playlistsContainer);
    void browsePlaylist(const EntityPtr& playlist);
    void browseRadioStations(const EntityPtr& stationsContainer);
    void refreshPlaylists();
    // Calls the radio station hook directly, without asking shouldRefresh, so it reaches the hook
    // even right after a browse. Use it where the user asks for fresh data.
    void refeshRadioStations(const EntityPtr& stationsContainer) { impl_browseRadioStations(stationsContainer); }
    // Unlike the browse calls around them, this one and the starred refresh answer through their
    // own completion and hand back an operation, not through browseMediaConsumer_ alone.
    OperationPtr refreshAlbumsWithMusicFolderId(const OptionalId& musicFolderId, ResultCompletion completion);
    OperationPtr refreshStarredItemsWithCompletion(ResultCompletion completion);

    // ---- playlist writes
    void syncPlaylist(const EntityPtr& playlist, PlaylistResult completion);
    void updatePlaylist(const EntityPtr& playlist, PlaylistResult completion);
    void deletePlaylist(const EntityPtr& playlist, PlaylistResult completion);
    void resetRefreshFlagsAffectingPlaylist(const EntityPtr& playlist);

    // ---- entity loads
    OperationPtr loadArtist(const EntityPtr& artist);
    OperationPtr loadFolder(const EntityPtr& folder);
    OperationPtr loadAlbum(const EntityPtr& album);
    OperationPtr loadPlaylist(const EntityPtr& playlist);
    OperationPtr loadGenre(const EntityPtr& genre);
    OperationPtr loadEntity(const EntityPtr& entity, EntityCompletion completion);
    // Overloads the one-argument loadFolder but returns nothing: a caller that needs the
    // operation, for instance to cancel it, must use the other form or ask loadOperationOf.
    void loadFolder(const EntityPtr& folder, EntityCompletion completion);
    // Forwards without touching the operation kept on an item: it works on ids, so there is no
    // item at hand to keep it on.
    OperationPtr loadFolderIdsWithParents(const std::vector<std::string>& folderIds, ResultCompletion completion) {
        return impl_loadFolderWithParents(folderIds, std::move(completion));
    }
    // Static, so the answer depends on the entity alone and not on the client's state. `type`
    // picks which kind of child is looked at.
    static std::vector<std::string> providerIdsOfFullyLoadedChildren(const EntityPtr& entity, std::int32_t type);
    // The load operation kept on an item (none when nothing loads it).
    static OperationPtr loadOperationOf(const EntityPtr& entity);
    // Why the last load of an item ended without it (a request of the load failed); nothing
    // when it did not fail, and once another load of it starts. Main thread.
    std::optional<platform::Error> loadFailure(const EntityPtr& entity) const;

    // ---- forwarded queries and actions
    OperationPtr loadRandomSongs(std::uint64_t count, const OptionalId& musicFolderId, std::uint64_t fromYear,
                                 std::uint64_t toYear, const OptionalId& genre, ResultCompletion completion) {
        return impl_loadRandomSongs(count, musicFolderId, fromYear, toYear, genre, std::move(completion));
    }
    // Leaves every filter out: loadRandomSongs(50, c) becomes loadRandomSongs(50, nullopt, 0, 0,
    // nullopt, c). The zeros stand in the place of the two years, so an override has to read 0 as
    // a year that was not given.
    OperationPtr loadRandomSongs(std::uint64_t count, ResultCompletion completion) {
        return loadRandomSongs(count, std::nullopt, 0, 0, std::nullopt, std::move(completion));
    }
    // `count` comes before `index`, and both are plain 64-bit numbers like the years after them,
    // so swapped arguments compile without a warning. `type` goes to the hook as it is; the list
    // names in use here are "newest", "frequent" and "recent".
    OperationPtr loadAlbumList(const std::string& type, const OptionalId& musicFolderId, std::uint64_t count,
                               std::uint64_t index, std::uint64_t fromYear, std::uint64_t toYear,
                               const OptionalId& genre, ResultCompletion completion) {
        return impl_loadAlbumList(type, musicFolderId, count, index, fromYear, toYear, genre, std::move(completion));
    }
    OperationPtr loadAlbumList2(const std::string& type, const OptionalId& musicFolderId, std::uint64_t count,
                                std::uint64_t index, std::uint64_t fromYear, std::uint64_t toYear,
                                const OptionalId& genre, ResultCompletion completion) {
        return impl_loadAlbumList2(type, musicFolderId, count, index, fromYear, toYear, genre, std::move(completion));
    }
    // The argument order differs from that of loadAlbumList, which takes the folder before the
    // numbers. A call with count 20, index 40 and folder "3" becomes loadAlbumList("newest", "3",
    // 20, 40, 0, 0, nullopt, completion).
    OperationPtr loadRecentlyAddedFolderAlbums(std::uint64_t count, std::uint64_t index, const OptionalId& folderId,
                                               ResultCompletion completion) {
        return loadAlbumList("newest", folderId, count, index, 0, 0, std::nullopt, std::move(completion));
    }
    OperationPtr loadFrequentlyPlayedAlbums(std::uint64_t count, std::uint64_t index, const OptionalId& folderId,
                                            ResultCompletion completion) {
        // Asks through loadAlbumList2, as does the recently played list, while the recently added
        // one uses loadAlbumList. The two lead to different hooks, so a subclass must override
        // both for all three shortcuts to work.
        return loadAlbumList2("frequent", folderId, count, index, 0, 0, std::nullopt, std::move(completion));
    }
    OperationPtr loadRecentlyPlayedAlbums(std::uint64_t count, std::uint64_t index, const OptionalId& folderId,
                                          ResultCompletion completion) {
        return loadAlbumList2("recent", folderId, count, index, 0, 0, std::nullopt, std::move(completion));
    }
    struct SearchRequest {
        std::string query;
        OptionalId musicFolderId;
        // One count and index pair for each kind of result. A kind that is left unset goes to the
        // hook with count 0 and index 0, so set the count of every kind that is wanted; filling in
        // `query` alone asks for 0 artists, 0 albums and 0 songs.
        std::uint64_t artistCount = 0, artistIndex = 0, albumCount = 0, albumIndex = 0, songCount = 0, songIndex = 0;
    };
    OperationPtr searchFor(const SearchRequest& request, ResultCompletion completion) {
        return impl_searchFor(request, std::move(completion));
    }
    OperationPtr setStarring(bool star, const EntityPtr& entity, ResultCompletion completion) {
        return impl_setStarring(star, entity, std::move(completion));
    }
    // The four lists have the same type, so the compiler does not notice a wrong order: tracks,
    // albums, artists, folders. An empty list is passed on like any other. setStarring is the form
    // for a single item, where the entity itself goes to the hook.
    OperationPtr starStarring(bool star, const std::vector<std::string>& tracks, const std::vector<std::string>& albums,
                              const std::vector<std::string>& artists, const std::vector<std::string>& folders,
                              ResultCompletion completion) {
        return impl_starStarring(star, tracks, albums, artists, folders, std::move(completion));
    }
    OperationPtr loadSimilarSongsForArtist(const std::string& artistId, std::uint64_t count, ResultCompletion c) {
        return impl_loadSimilarSongsForArtist(artistId, count, std::move(c));
    }
    OperationPtr loadTopSongsForArtistNamed(const std::string& name, std::uint64_t count, ResultCompletion c) {
        return impl_loadTopSongsForArtistNamed(name, count, std::move(c));
    }
    OperationPtr getArtistInfo(const EntityPtr& artist, ResultCompletion c) { return impl_getArtistInfo(artist, std::move(c)); }
    OperationPtr getAlbumInfo(const EntityPtr& album, ResultCompletion c) { return impl_getAlbumInfo(album, std::move(c)); }
    OperationPtr getLyricsForTrack(const std::string& title, const std::string& artistName, ResultCompletion c) {
        return impl_getLyricsForTrack(title, artistName, std::move(c));
    }
    // Takes no completion: the returned operation is the only handle on the outcome, and it is
    // null in the base.
    OperationPtr scrobbleNowPlaying(const EntityPtr& track, platform::Date timeStamp) {
        return impl_scrobbleNowPlaying(track, timeStamp);
    }
    // The two lists reach the hook as given. They belong together by position, so build them in
    // one loop and keep them the same length.
    OperationPtr scrobbleTracks(const std::vector<std::string>& trackIds, const std::vector<platform::Date>& timeStamps,
                                ResultCompletion c) {
        return impl_scrobbleTracks(trackIds, timeStamps, std::move(c));
    }
    OperationPtr scrobble(const EntityPtr& track, platform::Date timeStamp, ResultCompletion c);
    OperationPtr createBookmarkWithEntityId(const std::string& id, std::int64_t position, const std::string& comment,
                                            ResultCompletion c) {
        return impl_createBookmarkWithEntityId(id, position, comment, std::move(c));
    }
    OperationPtr deleteBookmarkWithEntityId(const std::string& id, ResultCompletion c) {
        return impl_deleteBookmarkWithEntityId(id, std::move(c));
    }
    OperationPtr createServerRadioStation(const EntityPtr& station, ResultCompletion c) {
        return impl_createServerRadioStation(station, std::move(c));
    }
    OperationPtr deleteRadioStationWithId(const std::string& id, ResultCompletion c) {
        return impl_deleteRadioStationWithId(id, std::move(c));
    }
    // `index` is signed and `offset` is not, and an integer converts silently between them, so
    // check their order at the call. All arguments are passed on whatever the action is.
    OperationPtr jukeboxControl(const std::string& action, std::int64_t index, std::uint64_t offset,
                                const std::vector<std::string>& trackIds, float gain, ResultCompletion c) {
        return impl_jukeboxControl(action, index, offset, trackIds, gain, std::move(c));
    }
    OperationPtr loadSongs(const std::vector<std::string>& songIds, ResultCompletion c) {
        return impl_loadSongs(songIds, std::move(c));
    }
    OperationPtr updateScanStatus(ResultCompletion c) { return impl_updateScanStatus(std::move(c)); }
    OperationPtr startScan(ResultCompletion c) { return impl_startScan(std::move(c)); }
    void downloadPodcastEpisode(const EntityPtr& episode);
    void interpretFailedDownloadToFile(const std::string& path, const std::string& mimeType) {
        impl_interpretFailedDownloadToFile(path, mimeType);
    }
    OperationPtr loadArtistRadioTracklist(const EntityPtr& artist, std::uint64_t count, ResultCompletion c);

    // ---- URLs (none in the base)
    virtual std::optional<std::string> getCoverArtURL(const OptionalId&) const { return std::nullopt; }
    virtual std::optional<std::string> getCoverArtURL(const OptionalId&, double /*width*/) const { return std::nullopt; }
    virtual std::optional<std::string> getDownloadURL(const EntityPtr&, const OptionalId& /*maxBitRate*/) const {
        return std::nullopt;
    }
    virtual std::optional<std::string> getURLForEstimatingDownloadSize(const EntityPtr&, const OptionalId&) const {
        return std::nullopt;
    }
    virtual std::optional<std::string> getStreamURLForGoogleCast(const EntityPtr&) const { return std::nullopt; }
    // Uses the limit in force at the moment of the call; a URL built earlier keeps the old one.
    // The two-argument call is virtual, so the subclass's builder answers. A subclass that
    // overrides the two-argument form hides this one for callers holding the subclass type, unless
    // it adds a using declaration for getDownloadURL.
    std::optional<std::string> getDownloadURL(const EntityPtr& track) const { return getDownloadURL(track, bitrateLimitString_); }
    // Passes the same limit as the short getDownloadURL, so that the estimated size and the
    // download refer to the same bit rate.
    std::optional<std::string> getURLForEstimatingDownloadSize(const EntityPtr& track) const {
        return getURLForEstimatingDownloadSize(track, bitrateLimitString_);
    }

protected:
    // The addresses the ping sequence walks, in order.
    virtual std::vector<AddressPtr> pingAddresses() const;
    // Posts to the main thread (the main run loop).
    static void onMainThread(std::function<void()> work);

    // ---- hooks (the base does nothing and returns nothing)
    virtual void impl_ping(HookSuccess, HookFailure) {}
    // The empty version calls neither callback. For this hook and those below, an override has to
    // see to it that the caller is answered on failure too: the inline entries add no answer of
    // their own.
    virtual void impl_getLicense(HookSuccess, HookFailure) {}
    virtual void impl_getUser(const OptionalId&, UserCallback) {}
    virtual void impl_getMedia(const ConsumerPtr&) {}
    virtual void impl_getUpdatedMedia(const std::string& /*sentinel*/, const ConsumerPtr&) {}
    virtual void impl_cancelMediaHarvesting() {}
    virtual void impl_browseArtists(const EntityPtr&) {}
    virtual void impl_browseArtist(const EntityPtr&) {}
    virtual void impl_browseAlbum(const EntityPtr&) {}
    virtual void impl_browseGenres(const EntityPtr&) {}
    virtual void impl_browsePodcasts(const EntityPtr&) {}
    virtual void impl_browsePodcast(const EntityPtr&, const EntityPtr&) {}
    virtual void impl_browseBookmarks(const EntityPtr&) {}
    virtual void impl_browseRootFolder(const EntityPtr&, const OptionalId&) {}
    virtual void impl_browseFolder(const EntityPtr&) {}
    virtual void impl_browsePlaylists(const EntityPtr&) {}
    virtual void impl_browsePlaylist(const EntityPtr&) {}
    virtual void impl_browseRadioStations(const EntityPtr&) {}
    virtual void impl_refreshPlaylists() {}
    virtual OperationPtr impl_loadGenre(const EntityPtr&) { return nullptr; }
    virtual OperationPtr impl_refreshStarredItemsWithCompletion(ResultCompletion) { return nullptr; }
    // A list element can be empty, as its type is an optional string, so an override must check
    // each one before reading it. The playlist id can be absent as well.
    virtual void impl_syncPlaylist(const OptionalId&, const std::string&, const std::vector<std::optional<std::string>>&,
                                   PlaylistHookResult) {}
    virtual void impl_updatePlaylist(const OptionalId&, const std::string&, const std::string&, bool,
                                     PlaylistHookResult) {}
    virtual void impl_deletePlaylist(const std::string&, PlaylistHookResult) {}
    // The second argument names children that the load may leave out. An empty list means that
    // nothing may be skipped.
    virtual OperationPtr impl_loadArtist(const EntityPtr&, const std::vector<std::string>& /*ignorableChildIds*/) {
        return nullptr;
    }
    virtual OperationPtr impl_loadFolder(const EntityPtr&, const std::vector<std::string>& /*ignorableChildIds*/) {
        return nullptr;
    }
    virtual OperationPtr impl_loadAlbum(const EntityPtr&) { return nullptr; }
    virtual OperationPtr impl_loadPlaylist(const EntityPtr&) { return nullptr; }
    virtual OperationPtr impl_loadFolderWithParents(const std::vector<std::string>&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_loadRandomSongs(std::uint64_t, const OptionalId&, std::uint64_t, std::uint64_t,
                                              const OptionalId&, ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_loadAlbumList(const std::string&, const OptionalId&, std::uint64_t, std::uint64_t,
                                            std::uint64_t, std::uint64_t, const OptionalId&, ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_loadAlbumList2(const std::string&, const OptionalId&, std::uint64_t, std::uint64_t,
                                             std::uint64_t, std::uint64_t, const OptionalId&, ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_searchFor(const SearchRequest&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_setStarring(bool, const EntityPtr&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_starStarring(bool, const std::vector<std::string>&, const std::vector<std::string>&,
                                           const std::vector<std::string>&, const std::vector<std::string>&,
                                           ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_loadSimilarSongsForArtist(const std::string&, std::uint64_t, ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_loadTopSongsForArtistNamed(const std::string&, std::uint64_t, ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_getArtistInfo(const EntityPtr&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_getAlbumInfo(const EntityPtr&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_getLyricsForTrack(const std::string&, const std::string&, ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_scrobbleNowPlaying(const EntityPtr&, platform::Date) { return nullptr; }
    virtual OperationPtr impl_scrobbleTracks(const std::vector<std::string>&, const std::vector<platform::Date>&,
                                             ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_createBookmarkWithEntityId(const std::string&, std::int64_t, const std::string&,
                                                         ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_deleteBookmarkWithEntityId(const std::string&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_createServerRadioStation(const EntityPtr&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_deleteRadioStationWithId(const std::string&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_jukeboxControl(const std::string&, std::int64_t, std::uint64_t,
                                             const std::vector<std::string>&, float, ResultCompletion) {
        return nullptr;
    }
    virtual OperationPtr impl_loadSongs(const std::vector<std::string>&, ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_updateScanStatus(ResultCompletion) { return nullptr; }
    virtual OperationPtr impl_startScan(ResultCompletion) { return nullptr; }
    virtual void impl_downloadPodcastEpisode(const std::string& /*episodeId*/) {}
    virtual void impl_interpretFailedDownloadToFile(const std::string&, const std::string&) {}

    // The active address changed (a ping found a better one).
    virtual void activeAddressChanged() {}
    // Protected while its getter is public: the app can read whether harvests are incremental, but
    // only the client's own classes decide it.
    void setIncrementalMediaHarvest(bool incremental) { incrementalMediaHarvest_ = incremental; }
    void setCurrentUser(std::shared_ptr<UserProtocol> user) { currentUser_ = std::move(user); }

private:
    // The ping sequence is spread over callbacks, so its place is kept in fields between steps:
    // pingList_ holds the addresses, currentPingIndex_ the position and pingResultBlock_ whom to
    // tell.
    void pingNextStep();
    void pingReport(std::int32_t status, const AddressPtr& address, const OptionalError& error, bool finished);
    void pingEnd();
    // Clears the item's load operation shortly after the operation ends, on the main thread.
    void clearLoadOperationAfterEnd(const EntityPtr& entity, const OperationPtr& operation);
    // `changedSinceSent`: the playlist no longer holds what was sent, or a later write waits.
    void handlePlaylistResult(const EntityPtr& playlist, const OptionalError& error, const PlaylistResult& completion,
                              bool changedSinceSent);
    // Writes of one playlist go out one at a time, in the order asked; each reads the
    // playlist when it goes. `send` calls `finished` once its reply is handled (or at once
    // when it sends nothing); `completion` is told when the write is dropped unsent.
    struct PlaylistWrite {
        // `finished` must be called on every path, also on an error or when nothing is sent. It is
        // what lets the queue move on; if it is missed, later writes of that playlist stay
        // waiting.
        std::function<void(std::function<void()> finished)> send;
        PlaylistResult completion;
    };
    // Takes the completion apart from `send`, which may hold its own copy, because a write that is
    // dropped never runs `send` and its caller still has to be told.
    void enqueuePlaylistWrite(const EntityPtr& playlist, PlaylistResult completion,
                              std::function<void(std::function<void()> finished)> send);
    void startNextPlaylistWrite(const platform::ObjectID& playlist);
    bool playlistWriteWaits(const platform::ObjectID& playlist) const;
    bool playlistWriteStillDue(const EntityPtr& playlist) const;
    // Tells the callers of writes dropped unsent why they were.
    static void reportDroppedPlaylistWrites(const EntityPtr& playlist, const std::deque<PlaylistWrite>& dropped);
    // Has the same parameters as sendPlaylistUpdate, as both must fit PlaylistSend; that lets
    // askPlaylistWrite guard and queue either through one member pointer. Change the two
    // signatures and the alias together.
    void sendPlaylistSync(const EntityPtr& playlist, const PlaylistResult& completion, std::function<void()> finished);
    using PlaylistSend = void (MediaHarvesterBase::*)(const EntityPtr&, const PlaylistResult&, std::function<void()>);
    // The guard of a sync or update; the write is queued behind the playlist's earlier ones.
    void askPlaylistWrite(const EntityPtr& playlist, PlaylistResult completion, PlaylistSend send);
    void sendPlaylistUpdate(const EntityPtr& playlist, const PlaylistResult& completion, std::function<void()> finished);

    ProviderPtr mediaProvider_;
    bool offlineMode_ = false;
    bool incrementalMediaHarvest_ = false;
    std::int32_t providerStatus_ = ProviderStatusUnknown;
    // -1 means that no address has been tried: one step forward gives 0, the first entry of
    // pingList_. It is not a valid index, so do not read the list with it before stepping.
    int currentPingIndex_ = -1;
    AddressPtr activeAddress_;
    AddressPtr pingAddress_;
    AddressPtr firstAvailableAddress_;
    // A list of its own for the sequence, so a change to the server's addresses while a ping is
    // under way does not shift the position in currentPingIndex_.
    std::vector<AddressPtr> pingList_;
    PingResult pingResultBlock_;
    ConsumerPtr browseMediaConsumer_;
    ErrorReportingBlock errorReportingBlock_;
    RedirectBlock redirectBlock_;
    std::shared_ptr<UserProtocol> currentUser_;
    std::string apiLevel_;
    std::string clientName_;
    double requestDeadlineSeconds_ = 0;
    std::uint64_t bitrateLimitKbps_ = 0;
    // Empty at the start, which the short URL builders pass on as no limit given.
    std::optional<std::string> bitrateLimitString_;
    std::map<std::string, platform::Clock::TimePoint> refreshTimestamp_;
    struct PlaylistWrites {
        // Marks that a write of this playlist is out and its `finished` is still to come. Without
        // it a second write could start before the first was answered, and the server might apply
        // them in the wrong order.
        bool running = false;
        std::deque<PlaylistWrite> waiting;
    };
    // Keyed by object id rather than by pointer, so two entity objects for the same playlist share
    // one queue. Playlists with different ids do not wait for each other.
    std::unordered_map<platform::ObjectID, PlaylistWrites> playlistWrites_;
    // Holds an entry only for items whose last load failed; loadFailure returns a copy, which
    // stays valid when the entry is cleared by the next load.
    std::unordered_map<platform::ObjectID, platform::Error> loadFailures_;

protected:
    // A load of the item starts (nothing: clears what an earlier one left) or ended failing.
    void noteLoadFailure(const EntityPtr& entity, std::optional<platform::Error> error);
};

}  // namespace tonaric
