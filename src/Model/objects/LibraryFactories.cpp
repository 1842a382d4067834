/*
 * Creates the store objects of the library and looks for an existing one first where duplicates
 * would hurt. Library items and containers start in createAudioEntity. The updateOrCreate
 * functions go through findOrCreate, for an item below one container, or findOrCreateLinked, for
 * an item that belongs to an owner and to a list of all; both query by server id and type, then
 * check the parents of each match. New objects stay unsaved in the context, except where a
 * function saves at its end: the IfMissing functions without a leading underscore and
 * createPendingServerOperationForServer; deletePlaylist saves too.
 */
#include "Model/objects/LibraryFactories.h"

#include "platform/store/FetchRequest.h"
#include "platform/store/Predicate.h"

#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/objects/PendingServerOperation.h"
#include "platform/foundation/Digest.h"
#include "platform/store/ManagedObjectContext.h"

namespace tonaric {

using platform::Value;

// Works on every insert pending in the context, not only on those of the caller. An id for which
// the context gives no object is skipped, and the rest are handed over in one call.
void obtainPermanentIDsForInsertedObjects(Context& ctx) {
    std::vector<std::shared_ptr<platform::ManagedObject>> inserted;
    for (const auto& id : ctx.pendingChanges().inserted)
        if (auto o = ctx.objectWithID(id)) inserted.push_back(o);
    ctx.obtainPermanentIDs(inserted);
}

// ---- servers and containers

namespace {

// One row of the table below: the server's relation that will hold the container, the container's
// name and its type.
struct ContainerSpec {
    const char* relation;
    const char* name;
    AudioEntityType type;
};

// The containers every server gets, in creation order.
constexpr ContainerSpec kFixedContainers[] = {
    {"rootEntity", "Artists", AudioEntityTypeRoot},
    {"albumsRoot", "Albums", AudioEntityTypeRoot},
    {"tracksRoot", "Tracks", AudioEntityTypeRoot},
    {"rootFolder", "Folders", AudioEntityTypeRoot},
    {"downloadQueue", "Download queue", AudioEntityTypeDownloadQueue},
    {"playlistContainer", "Playlists", AudioEntityTypePlaylist},
    {"playHistory", "Recently played", AudioEntityTypePlayHistory},
    {"playQueue", "Play queue", AudioEntityTypePlayQueue},
};

// Does not look whether the relation is filled already, so it suits a new server or a caller that
// has checked, as createIfMissing does. The container has an empty text as its id and no parent:
// it is reached through the server's relation.
EntityPtr makeContainer(Context& ctx, MediaProvider& server, const char* relation, const char* name,
                        AudioEntityType type) {
    auto c = createAudioEntity(ctx, type, Value(""), nullptr);
    c->setName(std::string(name));
    // setting the server's relation sets the item's inverse as well
    server.setObject(relation, c);
    return c;
}

// The result says whether something was inserted, which is how the callers below know if a save is
// needed.
bool createIfMissing(Context& ctx, MediaProvider& server, const char* relation, const char* name) {
    if (server.object(relation)) return false;
    makeContainer(ctx, server, relation, name, AudioEntityTypeRoot);
    return true;
}

// Both steps cover the whole context, so other changes pending in it are written along with the
// new container.
void saveWithPermanentIDs(Context& ctx) {
    obtainPermanentIDsForInsertedObjects(ctx);
    ctx.save();
}

}  // namespace

// Gives a new server its attributes, the fixed containers and four more roots, then permanent ids
// for all of them. Nothing is saved here; that is left to the caller. The containers for podcast
// episodes and radio stations are not among these: they come from createPodcastsContainerIfMissing
// and createRadioStationsRootIfMissing.
ProviderPtr createMediaProviderNamed(Context& ctx, const std::string& name, std::int16_t providerType) {
    auto server = std::static_pointer_cast<MediaProvider>(ctx.insertNewObject(MediaProvider::entityName()));
    server->setUuid(platform::uuidString());
    server->setName(name);
    server->setProviderTypeValue(providerType);
    server->setDate("createdTime", platform::Date::now());
    for (const auto& spec : kFixedContainers) makeContainer(ctx, *server, spec.relation, spec.name, spec.type);
    // The results can be ignored, as the ids are obtained below in any case.
    _createGenresRootIfMissing(ctx, *server);
    _createPodcastsContainerIfMissing(ctx, *server);
    _createBookmarksContainerIfMissing(ctx, *server);
    _createMediafoldersRootIfMissing(ctx, *server);
    obtainPermanentIDsForInsertedObjects(ctx);
    return server;
}

// The forms with a leading underscore only insert and report it, so several can be combined before
// one save. The forms without it, further down, add the permanent ids and the save.
bool _createGenresRootIfMissing(Context& ctx, MediaProvider& s) { return createIfMissing(ctx, s, "genresRoot", "Genres"); }
bool _createPodcastsContainerIfMissing(Context& ctx, MediaProvider& s) {
    return createIfMissing(ctx, s, "podcastsContainer", "Podcasts");
}
bool _createPodcastEpisodesContainerIfMissing(Context& ctx, MediaProvider& s) {
    return createIfMissing(ctx, s, "podcastEpisodesContainer", "Podcasts Episodes");
}
bool _createBookmarksContainerIfMissing(Context& ctx, MediaProvider& s) {
    return createIfMissing(ctx, s, "bookmarksContainer", "Bookmarks");
}
bool _createMediafoldersRootIfMissing(Context& ctx, MediaProvider& s) {
    return createIfMissing(ctx, s, "mediaFolders", "Media Folders");
}
bool _createRadioStationsRootIfMissing(Context& ctx, MediaProvider& s) {
    return createIfMissing(ctx, s, "radioStations", "Radio Stations");
}

// A repeated call finds the container, makes nothing and so saves nothing.
void createGenresRootIfMissing(Context& ctx, MediaProvider& s) {
    if (_createGenresRootIfMissing(ctx, s)) saveWithPermanentIDs(ctx);
}
void createPodcastsContainerIfMissing(Context& ctx, MediaProvider& s) {
    bool made = _createPodcastsContainerIfMissing(ctx, s);
    // The call stands to the left of || on purpose: with `made || ...` the episodes container
    // would be skipped whenever the podcasts container had just been made. One save then covers
    // both.
    made = _createPodcastEpisodesContainerIfMissing(ctx, s) || made;
    if (made) saveWithPermanentIDs(ctx);
}
void createBookmarksContainerIfMissing(Context& ctx, MediaProvider& s) {
    if (_createBookmarksContainerIfMissing(ctx, s)) saveWithPermanentIDs(ctx);
}
void createMediafoldersRootIfMissing(Context& ctx, MediaProvider& s) {
    if (_createMediafoldersRootIfMissing(ctx, s)) saveWithPermanentIDs(ctx);
}
void createRadioStationsRootIfMissing(Context& ctx, MediaProvider& s) {
    if (_createRadioStationsRootIfMissing(ctx, s)) saveWithPermanentIDs(ctx);
}

// ---- library items

EntityPtr createAudioEntity(Context& ctx, std::int32_t type, const Value& providerId, const EntityPtr& parent) {
    auto e = std::static_pointer_cast<AudioEntity>(ctx.insertNewObject(AudioEntity::entityName()));
    // The far future stands for "no date yet". updateFromDict replaces a stored creation date only
    // by an earlier one, so the first readable date wins over this value: after a record from 2020
    // the item holds 2020, and one from 2021 no longer changes it. With no date set at all, that
    // comparison would never store one.
    e->setCreatedTime(platform::Date::distantFuture());
    // The type is in place before initAudioEntity attaches the parent and the id. The types run
    // from 0 to 19, so the narrowing to 16 bits loses nothing.
    e->setEntityTypeValue(static_cast<std::int16_t>(type));
    e->initAudioEntity(parent, providerId);
    return e;
}

// All creators share one signature, so that each can be passed as a Creator to the look-ups below.
#define TONARIC_CREATE(fn, type) \
    EntityPtr fn(Context& ctx, const Value& id, const EntityPtr& parent) { return createAudioEntity(ctx, type, id, parent); }
TONARIC_CREATE(createArtist, AudioEntityTypeArtist)
TONARIC_CREATE(createAlbum, AudioEntityTypeAlbum)
TONARIC_CREATE(createTrack, AudioEntityTypeTrack)
TONARIC_CREATE(createFolder, AudioEntityTypeFolder)
TONARIC_CREATE(createPlaylist, AudioEntityTypePlaylist)
TONARIC_CREATE(createGenre, AudioEntityTypeGenre)
TONARIC_CREATE(createPodcast, AudioEntityTypePodcast)
TONARIC_CREATE(createPodcastEpisode, AudioEntityTypePodcastEpisode)
TONARIC_CREATE(createBookmark, AudioEntityTypeBookmark)
TONARIC_CREATE(createMediaFolder, AudioEntityTypeRoot)
TONARIC_CREATE(createRadioStation, AudioEntityTypeRadioStation)
#undef TONARIC_CREATE

namespace {

using Creator = EntityPtr (*)(Context&, const Value&, const EntityPtr&);

// The items of the type with the server id, through the (providerId, entityType) index.
std::vector<EntityPtr> itemsWithId(Context& ctx, const std::string& id, std::int32_t type) {
    // Can return several items, since neither a server nor a parent is part of the query. The
    // callers therefore check the parents of each match before they use it.
    platform::FetchRequest request(AudioEntity::entityName());
    request.predicate = platform::key("providerId") == platform::AttributeValue(id) &&
                        platform::key("entityType") == platform::AttributeValue(static_cast<long long>(type));
    std::vector<EntityPtr> out;
    for (const auto& o : ctx.fetch(request)) out.push_back(std::static_pointer_cast<AudioEntity>(o));
    return out;
}

// The type must be the one that `create` sets, or the look-up would miss its own items and every
// call would add another. An id without text is not looked up but still gives a new item, unlike
// in findOrCreateLinked.
EntityPtr findOrCreate(Context& ctx, const Value& id, const EntityPtr& container, std::int32_t type, Creator create) {
    // With no container there is no parent to match, so a new item is made each time.
    if (container) {
        // Through the index, then the container among the few parents of each match: a
        // search of the container's children costs as much as the container is large, which
        // turns an import of many new items quadratic.
        if (auto text = AudioEntity::makeString(id); text && !text->empty())
            for (const auto& found : itemsWithId(ctx, *text, type))
                if (found->contains("parents", *container)) return found;
    }
    return create(ctx, id, container);
}

// Returns the item in `all`, created if needed, and sees to it that the owner has an item with
// this id. The owner may be null, which leaves out the linking. An id without text gives null, so
// callers have to check the result.
EntityPtr findOrCreateLinked(Context& ctx, const Value& id, const EntityPtr& owner, const EntityPtr& all,
                             std::int32_t type, Creator create) {
    auto text = AudioEntity::makeString(id);
    if (!text || text->empty()) return nullptr;
    if (!all) {
        auto item = create(ctx, id, nullptr);
        if (owner && !owner->fetchChildWithID(id, type, nullptr)) item->addParent(owner);
        return item;
    }
    // One look-up answers both questions, the item in `all` and whether the owner holds one
    // with the id already: a search of the owner's children, as large as the owner (an
    // artist of thousands of albums), made every new album of a harvest cost that much.
    EntityPtr item;
    // Counts the matches below the owner. Say album "7" is in `all` but not below its artist: item
    // is set, held stays 0, and the artist is added as a parent. If the artist already holds
    // another item with id "7", held is 1 and no link is added, so the artist does not show the
    // album twice.
    int held = 0;
    for (const auto& found : itemsWithId(ctx, *text, type)) {
        if (!item && found->contains("parents", *all)) item = found;
        if (owner && found->contains("parents", *owner)) ++held;
    }
    // Created below `all`, so the next call with this id finds it there.
    if (!item) item = create(ctx, id, all);
    if (owner && held == 0) item->addParent(owner);
    // Twice below the owner: its own look-up keeps one of them.
    if (owner && held > 1) owner->fetchChildWithID(id, type, nullptr);
    return item;
}

}  // namespace

// In this group a found item comes back as it is stored; applying the server's record to it, for
// example with updateFromDict, is left to the caller.
EntityPtr updateOrCreateArtist(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypeArtist, createArtist);
}
EntityPtr updateOrCreateFolder(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypeFolder, createFolder);
}
EntityPtr updateOrCreateGenre(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypeGenre, createGenre);
}
EntityPtr updateOrCreatePodcast(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypePodcast, createPodcast);
}
EntityPtr updateOrCreateBookmark(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypeBookmark, createBookmark);
}
// Searches for the root type because createMediaFolder sets that type.
EntityPtr updateOrCreateMediaFolder(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypeRoot, createMediaFolder);
}
EntityPtr updateOrCreateRadioStation(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypeRadioStation, createRadioStation);
}
EntityPtr updateOrCreatePlaylist(Context& c, const Value& id, const EntityPtr& p) {
    return findOrCreate(c, id, p, AudioEntityTypePlaylist, createPlaylist);
}

