// What the device keeps about an item beyond the server's record: audio-cache state and the
// offline counts that climb the graph, starring not yet confirmed by the server, the playlist
// synchronisation state machine, and a few more flags.

#include <algorithm>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/RecordHelpers.h"
#include "Categories/StringHelpers.h"
#include "Categories/ValueCoercion.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Text.h"
#include "platform/store/Predicate.h"

namespace tonaric {

using platform::AttributeValue;
using platform::FetchRequest;

namespace {


// Runs a request template stored in the model under `name`, with `vars` filling its placeholders.
// An unknown name gives an empty list, as a search without matches can, so only `error` tells the
// two apart.
AudioEntity::List runTemplate(platform::ManagedObjectContext& context, const std::string& name,
                              const std::map<std::string, AttributeValue>& vars, platform::Error* error) {
    const auto* t = context.model().fetchRequestTemplate(name);
    if (t == nullptr) {
        if (error) *error = platform::Error("platform.store", 3);
        return {};
    }
    FetchRequest request(t->entity);
    request.predicate = t->build(vars);
    return AudioEntity::listFromObjects(context.fetch(request, error));
}

// The counterpart of the split in playlist_trackIds(): {"5","7"} becomes "5,7" and no ids become
// an empty string. An id must not contain a comma, or it would be read back as two.
std::string joinIds(const std::vector<std::string>& ids) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ',';
        out += ids[i];
    }
    return out;
}

}  // namespace

// ---- cache state

bool AudioEntity::setPlaybackCacheRequestPriority() {
    // A priority from 1 to 9 is kept as it is; 0, or 10 and above, becomes 1.
    if (hasPlaybackCacheRequestPriority()) return false;
    setCacheRequestPriorityValue(1);
    return true;
}

// The former id is not consulted: a call with an id raises the count of each parent by one, and a
// call without one lowers it. The item's own count becomes -1 when it holds the cached file
// itself, which keeps it apart from a container's count of children.
void AudioEntity::setCacheId(std::optional<std::string> newCacheId) {
    bool given = newCacheId.has_value();
    setPrimitive(AudioEntityAttribute::cacheId, given ? AttributeValue(std::move(*newCacheId)) : AttributeValue());
    adjustParentCachedChildrenCount(given);
    setOfflineAvailabilityCountValue(given ? -1 : 0);
}

void AudioEntity::updateCacheId(std::optional<std::string> newCacheId) {
    bool given = newCacheId.has_value();
    setCacheId(std::move(newCacheId));
    // The request is met, so its priority goes. Without an id the priority stays, and an item
    // whose priority is not 0 then counts as scheduled for caching again.
    if (given) setCacheRequestPriorityValue(0);
}

// Resets this record alone; unlike setCacheId() without an id, it leaves the parents' counts as
// they are.
void AudioEntity::clearCacheData() {
    setPrimitive(AudioEntityAttribute::cacheId, AttributeValue());
    setOfflineAvailabilityCountValue(0);
}

// Counts the direct children that have offline content, and only a step between 0 and 1 climbs
// further. Take an album and its artist, both at 0: the first cached track makes the artist 1 and
// then the album 1, the second makes the album 2 and leaves the artist alone. Dropping both tracks
// takes the album to 1 and then 0, and only that last step lowers the artist.
void AudioEntity::adjustCachedChildrenCount(bool up) {
    std::int32_t count = offlineAvailabilityCountValue();
    if (up) {
        // the container itself gains offline content: its own parents hear of it first
        if (count == 0) adjustParentCachedChildrenCount(true);
        setOfflineAvailabilityCountValue(count + 1);
    } else {
        setOfflineAvailabilityCountValue(count - 1);
        if (count - 1 == 0) adjustParentCachedChildrenCount(false);
    }
}

// Together with adjustCachedChildrenCount() this recurses up the graph without remembering visited
// items, so the parent links must not form a cycle.
void AudioEntity::adjustParentCachedChildrenCount(bool up) {
    for (auto& p : parents()) p->adjustCachedChildrenCount(up);
}

bool AudioEntity::updateCachedChildData() {
    // Until the children are fully loaded, a sum over them would replace the stored totals with
    // ones that are too small.
    if (!fullyLoadedValue()) return false;
    std::int32_t total = 0;
    auto kids = children();
    for (auto& c : kids) total += c->durationValue();
    auto count = static_cast<std::int32_t>(kids.size());
    bool changed = false;
    if (duration() != total) {
        setDurationValue(total);
        changed = true;
    }
    if (childCount() != count) {
        setChildCountValue(count);
        changed = true;
    }
    return changed;
}

