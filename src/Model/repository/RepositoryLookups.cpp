// The queries' machinery, and looking items of the library up by server id and by name.
#include "Model/repository/AudioEntityRepository.h"

#include <algorithm>
#include <set>
#include <iterator>
#include <memory>
#include <utility>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

// Turns objects of the worker context into identifiers, in the same order, as objects must not
// leave that context.
std::vector<platform::ObjectID> objectIdsOfItems(const AudioEntity::List& items) {
    std::vector<platform::ObjectID> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.push_back(item->objectID());
    return ids;
}

// Items the main context takes in per turn of the main loop. They come as faults (only
// whether each still exists is looked up; their rows are read when first used, a group at a
// time), and a large answer is still handed over in slices that keep the main thread
// responsive.
constexpr std::size_t kQueryHandOverSlice = 2048;

// Carries one query's answer from the worker to the main context. It has to be owned by a
// shared_ptr, as step keeps it alive through shared_from_this between turns of the main loop.
struct QueryHandOver : std::enable_shared_from_this<QueryHandOver> {
    std::shared_ptr<platform::ManagedObjectContext> main;
    // Filled on the worker queue before the first step is posted and only read afterwards, so the
    // two threads need no lock.
    std::vector<platform::ObjectID> found;
    // Index of the first identifier not handed over yet; it never passes found.size().
    std::size_t next = 0;
    std::uint64_t lookedUpAt = 0;  // the store's deletion mark before the look-up
    AudioEntityRepository::Items items;
    AudioEntityRepository::ItemsCompletion completion;

    // Main thread: one slice, then the next turn, or the answer.
    void step() {
        // With 5000 identifiers the slices are 0 to 2048, 2048 to 4096 and 4096 to 5000, which
        // takes three turns. An empty answer still runs one step with an empty slice and so
        // reaches the completion.
        const std::size_t end = std::min(found.size(), next + kQueryHandOverSlice);
        std::vector<platform::ObjectID> slice(found.begin() + static_cast<std::ptrdiff_t>(next),
                                              found.begin() + static_cast<std::ptrdiff_t>(end));
        // Room for the whole answer is made up front, so later slices do not move the items
        // already collected. The final list may be shorter than found, as items deleted meanwhile
        // drop out.
        if (items.empty()) items.reserve(found.size());
        for (auto& o : main->existingObjectFaultsWithIDs(slice, lookedUpAt))
            items.push_back(std::static_pointer_cast<AudioEntity>(std::move(o)));
        // Must advance before the test below, which decides between another turn and the answer.
        next = end;
        if (next < found.size()) {
            // Posting instead of looping lets other work of the main loop run between two slices.
            // The captured pointer is what keeps this object alive until then.
            platform::RunLoop::main().post([self = shared_from_this()] { self->step(); });
            return;
        }
        // The callback is moved to a local first, so this object no longer holds it or what it
        // captured while it runs. Items are given away too, so step must not run again after this.
        auto done = std::move(completion);
        done(std::move(items));
    }
};

}  // namespace

// ---- machinery

void AudioEntityRepository::runQuery(Selection select, ItemsCompletion completion) const {
    // With nobody to receive the answer, the query is not run at all.
    if (!completion) return;
    ContextPtr main = moc_;
    ContextPtr ctx = Context::makeChild(Context::ConcurrencyType::PrivateQueue, main);
    ctx->name = "repository query";
    ctx->perform([ctx, main, select = std::move(select), completion = std::move(completion)]() mutable {
        auto handOver = std::make_shared<QueryHandOver>();
        handOver->main = main;
        // The mark has to be taken before select runs. An item deleted while the selection is at
        // work is then newer than the mark and can be noticed at the hand-over; a mark taken
        // afterwards would hide it.
        handOver->lookedUpAt = ctx->store().deletionMark();
        handOver->found = select(*ctx);
        handOver->completion = std::move(completion);
        // The worker context goes with this block; only identifiers cross to the main thread.
        platform::RunLoop::main().post([handOver] { handOver->step(); });
    });
}