// The artist is the owner here and the album is the owner for tracks; `all` is the list in which
// the item is looked up.
EntityPtr updateOrCreateAlbum(Context& c, const Value& id, const EntityPtr& artist, const EntityPtr& all) {
    return findOrCreateLinked(c, id, artist, all, AudioEntityTypeAlbum, createAlbum);
}
EntityPtr updateOrCreateTrack(Context& c, const Value& id, const EntityPtr& album, const EntityPtr& all) {
    return findOrCreateLinked(c, id, album, all, AudioEntityTypeTrack, createTrack);
}
EntityPtr updateOrCreatePodcastEpisode(Context& c, const Value& id, const EntityPtr& channel, const EntityPtr& all) {
    auto episode = findOrCreateLinked(c, id, channel, all, AudioEntityTypePodcastEpisode, createPodcastEpisode);
    // Only an empty genre is filled, so one from the server stays. The default lasts as well:
    // updateFromDict keeps the stored genre when a record has none.
    if (episode && episode->genreValue().empty()) episode->setGenre(std::string("podcast"));
    return episode;
}

EntityPtr createFolderNamed(Context& ctx, const std::string& name, const EntityPtr& parent) {
    auto folder = createAudioEntity(ctx, AudioEntityTypeFolder, Value(), parent);
    // The name goes through updateFromDict rather than setName so that the sorting key and the
    // index letter are derived from it. HTML entities are decoded on the way: "R&amp;B" becomes
    // "R&B".
    folder->updateFromDict(Value::dictionary({{"name", name}}));
    return folder;
}