FetchRequest AudioEntity::fetchRequestForChildrenWithCacheAttributes() const {
    FetchRequest request(entityName());
    // A record never cached has no count at all, which the store's "is not" would match.
    request.predicate = childrenPredicate() && (platform::key("cacheId") != nullptr ||
                                                (platform::key("offlineAvailabilityCount") != nullptr &&
                                                 platform::key("offlineAvailabilityCount") != AttributeValue(0)));
    return request;
}

// A failed fetch is only logged; the caller gets a plain list and cannot tell failure from having
// no such children.
AudioEntity::List AudioEntity::childrenWithCacheAttributes() {
    platform::Error error;
    auto out = fetchChildren(fetchRequestForChildrenWithCacheAttributes(), &error);
    if (!error.domain.empty()) TN_LOG_TEXT("dbg", 1, "[E] childrenWithCacheAttributes");
    return out;
}

// Mirrors the target's cache and playing state onto the bookmark. The cache id is written
// directly, not through setCacheId(), which would also move the offline counts of the bookmark's
// parents. Without a target the bookmark keeps what it has.
void AudioEntity::updateBookmarkFromTargetEntity(const Ptr& target) {
    if (!target) return;
    setPrimitiveValue(entity().attributes()[static_cast<std::size_t>(AudioEntityAttribute::cacheId)],
                      target->primitive(AudioEntityAttribute::cacheId));
    setCacheRequestPriority(target->cacheRequestPriority());
    setOfflineAvailabilityCount(target->offlineAvailabilityCount());
    setIsPlaying(target->isPlaying());
}

AudioEntity::List AudioEntity::fetchTrackWithCacheId(platform::ManagedObjectContext& context, const std::string& cid,
                                                     platform::Error* error) {
    return runTemplate(context, "TrackWithCacheId", {{"cid", AttributeValue(cid)}}, error);
}

AudioEntity::List AudioEntity::fetchItemsWithCacheRelevance(platform::ManagedObjectContext& context,
                                                            platform::Error* error) {
    return runTemplate(context, "itemsWithCacheRelevance", {}, error);
}

// Saves the whole context, so pending changes of other objects in it are stored too. An item that
// no longer has a context answers false.
bool AudioEntity::save(platform::Error* error) {
    auto ctx = context();
    if (!ctx) {
        if (error) *error = platform::Error("platform.store", 4);
        return false;
    }
    return ctx->save(error);
}

// ---- starring

bool AudioEntity::setStarring(bool starred) {
    if (starred == isStarred()) return false;
    setStarredDate(starred ? std::optional<platform::Date>(platform::Date::now()) : std::nullopt);
    // a star and an unstar before the server hears of either cancel out
    setFlag(AudioEntityFlagStarringChanged, !hasFlag(AudioEntityFlagStarringChanged));
    return true;
}

// Sets the mark outright where setStarring() flips it. An item that is starred already keeps both
// its date and its mark.
void AudioEntity::starLocally() {
    if (isStarred()) return;
    setStarredDate(platform::Date::now());
    setFlag(AudioEntityFlagStarringChanged, true);
}

void AudioEntity::unstarLocally() {
    // An item without a star returns here with its mark untouched; otherwise the mark is cleared,
    // whatever it was.
    if (!isStarred()) return;
    setStarredDate(std::nullopt);
    setFlag(AudioEntityFlagStarringChanged, false);
}

void AudioEntity::starringSynced() {
    if (starringChangedLocally()) setFlag(AudioEntityFlagStarringChanged, false);
}

std::optional<AudioEntity::List> AudioEntity::fetchStarredChildren() {
    FetchRequest request(entityName());
    request.predicate = childrenPredicate() && platform::key("starredDate") != nullptr;
    platform::Error error;
    auto out = fetchChildren(request, &error);
    if (!error.domain.empty()) {
        TN_LOG_TEXT("dbg", 1, "[E] " + error.description());
        // Nothing means the fetch failed; an empty list means that no child is starred.
        return std::nullopt;
    }
    return out;
}

// ---- playlist state

void AudioEntity::setOwnedPlaylist(bool owned) {
    if (owned != isOwnedPlaylist()) setFlag(AudioEntityFlagCurrentUserIsOwner, owned);
}

void AudioEntity::setPublicPlaylist(bool isPublic) {
    if (isPublic != isPublicPlaylist()) setFlag(AudioEntityFlagPublic, isPublic);
}

void AudioEntity::playlistAddedButUnsynced() {
    const std::int32_t bits = AudioEntityFlagAddedNeedServerSync | AudioEntityFlagModifiedNeedServerSync;
    // Compares with the full mask, so a playlist that has just one of the two bits still gets the
    // other.
    if ((flagsValue() & bits) != bits) setFlag(bits, true);
}

