// Lists of the library: a container's whole, starred and cached children, the newest ones,
// albums still to load, an item's starred tracks and random tracks.
#include "Model/repository/AudioEntityRepository.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "Categories/RandomSequence.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "platform/store/Predicate.h"

namespace tonaric {

using platform::AttributeValue;
using platform::Predicate;

// Cached tracks count -1 and containers the number of their cached children. A count that
// was never set is not offline content: a plain "!= 0" would take it in, as the store
// compares an unset value as different from every number.
Predicate AudioEntityRepository::availableOfflinePredicate() {
    // Two open ranges stand in for "not zero": a track's -1 passes the second, a container's 12
    // the first, while 0 and an unset count pass neither.
    return platform::key("offlineAvailabilityCount") > AttributeValue(0) ||
           platform::key("offlineAvailabilityCount") < AttributeValue(0);
}

namespace {

// The star is the presence of a date: whatever its value, a set starredDate counts as starred and
// an unset one as not.
Predicate starredPredicate() { return platform::key("starredDate") != nullptr; }

// Either mark is enough. An item with a cacheId is taken even while its count is 0 or unset, and a
// container without a cacheId still gets in through the count of its cached children.
Predicate cachedPredicate() {
    return platform::key("cacheId") != nullptr || AudioEntityRepository::availableOfflinePredicate();
}

}  // namespace

// Shared path of the whole, starred and cached lists: it finds the container, joins its own
// predicate for children with the caller's extra condition and fetches identifiers only. The
// request sets no sort order, so callers must not rely on one.
void AudioEntityRepository::queryContainerChildren(const platform::ObjectID& id, ContainerGetter getter,
                                                   const Predicate& extra, ItemsCompletion completion) const {
    // In a const method shared_from_this gives a pointer to const, hence the cast. The pointer is
    // captured so that the repository outlives the query, which runs later on another queue.
    Ptr self = std::const_pointer_cast<AudioEntityRepository>(shared_from_this());
    runQuery(
        [self, id, getter, extra](Context& ctx) -> std::vector<platform::ObjectID> {
            // The container is looked up inside the block because managed objects belong to their
            // context; only its identifier may come in from the caller's side.
            auto container = self->containerIn(ctx, id, getter);
            // A container that cannot be found gives an empty answer, and the completion is still
            // called.
            if (!container) return {};
            platform::FetchRequest request(AudioEntity::entityName());
            request.predicate = container->childrenPredicate() && extra;
            request.resultType = platform::FetchResultType::ObjectIDs;
            return ctx.fetchObjectIDs(request);
        },
        std::move(completion));
}

// ---- whole, starred and cached children

void AudioEntityRepository::loadChildrenFromContainer(const platform::ObjectID& container, ItemsCompletion completion) {
    // There is no getter here, so the identifier is the only way to the container: if it is gone,
    // the list is empty. The true predicate adds no condition to the container's own.
    queryContainerChildren(container, nullptr, Predicate::truePredicate(), std::move(completion));
}

// The stored identifier is tried first and the server's albumsRoot is the fallback, so the list
// also works when the identifier leads nowhere. The other lists of whole kinds below follow the
// same scheme.
void AudioEntityRepository::fetchAlbums(ItemsCompletion completion) {
    queryContainerChildren(albumsContainerId_, &MediaProvider::albumsRoot, Predicate::truePredicate(), std::move(completion));
}

// Artists hang directly under the server's root entity, so the fallback is rootEntity and not a
// container of their own.
void AudioEntityRepository::fetchArtists(ItemsCompletion completion) {
    queryContainerChildren(artistsContainerId_, &MediaProvider::rootEntity, Predicate::truePredicate(), std::move(completion));
}

void AudioEntityRepository::fetchSongs(ItemsCompletion completion) {
    queryContainerChildren(tracksContainerId_, &MediaProvider::tracksRoot, Predicate::truePredicate(), std::move(completion));
}

void AudioEntityRepository::fetchRadioStations(ItemsCompletion completion) {
    queryContainerChildren(radioStationsContainerId_, &MediaProvider::radioStations, Predicate::truePredicate(),
                           std::move(completion));
}

void AudioEntityRepository::fetchPlaylists(ItemsCompletion completion) {
    queryContainerChildren(playlistsContainerId_, &MediaProvider::playlistContainer, Predicate::truePredicate(),
                           std::move(completion));
}

// The star is looked for on the children themselves. An album without a star stays out even if
// some of its tracks have one.
void AudioEntityRepository::loadStarredChildrenFromContainer(const platform::ObjectID& container,
                                                             ItemsCompletion completion) {
    queryContainerChildren(container, nullptr, starredPredicate(), std::move(completion));
}

void AudioEntityRepository::fetchFavouriteAlbums(ItemsCompletion completion) {
    queryContainerChildren(albumsContainerId_, &MediaProvider::albumsRoot, starredPredicate(), std::move(completion));
}

void AudioEntityRepository::fetchFavouriteArtists(ItemsCompletion completion) {
    queryContainerChildren(artistsContainerId_, &MediaProvider::rootEntity, starredPredicate(), std::move(completion));
}

// Only the song's own star counts here, unlike in loadStarredTracksFrom, which also takes the
// tracks of a starred album.
void AudioEntityRepository::fetchFavouriteSongs(ItemsCompletion completion) {
    queryContainerChildren(tracksContainerId_, &MediaProvider::tracksRoot, starredPredicate(), std::move(completion));
}

void AudioEntityRepository::fetchFavouriteRadioStations(ItemsCompletion completion) {
    queryContainerChildren(radioStationsContainerId_, &MediaProvider::radioStations, starredPredicate(),
                           std::move(completion));
}

void AudioEntityRepository::fetchFavouritePlaylists(ItemsCompletion completion) {
    queryContainerChildren(playlistsContainerId_, &MediaProvider::playlistContainer, starredPredicate(),
                           std::move(completion));
}

// Cached covers both kinds of mark, so a container of albums gives every album with at least one
// cached child, not just those cached whole.
void AudioEntityRepository::loadCachedChildrenFromContainer(const platform::ObjectID& container,
                                                            ItemsCompletion completion) {
    queryContainerChildren(container, nullptr, cachedPredicate(), std::move(completion));
}

void AudioEntityRepository::fetchCachedAlbums(ItemsCompletion completion) {
    queryContainerChildren(albumsContainerId_, &MediaProvider::albumsRoot, cachedPredicate(), std::move(completion));
}

void AudioEntityRepository::fetchCachedArtists(ItemsCompletion completion) {
    queryContainerChildren(artistsContainerId_, &MediaProvider::rootEntity, cachedPredicate(), std::move(completion));
}

void AudioEntityRepository::fetchCachedSongs(ItemsCompletion completion) {
    queryContainerChildren(tracksContainerId_, &MediaProvider::tracksRoot, cachedPredicate(), std::move(completion));
}

void AudioEntityRepository::fetchCachedPlaylists(ItemsCompletion completion) {
    queryContainerChildren(playlistsContainerId_, &MediaProvider::playlistContainer, cachedPredicate(),
                           std::move(completion));
}

// ---- newest, and albums still to load

void AudioEntityRepository::fetchNewestChildren(std::int64_t count, bool usePublishOrder,
                                                const platform::ObjectID& container, ItemsCompletion completion) {
    // The method is not const, so the shared pointer needs no cast as it does in
    // queryContainerChildren.
    Ptr self = shared_from_this();
    runQuery(
        [self, count, usePublishOrder, container](Context& ctx) -> std::vector<platform::ObjectID> {
            std::vector<platform::ObjectID> found;
            auto parent = self->existing(ctx, container);
            // The sign must be checked before the cast below: -1 turned into size_t would become
            // the largest possible count and ask for everything.
            if (!parent || count <= 0) return found;
            const auto n = static_cast<std::size_t>(count);
            // Both orders return the items ready sorted and limited to n, so the loop only has to
            // keep their sequence while it takes the identifiers.
            for (const auto& item : usePublishOrder ? parent->newestChildrenInPublishOrder(n) : parent->newestChildren(n))
                found.push_back(item->objectID());
            return found;
        },
        std::move(completion));
}

// The count is capped before it becomes signed. Without the cap, a value above INT64_MAX, such as
// UINT64_MAX for "all", would turn negative and fetchNewestChildren would answer with nothing.
void AudioEntityRepository::fetchNewestAlbums(std::uint64_t count, ItemsCompletion completion) {
    fetchNewestChildren(static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX)), false, albumsContainerId_,
                        std::move(completion));
}

