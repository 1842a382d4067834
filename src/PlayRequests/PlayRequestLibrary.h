#pragma once
// PlayRequestLibrary: the library look-ups that play requests make, answered by the selected
// server's library repository. Each look-up runs on a worker context of the library and
// answers through its completion on a later turn of the main run loop (never inline), with
// items of the main-thread context. Names reach the store only as bound values of a LIKE or
// equality match: its LIKE knows `*` and `?` and nothing else, so SQL's `%` and `_` match
// themselves.
//
// Threads: main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Model/objects/AudioEntity.h"
#include "Model/repository/AudioEntityRepository.h"

namespace tonaric {

class PlayRequestLibrary {
public:
    using Items = std::vector<AudioEntity::Ptr>;
    using ItemsCompletion = std::function<void(Items)>;

    // The containers a request kind looks in.
    enum class Kind { Artists, Albums, Songs, Playlists, RadioStations, Podcasts, Genres };

    // Held weakly: a dropped repository (the server was switched) finds nothing.
    explicit PlayRequestLibrary(const AudioEntityRepository::Ptr& repository);
    virtual ~PlayRequestLibrary() = default;

    // Children of the kind's container whose name matches the pattern ("*", "?" wildcards),
    // ignoring case and accents, sorted by name and then by numeric server identifier.
    virtual void fetchNamed(Kind kind, const std::string& pattern, ItemsCompletion completion);
    // Folders named exactly so (ignoring case and accents) among the parent's children, or
    // among the top-level folders when there is no parent; sorted as above.
    virtual void fetchFolderNamed(const std::string& name, const AudioEntity::Ptr& parent, ItemsCompletion completion);
    // The top-level folders of the music folders named exactly so (ignoring case and
    // accents), by name; nothing when no music folder has that name. A server's folder chain
    // begins with its music folder, which the library keeps apart from the folders.
    virtual void fetchTopFoldersOfMusicFolderNamed(const std::string& name, ItemsCompletion completion);
    // Every child of the kind's container, in no defined order.
    virtual void fetchAll(Kind kind, ItemsCompletion completion);
    // The starred children of the kind's container.
    virtual void fetchFavourites(Kind kind, ItemsCompletion completion);
    // The children that are cached or hold cached tracks.
    virtual void fetchCached(Kind kind, ItemsCompletion completion);
    // The n newest albums, newest first.
    virtual void fetchNewestAlbums(std::uint64_t n, ItemsCompletion completion);
    // The n newest podcast episodes in publishing order, newest first.
    virtual void fetchNewestPodcastEpisodes(std::uint64_t n, ItemsCompletion completion);
    // Up to `count` distinct random tracks; `offline` keeps only those available offline (an
    // unset offline count is not); a non-zero `fromYear` keeps tracks with
    // fromYear <= year < toYear (a `toYear` of 0: no upper end).
    virtual void loadRandomSongs(std::uint64_t count, bool offline, std::int64_t fromYear, std::int64_t toYear,
                                 ItemsCompletion completion);
    // Up to `count` distinct random songs of the genres, read on a worker context.
    virtual void loadRandomSongsOfGenres(const Items& genres, std::uint64_t count, ItemsCompletion completion);
    // Tracks of the tracks container in the order of the identifiers; unknown ones skipped.
    virtual void loadTracksWithIds(const std::vector<std::string>& ids, ItemsCompletion completion);
    // The selected server's top folder (nothing without a server).
    virtual AudioEntity::Ptr rootFolder() const;

protected:
    // Calls the completion on the main run loop's next turn.
    static void answer(ItemsCompletion completion, Items items);

private:
    std::weak_ptr<AudioEntityRepository> repository_;
};

}  // namespace tonaric