EntityPtr createPlaylistNamed(Context& ctx, const std::string& name, const std::string& comment, bool shared,
                              const EntityPtr& parent) {
    // Made without a server id, as the playlist starts on the device. The name and comment are
    // stored exactly as given, and the save is left to the caller.
    auto playlist = createAudioEntity(ctx, AudioEntityTypePlaylist, Value(), parent);
    playlist->setName(name);
    playlist->setComment(comment);
    playlist->setOwnedPlaylist(true);
    playlist->setPublicPlaylist(shared);
    playlist->playlistAddedButUnsynced();
    // Made here, it holds all it will hold: the server has nothing of it to load, and an empty
    // one is complete (its cache row reads "Empty" instead of waiting for a load for ever).
    playlist->setFullyLoadedValue(true);
    return playlist;
}

// Null, unloaded, already deleted or of another type: nothing happens, and nothing is saved
// either.
void deletePlaylist(Context& ctx, const EntityPtr& playlist) {
    if (!playlist || playlist->isFault() || playlist->isDeleted() || playlist->type() != AudioEntityTypePlaylist) return;
    // Only symlinks are affected, as deleteSymlink ignores children of other types. They are
    // detached at once, but their deletion is queued, so the save below stores the playlist's
    // deletion and the detached links.
    for (auto& child : playlist->children()) deleteSymlink(ctx, child);
    for (auto& parent : playlist->parents()) playlist->removeObject("parents", parent);
    ctx.deleteObject(playlist);
    ctx.save();
}