// Finds a container by its identifier, or else through the server object and the getter. It must
// be called with the worker's own context, and the result belongs to that context.
AudioEntityRepository::EntityPtr AudioEntityRepository::containerIn(Context& context, const platform::ObjectID& id,
                                                                    ContainerGetter getter) const {
    if (auto container = existing(context, id)) return container;
    // Without a getter the caller means exactly this container, so a missing one is not replaced
    // by another.
    if (!getter || !serverId_) return nullptr;
    // The server is fetched anew in the given context, as an instance from another context could
    // not be used here.
    auto server = std::static_pointer_cast<MediaProvider>(context.existingObjectWithID(serverId_));
    return server ? ((*server).*getter)() : nullptr;
}

// Shared path of the look-ups by server id. Ids are matched only among the children of the one
// container, so an id that exists elsewhere in the library is not found.
void AudioEntityRepository::queryChildrenWithIds(const std::vector<std::string>& ids, const platform::ObjectID& id,
                                                 ContainerGetter getter, ItemsCompletion completion) const {
    Ptr self = std::const_pointer_cast<AudioEntityRepository>(shared_from_this());
    runQuery(
        [self, ids, id, getter](Context& ctx) -> std::vector<platform::ObjectID> {
            auto container = self->containerIn(ctx, id, getter);
            if (!container || ids.empty()) return {};
            return objectIdsOfItems(container->childrenWithProviderIds(ids));
        },
        std::move(completion));
}

// Shared path of the look-ups by name. The container builds the request with its own conditions;
// only the result type is changed, so that identifiers come back instead of objects.
void AudioEntityRepository::queryNamed(const std::string& name, bool useLikeMatching, const platform::ObjectID& id,
                                       ContainerGetter getter, ItemsCompletion completion) const {
    Ptr self = std::const_pointer_cast<AudioEntityRepository>(shared_from_this());
    runQuery(
        [self, name, useLikeMatching, id, getter](Context& ctx) -> std::vector<platform::ObjectID> {
            auto container = self->containerIn(ctx, id, getter);
            if (!container) return {};
            platform::FetchRequest request = container->fetchRequestForChildrenNamed(name, useLikeMatching);
            request.resultType = platform::FetchResultType::ObjectIDs;
            return ctx.fetchObjectIDs(request);
        },
        std::move(completion));
}

// ---- by server id

void AudioEntityRepository::loadChildrenWithIds(const std::vector<std::string>& ids, const platform::ObjectID& container,
                                                ItemsCompletion completion) {
    queryChildrenWithIds(ids, container, nullptr, std::move(completion));
}

// Only the identifier of the container is used, so the object may belong to the caller's context.
// A null container goes on as an empty identifier.
void AudioEntityRepository::loadChildrenWithIds(const std::vector<std::string>& ids, const EntityPtr& container,
                                                ItemsCompletion completion) {
    loadChildrenWithIds(ids, container ? container->objectID() : platform::ObjectID(), std::move(completion));
}

void AudioEntityRepository::loadArtistsWithIds(const std::vector<std::string>& ids, ItemsCompletion completion) {
    queryChildrenWithIds(ids, artistsContainerId_, &MediaProvider::rootEntity, std::move(completion));
}

void AudioEntityRepository::loadAlbumsWithIds(const std::vector<std::string>& ids, ItemsCompletion completion) {
    queryChildrenWithIds(ids, albumsContainerId_, &MediaProvider::albumsRoot, std::move(completion));
}

void AudioEntityRepository::loadTracksWithIds(const std::vector<std::string>& ids, ItemsCompletion completion) {
    queryChildrenWithIds(ids, tracksContainerId_, &MediaProvider::tracksRoot, std::move(completion));
}

// ---- by name

void AudioEntityRepository::fetchChildrenNamed(const std::string& name, bool useLikeMatching,
                                               const platform::ObjectID& container, ItemsCompletion completion) {
    queryNamed(name, useLikeMatching, container, nullptr, std::move(completion));
}

// Like the other look-ups of a whole kind below, this one matches by pattern; folders are matched
// without it.
void AudioEntityRepository::fetchArtistsNamed(const std::string& pattern, ItemsCompletion completion) {
    queryNamed(pattern, true, artistsContainerId_, &MediaProvider::rootEntity, std::move(completion));
}

void AudioEntityRepository::fetchAlbumsNamed(const std::string& pattern, ItemsCompletion completion) {
    queryNamed(pattern, true, albumsContainerId_, &MediaProvider::albumsRoot, std::move(completion));
}

void AudioEntityRepository::fetchPlaylistsNamed(const std::string& pattern, ItemsCompletion completion) {
    queryNamed(pattern, true, playlistsContainerId_, &MediaProvider::playlistContainer, std::move(completion));
}

