/*
 * Builds the library database's schema in code, one entity at a time: attributes, relationships,
 * indexes and named fetch templates. One table of container relations feeds both the item side and
 * the server side, so the two halves of each pair come from the same row. A static initializer
 * hands the describing function to MediaDB. The names are the string keys that the record classes
 * read and write, so renaming one means changing its users too.
 */
#include "Model/objects/LibraryModel.h"

#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "Model/objects/MediaProviderAddress.h"
#include "Model/objects/PendingServerOperation.h"
#include "Database/MediaDB.h"
#include "platform/store/Model.h"
#include "platform/store/Predicate.h"

namespace tonaric {

using platform::AttributeType;

namespace {

// The containers of a server: the server's relation and the item's inverse.
struct ContainerSlot {
    // Declared on MediaProvider; also the name that MediaProvider::container() takes.
    const char* providerRelation;
    // Declared on AudioEntity, leading back to the server that uses the item in this role.
    const char* itemRelation;
};
// Each row gives two declarations: "rootFolder" makes MediaProvider.rootFolder lead to an
// AudioEntity and AudioEntity.rootFolderForProvider lead back. A new container needs its row here
// before container() can read it. The last three rows have no accessor of their own in
// MediaProvider and are reached by name.
constexpr ContainerSlot kContainerSlots[] = {
    {"rootEntity", "rootForProvider"},
    {"albumsRoot", "albumsContainerForMediaProvider"},
    {"tracksRoot", "tracksContainerForMediaProvider"},
    {"rootFolder", "rootFolderForProvider"},
    {"downloadQueue", "downloadQueueForProvider"},
    {"playlistContainer", "playlistContainerForProvider"},
    {"playHistory", "playHistoryForProvider"},
    {"playQueue", "playQueueForProvider"},
    {"genresRoot", "genreContainerForProvider"},
    {"podcastsContainer", "podcastContainerForProvider"},
    {"podcastEpisodesContainer", "podcastEpisodesContainerForProvider"},
    {"bookmarksContainer", "bookmarksContainerForProvider"},
    {"mediaFolders", "mediaFolderForProvider"},
    {"radioStations", "radioStationsContainerForProvider"},
    {"recentlyAddedRoot", "recentlyAddedForProvider"},
    {"randomAlbums", "randomAlbumsForProvider"},
    {"randomTracks", "randomTracksForProvider"},
};

// Maps the type word of an attribute list entry to the store's type. A new word needs its own line
// here, because whatever is not matched falls through to Date.
AttributeType storeType(const char* kind) {
    // The view compares characters; == on two const char pointers would compare addresses.
    std::string_view k(kind);
    if (k == "String") return AttributeType::String;
    if (k == "Int16") return AttributeType::Int16;
    if (k == "Int32") return AttributeType::Int32;
    if (k == "Int64") return AttributeType::Int64;
    if (k == "Bool") return AttributeType::Bool;
    return AttributeType::Date;
}

void describeAudioEntity(platform::ManagedObjectModel& model) {
    auto& e = model.addEntity(AudioEntity::entityName());
// The attribute list is a macro that applies this one to each entry. An entry (a, A, Int16)
// becomes e.attribute("a", storeType("Int16")); the middle argument is not used here.
#define TONARIC_X(attr, Acc, kind) e.attribute(#attr, storeType(#kind));
    TONARIC_AUDIO_ENTITY_ATTRIBUTES(TONARIC_X)
#undef TONARIC_X
    e.attribute("loadOperation", AttributeType::Object).transient();
    // Both sides are to-many, so one item can hang below several parents without being copied,
    // such as an album below its artist and below the all-albums container. Neither side declares
    // a cascade.
    e.toMany("children", "AudioEntity", "parents");
    e.toMany("parents", "AudioEntity", "children");
    // An information record belongs to a single item, so the cascade removes it together with that
    // item.
    e.toOne("albumInfo", "AlbumInfo", "album").cascade();
    e.toOne("artistInfo", "ArtistInfo", "artist").cascade();
    for (const auto& slot : kContainerSlots) e.toOne(slot.itemRelation, "MediaProvider", slot.providerRelation);
    // the look-ups the imports make most: by server id and type, by cache id, by stream id
    e.index({"providerId", "entityType"});
    e.index({"cacheId"});
    e.index({"streamId"});
    // the list screens' pages: one type of item in sort order (the store keeps the members of
    // a long list while it walks this index)
    e.index({"entityType", "nameForSorting"});
    // pages of one type in stored order: the index keeps each type's items by key, so a page
    // is read from it instead of sorting every item of the type
    e.index({"entityType"});
    // Records of this entity are made as AudioEntity, which is what makes the unchecked pointer
    // casts in MediaProvider::container() valid.
    e.setFactory([] { return std::make_shared<AudioEntity>(); });
}

void describeMediaProvider(platform::ManagedObjectModel& model) {
    auto& p = model.addEntity(MediaProvider::entityName());
    // Holds the account names but no passwords; those are found through uuid and the matching
    // account name.
    const std::pair<const char*, AttributeType> attributes[] = {
        {"uuid", AttributeType::String},
        {"name", AttributeType::String},
        {"providerType", AttributeType::Int16},
        {"username", AttributeType::String},
        {"authScheme", AttributeType::Int16},
        {"allowSelfSignedCert", AttributeType::Bool},
        {"pinnedCertificateKeySha256", AttributeType::String},
        {"httpBasicAuthEnabled", AttributeType::Bool},
        {"httpBasicAuthUsername", AttributeType::String},
        {"googleCastUsername", AttributeType::String},
        {"createdTime", AttributeType::Date},
        {"lastActivationDate", AttributeType::Date},
        {"selected", AttributeType::Bool},
        {"deletedByUser", AttributeType::Bool},
        {"status", AttributeType::Int16},
        {"serverApiLevel", AttributeType::String},
        {"serverVariant", AttributeType::String},
        {"ignoredArticles", AttributeType::String},
        {"indexing", AttributeType::Bool},
        {"mediaHarvestSentinel", AttributeType::String},
        {"timeOfFullMediaHarvest", AttributeType::Date},
        {"timeOfIncrementalMediaHarvest", AttributeType::Date},
        {"wakeOnLanEnabled", AttributeType::Bool},
        {"wakeOnLanMac", AttributeType::String},
        {"wakeOnLanBroadcastAddress", AttributeType::String},
        {"wakeOnLanBroadcastPort", AttributeType::Int16},
        {"wakeOnWanPort", AttributeType::Int16},
    };
    for (const auto& [name, type] : attributes) p.attribute(name, type);
    // In each one-to-one pair of this model exactly one side is marked keepsKey; here it is the
    // server's.
    p.toOne("addressObject", "MediaProviderAddress", "addressForMediaProvider").keepsKey();
    // Ordered, so the operations keep their sequence, and cascading, so they go with their server.
    p.toMany("pendingServerOperations", "PendingServerOperation", "server").ordered().cascade();
    // Unlike the pending operations, the containers are not declared as cascading, so they have to
    // be deleted explicitly.
    for (const auto& slot : kContainerSlots)
        p.toOne(slot.providerRelation, "AudioEntity", slot.itemRelation).keepsKey();
    p.setFactory([] { return std::make_shared<MediaProvider>(); });
}

void describeMediaProviderAddress(platform::ManagedObjectModel& model) {
    auto& a = model.addEntity(MediaProviderAddress::entityName());
    a.attribute("address", AttributeType::String);
    a.attribute("name", AttributeType::String);
    a.attribute("createdTime", AttributeType::Date);
    a.attribute("priority", AttributeType::Int16);
    a.attribute("reachable", AttributeType::Bool);
    a.attribute("lanRedirectAddress", AttributeType::String);
    a.attribute("wanRedirectAddress", AttributeType::String);
    a.toOne("addressForMediaProvider", "MediaProvider", "addressObject");
    a.setFactory([] { return std::make_shared<MediaProviderAddress>(); });
}

void describePendingServerOperation(platform::ManagedObjectModel& model) {
    auto& o = model.addEntity(PendingServerOperation::entityName());
    o.attribute("operationType", AttributeType::Int16);
    // The item is named by type and server id instead of a relationship, so an operation does not
    // depend on the item being in the database.
    o.attribute("audioEntityType", AttributeType::Int16);
    o.attribute("audioEntityId", AttributeType::String);
    o.attribute("value", AttributeType::Int64);
    o.toOne("server", "MediaProvider", "pendingServerOperations");
    o.setFactory([] { return std::make_shared<PendingServerOperation>(); });
}

void describeInfoRecords(platform::ManagedObjectModel& model) {
    // Listed once so that both information entities get these columns under the same names.
    const char* shared[] = {"musicBrainzId", "lastFmUrl", "smallImageUrl", "mediumImageUrl", "largeImageUrl"};
    auto& album = model.addEntity(AlbumInfo::entityName());
    album.attribute("notes", AttributeType::String);
    for (const char* n : shared) album.attribute(n, AttributeType::String);
    album.attribute("refreshDate", AttributeType::Date);
    album.toOne("album", "AudioEntity", "albumInfo").keepsKey();
    album.setFactory([] { return std::make_shared<AlbumInfo>(); });

    auto& artist = model.addEntity(ArtistInfo::entityName());
    artist.attribute("biography", AttributeType::String);
    for (const char* n : shared) artist.attribute(n, AttributeType::String);
    artist.attribute("similarArtistIdCSV", AttributeType::String);
    artist.attribute("refreshDate", AttributeType::Date);
    artist.toOne("artist", "AudioEntity", "artistInfo").keepsKey();
    artist.setFactory([] { return std::make_shared<ArtistInfo>(); });
}

// A template pairs an entity with a function that builds the predicate from variables when the
// template is used. The lookup is by exact name, including the lower-case first letter of some.
void describeTemplates(platform::ManagedObjectModel& model) {
    using platform::key;
    using Vars = std::map<std::string, platform::AttributeValue>;
    model.setFetchRequestTemplate("AllMediaProviders", "MediaProvider",
                                  [](const Vars&) { return platform::Predicate::truePredicate(); });
    model.setFetchRequestTemplate("SelectedMediaProviders", "MediaProvider",
                                  [](const Vars&) { return key("selected") == platform::AttributeValue(true); });
    model.setFetchRequestTemplate("deletedMediaProviders", "MediaProvider",
                                  [](const Vars&) { return key("deletedByUser") == platform::AttributeValue(true); });
    // Bookmarks carry a copy of their track's cache id; the cache means the track itself.
    model.setFetchRequestTemplate("TrackWithCacheId", "AudioEntity", [](const Vars& vars) {
        // Without a "cid" variable the comparison is made with an empty value, which avoids
        // reading through the end iterator.
        auto cid = vars.find("cid");
        return key("cacheId") == (cid == vars.end() ? platform::AttributeValue() : cid->second) &&
               key("entityType") != platform::AttributeValue(static_cast<int>(AudioEntityTypeBookmark));
    });
    model.setFetchRequestTemplate("itemsWithCacheRelevance", "AudioEntity", [](const Vars&) {
        // Either condition is enough: an item without a cache id but with a count of 2 matches,
        // and so does one with a cache id and a count of 0.
        return key("cacheId") != nullptr || key("offlineAvailabilityCount") != platform::AttributeValue(0);
    });
}

// The library database's model is this one: it joins the app's model when the program starts.
const bool kRegistered = [] {
    // Only the function is handed over here; its definition further down is known through the
    // header.
    MediaDB::registerModel(describeLibraryModel);
    return true;
}();

}  // namespace

// A call from another file also makes a static library link pull in this object file, without
// which the initializer above would not run.
bool libraryModelRegistered() { return kRegistered; }

// Relationships name their target by string, and some targets are added only by a later call, so
// the model can be finalized only after all of these have run.
void describeLibraryModel(platform::ManagedObjectModel& model) {
    describeAudioEntity(model);
    describeMediaProvider(model);
    describeMediaProviderAddress(model);
    describePendingServerOperation(model);
    describeInfoRecords(model);
    describeTemplates(model);
}

}  // namespace tonaric
