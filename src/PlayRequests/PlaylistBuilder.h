#pragma once
// PlaylistBuilder: takes play requests that name things in words (an artist by name, a
// folder by path, the five newest albums, fifty random songs of a genre), looks each up in
// the library, loads from the server what the library does not hold yet, and on
// buildWithCompletion joins everything found into one play list, in the order of the result
// slots the requests reserved.
//
// Machinery: every request queues one "request operation" on the builder's serial queue.
// It does nothing itself; it depends on the previous request (the chain), on the request's
// gate (a never-queued operation started by hand once the request's slot is filled) and on
// the loads the request started. The build operation depends on everything queued before
// it, so its join runs after every slot of the requests added before it is filled.
//
// Slots belong to a generation: a build takes the present generation and the requests added
// after it fill a new one, so requests added while a build is still running never mix into
// that build.
//
// Threads: requests and buildWithCompletion are called on the main thread; slots are reserved,
// filled and joined on the main thread only (answers from other threads move there first);
// the queue runs its operations on pool threads. The completion runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AudioPlayback/Playlists/BasePlaylist.h"
#include "Categories/RandomSequence.h"
#include "PlayRequests/PlayRequestLibrary.h"
#include "platform/foundation/Operation.h"
#include "platform/foundation/OperationQueue.h"

namespace tonaric {

class MediaHarvesterBase;

class PlaylistBuilder : public std::enable_shared_from_this<PlaylistBuilder> {
public:
    using Ptr = std::shared_ptr<PlaylistBuilder>;
    using OperationPtr = std::shared_ptr<platform::Operation>;
    using Items = PlayRequestLibrary::Items;
    // The joined list (nothing when no request found anything) and, for requests that found
    // nothing because the server failed them, what went wrong ("the album \"X\" could not be
    // loaded: the server failed (HTTP 500)").
    using Completion = std::function<void(BasePlaylist::Ptr, const std::vector<std::string>& problems)>;

    // Both are held weakly: when they are gone, requests find nothing.
    static Ptr newWithRepo(const std::shared_ptr<PlayRequestLibrary>& repository,
                           const std::shared_ptr<MediaHarvesterBase>& serverInterface);
    ~PlaylistBuilder();

    bool offlineMode() const { return offlineMode_; }
    void setOfflineMode(bool offline) { offlineMode_ = offline; }
    std::shared_ptr<PlayRequestLibrary> audioEntityRepository() const { return repository_.lock(); }
    std::shared_ptr<MediaHarvesterBase> serverInterface() const { return server_.lock(); }
    // Tests pin the random picks; the default generator otherwise. Main thread.
    void setRandomGenerator(RandomGenerator* random) { random_ = random; }

    // Queues the join; the completion receives the joined list (current index 0), or nothing
    // when no request found anything. Returns the build operation.
    OperationPtr buildWithCompletion(Completion completion);

    // ---- requests (each queues one request; none reports anything)
    void addArtistNamed(const std::string& name);
    void addAlbumNamed(const std::string& name);
    void addPlaylistNamed(const std::string& name);
    void addRadioNamed(const std::string& name);
    void addPodcastNamed(const std::string& name);
    void addRandomSongsWithGenre(const std::string& genre, std::int64_t count);
    void addFolderWithPath(const std::string& path);
    void addFolderWithId(const std::string& folderId);
    void addYearSpan(const std::string& span);
    void addNewestAlbums(std::int64_t count);
    void addNewestPodcastEpisodes(std::int64_t count);
    void addFavouriteAlbums(std::int64_t count);
    void addFavouriteArtists(std::int64_t count);
    void addFavouriteSongs(std::int64_t count);
    void addFavouriteRadioStations(std::int64_t count);
    void addFavouritePlaylists(std::int64_t count);
    void addRandomAlbums(std::int64_t count);
    void addRandomArtists(std::int64_t count);
    void addRandomSongs(std::int64_t count);
    void addRandomRadioStations(std::int64_t count);
    void addRandomPlaylists(std::int64_t count);
    void addCachedAlbums(std::int64_t count);
    void addCachedArtists(std::int64_t count);
    void addCachedSongs(std::int64_t count);
    void addCachedPlaylists(std::int64_t count);
    void addArtistRadioForArtistNamed(const std::string& name);
    void addTopSongsForArtistNamed(const std::string& name);