void AudioEntity::playlist_markSyncNeeded() {
    if (!hasFlag(AudioEntityFlagModifiedNeedServerSync)) setFlag(AudioEntityFlagModifiedNeedServerSync, true);
}

void AudioEntity::playlist_markDeleted() {
    std::int32_t f = flagsValue();
    // With a server id the deletion must reach the server, so it is marked for synchronising.
    // Without one the server has nothing to delete, and the record only waits for its local
    // removal. isDeletedLocally() answers true either way.
    if (!providerIdValue().empty()) {
        f |= AudioEntityFlagModifiedNeedServerSync | AudioEntityFlagDeletedNeedServerSync;
    } else {
        f |= AudioEntityFlagPendingDeletion;
        f &= ~(AudioEntityFlagModifiedNeedServerSync | AudioEntityFlagDeletedNeedServerSync);
    }
    f &= ~AudioEntityFlagAddedNeedServerSync;
    setFlagsValue(f);
}

void AudioEntity::playlistSyncedWithResult(bool success) {
    // After a failure the flags stay as they were, so fetchModifiedPlaylists() still returns an
    // owned playlist that needs the server.
    if (!success) return;
    std::int32_t f = flagsValue() & ~AudioEntityFlagModifiedNeedServerSync;
    // Tested before the added bit, so a deletion wins if both are set. Once the server has
    // confirmed it, only the local removal is pending.
    if (f & AudioEntityFlagDeletedNeedServerSync) {
        f = (f & ~AudioEntityFlagDeletedNeedServerSync) | AudioEntityFlagPendingDeletion;
    } else if (f & AudioEntityFlagAddedNeedServerSync) {
        f &= ~AudioEntityFlagAddedNeedServerSync;
        // Still without a server id after a successful add, the playlist is flagged as deleted,
        // which keeps it out of fetchEditablePlaylists().
        if (providerIdValue().empty()) f |= AudioEntityFlagDeletedNeedServerSync | AudioEntityFlagPendingDeletion;
    }
    if (f != flagsValue()) setFlagsValue(f);
}