void AudioEntityRepository::fetchNewestPodcastEpisodes(std::uint64_t count, ItemsCompletion completion) {
    // The episodes' container is made when podcasts first arrive, perhaps after this
    // repository: it is looked up through the server when it was not there at creation.
    Ptr self = shared_from_this();
    const auto n = static_cast<std::size_t>(count);
    runQuery(
        [self, n](Context& ctx) -> std::vector<platform::ObjectID> {
            std::vector<platform::ObjectID> found;
            // Because of this fallback the method cannot go through fetchNewestChildren, which
            // knows a container by its identifier alone.
            auto episodes = self->containerIn(ctx, self->podcastsEpisodesContainerId_,
                                              &MediaProvider::podcastEpisodesContainer);
            if (!episodes || n == 0) return found;
            for (const auto& item : episodes->newestChildrenInPublishOrder(n)) found.push_back(item->objectID());
            return found;
        },
        std::move(completion));
}

void AudioEntityRepository::fetchAlbumsNotFullyLoaded(ItemsCompletion completion) {
    Ptr self = shared_from_this();
    runQuery(
        [self](Context& ctx) -> std::vector<platform::ObjectID> {
            auto albums = self->containerIn(ctx, self->albumsContainerId_, &MediaProvider::albumsRoot);
            if (!albums) return {};
            // The request comes from the container for its predicate; the sorting it brings is
            // replaced below.
            platform::FetchRequest request = albums->fetchRequestForChildrenDefaultSorting();
            // An album never loaded has no mark at all: it counts as not loaded.
            request.predicate = *request.predicate && platform::key("fullyLoaded") != AttributeValue(true);
            // The providerId settles the order of albums with an equal createdTime, so that
            // repeated calls give the same sequence.
            request.sortDescriptors = {platform::SortDescriptor("createdTime", false),
                                       platform::SortDescriptor("providerId", false)};
            request.resultType = platform::FetchResultType::ObjectIDs;
            return ctx.fetchObjectIDs(request);
        },
        std::move(completion));
}