    // ---- the machinery
    std::shared_ptr<platform::OperationQueue> operationQueue();
    // Chains the operation after the last one added and queues it.
    OperationPtr addOperation(const OperationPtr& operation);
    OperationPtr addOperationNamed(const std::string& name, const OperationPtr& dependency);
    OperationPtr lastOperationAdded() const { return lastOperationAdded_; }
    // Slots of the generation that requests fill now (null markers included).
    std::size_t pendingSlotCount() const;

    // Inclusive year bounds of a span ("1990", "1990-1995", "1990-", "-1990"); false when it
    // has more than two parts.
    static bool parseYearSpan(const std::string& span, std::int64_t& fromYear, std::int64_t& toYear);

private:
    struct Slots;
    struct Slot {
        std::shared_ptr<Slots> slots;
        std::size_t index = 0;
    };

    PlaylistBuilder(const std::shared_ptr<PlayRequestLibrary>& repository,
                    const std::shared_ptr<MediaHarvesterBase>& serverInterface);

    // A slot in the given generation (the one present when the request was added).
    static Slot reserveSlot(const std::shared_ptr<Slots>& generation);
    Slot reserveSlot() { return reserveSlot(slots_); }
    static void fillSlot(const Slot& slot, const BasePlaylist::Ptr& list);
    // The slot stays empty because the server failed the load of `item`: say so, if it did.
    void noteFailedLoad(const Slot& slot, const AudioEntity::Ptr& item) const;
    static void noteProblem(const Slot& slot, std::string problem);
    static OperationPtr makeGate(const std::string& name = {});
    // The start of a kind that fills one slot from the library: its gate, queued under the
    // name, a slot, and the library; without a library the gate is open already.
    struct LibraryStep {
        OperationPtr gate;
        Slot slot;
        std::shared_ptr<PlayRequestLibrary> repository;
    };
    LibraryStep beginLibraryStep(const std::string& operationName);
    // Runs on the main thread: inline when already there, else on the main loop's next turn.
    static void onMain(std::function<void()> work);
    RandomGenerator& random() { return random_ ? *random_ : defaultRandom(); }

    // Reserves a slot, loads the entity and fills the slot with its list. Returns what the
    // request operation must wait for (nothing when the slot is already filled).
    OperationPtr addLoadOperationForEntity(const AudioEntity::Ptr& entity, const std::shared_ptr<Slots>& generation);
    // Fills a reserved slot from entities: count picks at random (0: all), loading first what
    // is not fully loaded unless offline or cached; cached lists keep only cached tracks.
    void addItems(Items items, std::int64_t count, bool cached, const Slot& slot, const OperationPtr& gate);

    void addNamed(PlayRequestLibrary::Kind kind, const std::string& name, const std::string& operationName);
    void addFromSet(const std::string& operationName, std::int64_t count, bool cached,
                    std::function<void(PlayRequestLibrary&, PlayRequestLibrary::ItemsCompletion)> lookUp);
    void addFolderWithPathArray(std::vector<std::string> components, const OperationPtr& gate,
                                std::shared_ptr<Slots> generation = nullptr);
    void resolveFolderPath(std::vector<std::string> components, AudioEntity::Ptr parent, Slot slot,
                           bool loadFromServer, OperationPtr gate);
    void resolveInMusicFolder(std::vector<std::string> components, Slot slot, OperationPtr gate);
    void addServerTrackList(const Slot& slot, const OperationPtr& gate,
                            const std::function<OperationPtr(MediaHarvesterBase&,
                                                             std::function<void(const platform::Value&, bool)>)>& ask);

    bool offlineMode_ = false;
    std::weak_ptr<PlayRequestLibrary> repository_;
    std::weak_ptr<MediaHarvesterBase> server_;
    std::shared_ptr<platform::OperationQueue> operationQueue_;
    OperationPtr lastOperationAdded_;
    OperationPtr buildOperation_;
    std::shared_ptr<Slots> slots_;
    RandomGenerator* random_ = nullptr;
};

}  // namespace tonaric