void AudioEntityRepository::fetchRadioStationsNamed(const std::string& pattern, ItemsCompletion completion) {
    queryNamed(pattern, true, radioStationsContainerId_, &MediaProvider::radioStations, std::move(completion));
}

void AudioEntityRepository::fetchPodcastsNamed(const std::string& pattern, ItemsCompletion completion) {
    queryNamed(pattern, true, podcastsContainerId_, &MediaProvider::podcastsContainer, std::move(completion));
}

void AudioEntityRepository::fetchGenresNamed(const std::string& pattern, ItemsCompletion completion) {
    queryNamed(pattern, true, genresContainerId_, &MediaProvider::genresRoot, std::move(completion));
}

void AudioEntityRepository::fetchFolderNamed(const std::string& name, const EntityPtr& parentFolder,
                                             ItemsCompletion completion) {
    // A folder given but gone finds nothing; only the absence of one means the top level.
    if (parentFolder)
        queryNamed(name, false, parentFolder->objectID(), nullptr, std::move(completion));
    else
        queryNamed(name, false, foldersContainerId_, &MediaProvider::rootFolder, std::move(completion));
}

// Works in two stages: the name gives the ids of the music folders, and the top-level folders are
// then filtered by those ids.
void AudioEntityRepository::fetchTopFoldersOfMusicFolderNamed(const std::string& name, ItemsCompletion completion) {
    Ptr self = shared_from_this();
    runQuery(
        [self, name](Context& ctx) -> std::vector<platform::ObjectID> {
            auto musicFolders = self->containerIn(ctx, self->mediaFoldersContainerId_, &MediaProvider::mediaFolders);
            auto folders = self->containerIn(ctx, self->foldersContainerId_, &MediaProvider::rootFolder);
            if (!musicFolders || !folders) return {};
            // Several music folders can bear the same name, and the folders of all of them are
            // taken.
            std::set<std::string> ids;
            for (const auto& musicFolder : musicFolders->childrenNamed(name, false)) ids.insert(musicFolder->providerIdValue());
            if (ids.empty()) return {};
            std::vector<EntityPtr> inside;
            // A folder that carries no music folder id is left out.
            for (const auto& folder : folders->children())
                if (auto id = folder->musicFolderId(); id && ids.count(*id)) inside.push_back(folder);
            // The sort needs the names, so it runs on the objects before they are reduced to
            // identifiers. Folders with equal names come in no fixed order, as std::sort is not
            // stable.
            std::sort(inside.begin(), inside.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->nameValue() < b->nameValue(); });
            std::vector<platform::ObjectID> found;
            for (const auto& folder : inside) found.push_back(folder->objectID());
            return found;
        },
        std::move(completion));
}

// Finds one album for each entry by its album and artist names. The answer can be shorter than the
// entries, so positions in the two do not correspond, and two entries that name the same album
// give it twice.
void AudioEntityRepository::fetchAlbumsForFolders(const Array& entries, ItemsCompletion completion) {
    Ptr self = shared_from_this();
    runQuery(
        [self, entries](Context& ctx) -> std::vector<platform::ObjectID> {
            std::vector<platform::ObjectID> found;
            auto albums = self->containerIn(ctx, self->albumsContainerId_, &MediaProvider::albumsRoot);
            if (!albums) return found;
            for (const auto& entry : entries) {
                if (!entry.isDictionary()) continue;
                auto albumName = AudioEntity::makeString(entry["album"]);
                auto artistName = AudioEntity::makeString(entry["artist"]);
                // Both names are needed: the album name alone would not tell apart equally named
                // albums of different artists.
                if (!albumName || albumName->empty() || !artistName || artistName->empty()) continue;
                AudioEntity::Ptr match;
                int matches = 0;
                for (const auto& album : albums->childrenNamed(*albumName, false)) {
                    // If "Live" exists once by the entry's artist and once by another, only the
                    // first is counted, so matches is 1 and the album is taken. Two by the same
                    // artist give 2 and the entry is dropped.
                    if (album->artistNameValue() != *artistName) continue;
                    match = album;
                    ++matches;
                }
                // Two albums of one name and artist cannot tell which folder is meant.
                if (matches == 1) found.push_back(match->objectID());
            }
            return found;
        },
        std::move(completion));
}

}  // namespace tonaric