// ---- starred and random tracks

void AudioEntityRepository::loadStarredTracksFrom(const EntityPtr& item, ItemsCompletion completion) {
    Ptr self = shared_from_this();
    // The identifier is read here, before the query starts, since the item belongs to the caller's
    // context and must not be touched on the worker queue. A null item is passed on as an empty
    // identifier.
    const platform::ObjectID itemId = item ? item->objectID() : platform::ObjectID();
    runQuery(
        [self, itemId](Context& ctx) -> std::vector<platform::ObjectID> {
            std::vector<platform::ObjectID> found;
            auto from = self->existing(ctx, itemId);
            if (!from) return found;
            for (const auto& track : from->trackList()) {
                // A track counts through its own star or its album's. With album A starred and B
                // not, all tracks of A are taken but only the starred ones of B. The album is
                // asked only when the track itself has no star.
                bool starred = track->isStarred();
                if (!starred)
                    if (auto album = track->parentAlbum()) starred = album->isStarred();
                if (starred) found.push_back(track->objectID());
            }
            return found;
        },
        std::move(completion));
}

// Narrows the tracks step by step through one predicate, fetches the identifiers of all that match
// and picks from them at the end.
void AudioEntityRepository::loadRandomSongs(std::uint64_t count, bool offline, std::int64_t fromYear,
                                            std::int64_t toYear, ItemsCompletion completion) {
    Ptr self = shared_from_this();
    runQuery(
        [self, count, offline, fromYear, toYear](Context& ctx) -> std::vector<platform::ObjectID> {
            auto tracks = self->containerIn(ctx, self->tracksContainerId_, &MediaProvider::tracksRoot);
            if (!tracks || count == 0) return {};
            // Only identifiers: the pick needs no order and no attributes.
            platform::FetchRequest request(AudioEntity::entityName());
            Predicate predicate = tracks->childrenPredicate();
            // Offline is judged by the availability count alone; unlike cachedPredicate, this does
            // not look at cacheId.
            if (offline) predicate = predicate && AudioEntityRepository::availableOfflinePredicate();
            // A fromYear of 0 switches the year filter off, and toYear is then not looked at. The
            // end year itself is excluded: 1990 and 2000 let through 1990 to 1999.
            if (fromYear != 0) {
                predicate = predicate && platform::key("year") >= AttributeValue(static_cast<long long>(fromYear));
                // A span without an end year is open upwards.
                if (toYear != 0)
                    predicate = predicate && platform::key("year") < AttributeValue(static_cast<long long>(toYear));
            }
            request.predicate = predicate;
            request.resultType = platform::FetchResultType::ObjectIDs;
            request.fetchBatchSize = static_cast<std::size_t>(count);
            std::vector<platform::ObjectID> ids = ctx.fetchObjectIDs(request);
            // The pick takes a 32-bit number. A plain cast would keep just the low bits, so
            // 4294967296 would become 0; the cap turns it into 4294967295.
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
            return randomItems(ids, n);
        },
        std::move(completion));
}

void AudioEntityRepository::loadRandomSongsOfGenres(const std::vector<platform::ObjectID>& genres, std::uint64_t count,
                                                    ItemsCompletion completion) {
    // The selection needs nothing from the repository, so unlike the others it captures no self.
    runQuery(
        [genres, count](Context& ctx) -> std::vector<platform::ObjectID> {
            if (count == 0) return {};
            std::vector<platform::ObjectID> songs;
            // A song can belong to several of the genres. Without this set it would stand in the
            // list once for each and could be picked more than once.
            std::unordered_set<std::int64_t> seen;
            for (const auto& id : genres) {
                // A genre that is gone, or an identifier of some other kind of object, is skipped
                // and the remaining genres still count.
                auto genre = std::dynamic_pointer_cast<AudioEntity>(ctx.existingObjectWithID(id));
                if (!genre) continue;
                platform::FetchRequest request(AudioEntity::entityName());
                request.predicate = genre->childrenPredicate();
                request.resultType = platform::FetchResultType::ObjectIDs;
                for (auto& song : ctx.fetchObjectIDs(request))
                    if (seen.insert(song.key()).second) songs.push_back(std::move(song));
            }
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX));
            // The pick is made once over the joined list, not per genre: with 900 songs in one
            // genre and 100 in another, both compete in one list of up to 1000.
            return randomItems(songs, n);
        },
        std::move(completion));
}

}  // namespace tonaric