// Detaches the link from both sides now and deletes it later. The context has to be owned by a
// shared_ptr, or shared_from_this fails.
void deleteSymlink(Context& ctx, const EntityPtr& symlink) {
    if (!symlink || symlink->type() != AudioEntityTypeSymlink) return;
    for (auto& child : symlink->children()) child->removeObject("parents", symlink);
    for (auto& parent : symlink->parents()) symlink->removeObject("parents", parent);
    // after the work now running on the queue, so a save in that work stores the detached link
    auto context = ctx.shared_from_this();
    // The captured pointers keep the context and the link alive until the block runs. The link is
    // checked again there because it may have been deleted in the meantime, for instance by a
    // second call for the same link.
    context->perform([context, symlink] {
        if (!symlink->isDeleted()) context->deleteObject(symlink);
    });
}

// ---- addresses, pending operations, information records

std::shared_ptr<MediaProviderAddress> createProviderAdress(Context& ctx, const std::string& address,
                                                           const std::string& name) {
    auto a = std::static_pointer_cast<MediaProviderAddress>(ctx.insertNewObject(MediaProviderAddress::entityName()));
    // The stored address always ends in a slash: "music" becomes "music/", "music/" stays, and an
    // empty address becomes "/". The test for empty comes first because back() must not be called
    // on an empty string.
    a->setAddress(!address.empty() && address.back() == '/' ? address : address + "/");
    a->setValue("createdTime", platform::Date::now());
    a->setName(name);
    return a;
}