// Splits the stored list, keeping order, duplicates and empty entries, so an index in the result
// is a position in the playlist. Reading can also write: ",5,7" is stored back as "5,7" before it
// is split into "5" and "7".
std::vector<std::string> AudioEntity::playlist_trackIds() {
    std::string csv = childIdsCSVValue();
    if (!csv.empty() && csv.front() == ',') {
        csv.erase(0, 1);
        setChildIdsCSV(csv);
    }
    std::vector<std::string> ids;
    // Without this return, the loop would turn an empty list into one empty id.
    if (csv.empty()) return ids;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = csv.find(',', start);
        ids.push_back(csv.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

void AudioEntity::recomputePlaylistOfflineCount(const std::vector<std::string>& ids) {
    bool anyCached = false;
    auto ctx = context();
    // Without a context or any ids nothing is looked up, and the count ends at 0.
    if (ctx && !ids.empty()) {
        std::vector<AttributeValue> values(ids.begin(), ids.end());
        FetchRequest request(entityName());
        request.predicate = platform::key("providerId").in(std::move(values)) && platform::key("cacheId") != nullptr &&
                            (platform::key("entityType") == AttributeValue(static_cast<int>(AudioEntityTypeTrack)) ||
                             platform::key("entityType") ==
                                 AttributeValue(static_cast<int>(AudioEntityTypePodcastEpisode)));
        // only tracks of this playlist's server count
        Ptr server_tracks;
        // The server is reached through the playlist's parent containers. If none leads to one
        // with a tracks root, the search below is not limited to a server.
        for (auto& container : parents())
            if (auto server = container->object("playlistContainerForProvider"))
                server_tracks = std::static_pointer_cast<AudioEntity>(server->object("tracksRoot"));
        if (server_tracks) request.predicate = *request.predicate && server_tracks->childrenPredicate();
        // One match settles the answer, so counting further would be wasted.
        request.fetchLimit = 1;
        anyCached = ctx->count(request) > 0;
    }
    std::int32_t wanted = anyCached ? 1 : 0;
    if (offlineAvailabilityCount() != wanted) setOfflineAvailabilityCountValue(wanted);
}

void AudioEntity::appendPlaylistTracks(const List& items) {
    if (items.empty()) return;
    std::vector<std::string> ids = playlist_trackIds();
    std::int32_t addedDuration = 0;
    for (auto& item : items) {
        // A track already in the playlist is added again, and its duration counts once per entry.
        ids.push_back(item->providerIdValue());
        addedDuration += item->durationValue();
    }
    setChildIdsCSV(joinIds(ids));
    setDurationValue(durationValue() + addedDuration);
    // A cover already set is kept; otherwise the first added item that has one provides it.
    if (coverArtValue().empty()) {
        for (auto& item : items) {
            if (auto art = item->coverArt(); art && !art->empty()) {
                setCoverArt(*art);
                break;
            }
        }
    }
    recomputePlaylistOfflineCount(ids);
    setChildCountValue(static_cast<std::int32_t>(ids.size()));
    playlist_markSyncNeeded();
    auto ctx = context();
    if (ctx && ctx->hasChanges()) {
        std::vector<std::shared_ptr<platform::ManagedObject>> inserted;
        // Goes through the objects inserted in the whole context, not just ones tied to this
        // playlist, since the save below stores them as well.
        for (const auto& id : ctx->pendingChanges().inserted)
            if (auto o = ctx->objectWithID(id)) inserted.push_back(o);
        ctx->obtainPermanentIDs(inserted);
        ctx->save();
    }
}

bool AudioEntity::playlist_removeTrack(const Ptr& track) {
    if (!track) return false;
    std::string id = track->providerIdValue();
    std::vector<std::string> ids = playlist_trackIds();
    // Removes each entry of the track, and the number removed scales the duration: taking "5" out
    // of "5,7,5" leaves "7" and subtracts its duration twice.
    auto removed = static_cast<std::int32_t>(std::erase(ids, id));
    if (removed == 0) return false;
    if (track->isPlayingValue()) setIsPlayingValue(false);
    recomputePlaylistOfflineCount(ids);
    setChildCountValue(static_cast<std::int32_t>(ids.size()));
    setDurationValue(durationValue() - removed * track->durationValue());
    setChildIdsCSV(joinIds(ids));
    // marked before the save, so the removal and the need to tell the server are stored together
    playlist_markSyncNeeded();
    return save();
}

bool AudioEntity::playlist_removeTrackAtPosition(std::size_t position, const Ptr& track) {
    if (!track) return false;
    std::vector<std::string> ids = playlist_trackIds();
    // Position and track must agree, so a position from before the list changed is refused unless
    // the same track now stands there. From "5,7,5", position 2 with track "5" leaves "5,7" and
    // subtracts the duration once.
    if (position >= ids.size() || ids[position] != track->providerIdValue()) return false;
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(position));
    // The playing mark stays while another entry of the track is left.
    if (track->isPlayingValue() && std::find(ids.begin(), ids.end(), track->providerIdValue()) == ids.end())
        setIsPlayingValue(false);
    recomputePlaylistOfflineCount(ids);
    setChildCountValue(static_cast<std::int32_t>(ids.size()));
    setDurationValue(durationValue() - track->durationValue());
    setChildIdsCSV(joinIds(ids));
    playlist_markSyncNeeded();
    return save();
}

std::optional<AudioEntity::List> AudioEntity::fetchEditablePlaylists() {
    platform::Error error;
    auto all = fetchChildren(fetchRequestForChildrenDefaultSorting(), &error);
    if (!error.domain.empty()) return std::nullopt;
    List out;
    for (auto& p : all)
        if (p->isOwnedPlaylist() && !p->isDeletedLocally()) out.push_back(p);
    return out;
}

std::optional<AudioEntity::List> AudioEntity::fetchModifiedPlaylists() {
    platform::Error error;
    auto all = fetchChildren(fetchRequestForChildrenDefaultSorting(), &error);
    if (!error.domain.empty()) return std::nullopt;
    List out;
    for (auto& p : all)
        if (p->isOwnedPlaylist() && (p->needServerSync() || p->isDeletedLocally())) out.push_back(p);
    return out;
}

// ---- other flags

void AudioEntity::setSelected(bool selected) {
    if (selected == isSelected()) return;
    setFlag(AudioEntityFlagSelected, selected);
    save();
}

void AudioEntity::setIsLocalRadioStation(bool local) {
    if (!isRadioStation()) return;
    // Shares its bit with playlists added locally; the two do not clash because each getter tests
    // the item type first. Unlike the setters around it, this one does not save.
    setFlag(AudioEntityFlagAddedNeedServerSync, local);
}

void AudioEntity::setReverseChronoSorting(bool reverse) {
    // Leaving here on an equal value also avoids a save of the whole context.
    if (reverse == reverseChronoSorting()) return;
    setFlag(AudioEntityFlagReverseChronoSorting, reverse);
    save();
}

}  // namespace tonaric