// Sets the new address as the server's addressObject; as in createProviderAdress, the save is left
// to the caller.
std::shared_ptr<MediaProviderAddress> addProviderAddress(Context& ctx, const std::string& address,
                                                         const std::string& name, MediaProvider& server) {
    auto a = createProviderAdress(ctx, address, name);
    server.setObject("addressObject", a);
    return a;
}

std::shared_ptr<PendingServerOperation> createPendingServerOperationForServer(Context& ctx, std::int16_t operationType,
                                                                              const std::string& providerId,
                                                                              std::int16_t entityType,
                                                                              const ProviderPtr& server) {
    auto op = std::static_pointer_cast<PendingServerOperation>(ctx.insertNewObject(PendingServerOperation::entityName()));
    op->setAudioEntityTypeValue(entityType);
    op->setOperationTypeValue(operationType);
    op->setAudioEntityId(providerId);
    op->setObject("server", server);
    // Saved at once, after all fields and the server are set, together with whatever else is
    // pending in the context.
    ctx.save();
    return op;
}

// Keeps one record per album: an existing one is returned untouched, with its old refresh date,
// and only a new one is dated now. The album must not be null.
std::shared_ptr<AlbumInfo> createAlbumInfoForAlbum(Context& ctx, const EntityPtr& album) {
    if (auto existing = album->object("albumInfo")) return std::static_pointer_cast<AlbumInfo>(existing);
    auto info = std::static_pointer_cast<AlbumInfo>(ctx.insertNewObject(AlbumInfo::entityName()));
    info->setRefreshDate(platform::Date::now());
    album->setObject("albumInfo", info);
    return info;
}

std::shared_ptr<ArtistInfo> createArtistInfoForArtist(Context& ctx, const EntityPtr& artist) {
    if (auto existing = artist->object("artistInfo")) return std::static_pointer_cast<ArtistInfo>(existing);
    auto info = std::static_pointer_cast<ArtistInfo>(ctx.insertNewObject(ArtistInfo::entityName()));
    info->setRefreshDate(platform::Date::now());
    // This link is what the check at the top finds on the next call, so the artist does not get a
    // second record.
    artist->setObject("artistInfo", info);
    return info;
}

}  // namespace tonaric
