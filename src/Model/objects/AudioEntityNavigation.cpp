// Walking the library graph: attaching items, parents, children by name and id, the default
// child orders, track and id lists, and resume points.

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/RecordHelpers.h"
#include "Categories/StringHelpers.h"
#include "Categories/ValueCoercion.h"
#include "platform/foundation/DateFormat.h"
#include "platform/foundation/Text.h"
#include "platform/store/Predicate.h"
#include "platform/store/TextMatch.h"

namespace tonaric {

using platform::AttributeValue;
using platform::FetchRequest;
using platform::Predicate;
using platform::SortDescriptor;

namespace {


AttributeValue typeValue(std::int32_t type) { return AttributeValue(static_cast<int>(type)); }

}  // namespace

AudioEntity::List AudioEntity::children() const { return AudioEntity::listFromObjects(objects("children")); }
AudioEntity::List AudioEntity::parents() const { return AudioEntity::listFromObjects(objects("parents")); }

// Every fetching method here goes through this one. Without a context the list is empty and error
// is left untouched, so an empty answer can mean no match, no context or a failed fetch.
AudioEntity::List AudioEntity::fetchChildren(const FetchRequest& request, platform::Error* error) {
    auto ctx = context();
    if (!ctx) return {};
    return AudioEntity::listFromObjects(ctx->fetch(request, error));
}

// ---- attaching and parents

void AudioEntity::initAudioEntity(const Ptr& parent, const platform::Value& providerIdentifier) {
    // An id that is already set wins: a second call with another identifier changes nothing here,
    // yet still tries to link the parent.
    if (!providerId()) setProviderId(makeString(providerIdentifier));
    addParent(parent);
}

void AudioEntity::addParent(const Ptr& parent) {
    if (!parent) return;
    if (contains("parents", *parent)) return;  // already linked: counting it twice would skew the offline counts
    // Through this method an item gets at most one parent of each type, symlinks excepted. A track
    // that already sits in one album silently ignores a second album, and the caller is not told.
    if (parent->type() != AudioEntityTypeSymlink && parentWithType(parent->type())) return;
    addObject("parents", parent);
    // Reached only for a link that is really new, so one cached item is counted once for this
    // parent. The early returns above must stay ahead of it.
    if (isCached()) parent->adjustCachedChildrenCount(true);
}

AudioEntity::Ptr AudioEntity::parentWithType(std::int32_t type) const {
    for (auto& p : parents())
        if (p->entityTypeValue() == type) return p;
    return nullptr;
}

// Looks at the direct parents first, then at their parents, and no higher. A folder three levels
// up is not found.
AudioEntity::Ptr AudioEntity::recursiveParentWithType(std::int32_t type) const {
    if (auto p = parentWithType(type)) return p;
    for (auto& parent : parents())
        if (auto p = parent->parentWithType(type)) return p;
    return nullptr;
}

// When no folder is found above the item, its children are used as evidence. If all their
// non-empty folder ids are "7", the first folder found above a child is returned; with both "7"
// and "8" there is no single answer and the result is null. Children without a folder id do not
// count against it.
AudioEntity::Ptr AudioEntity::parentFolder() const {
    if (auto f = recursiveParentWithType(AudioEntityTypeFolder)) return f;
    // This test has to precede the search through the children: a folder's child has that same
    // folder as a parent, so the folder would be reported as its own parent. A nested folder was
    // already answered by the line above.
    if (type() == AudioEntityTypeRoot || type() == AudioEntityTypeFolder) return nullptr;
    auto kids = children();
    std::set<std::string> folderIds;
    for (auto& c : kids)
        if (auto id = c->folderId(); id && !id->empty()) folderIds.insert(*id);
    if (folderIds.size() != 1) return nullptr;
    for (auto& c : kids)
        if (auto f = c->recursiveParentWithType(AudioEntityTypeFolder)) return f;
    return nullptr;
}

// Finds the direct children through which the item is reached: the item itself if it is one, and
// those of its ancestors that have this entity as a parent. If track T hangs under symlink S and S
// under this playlist, the answer is S. An ancestor reached by two paths is listed twice, as
// getAllAncestors() keeps repeats.
AudioEntity::List AudioEntity::childItemsReferencing(const Ptr& item) {
    List out;
    if (!item) return out;
    if (contains("children", *item)) out.push_back(item);
    for (auto& ancestor : item->getAllAncestors())
        if (ancestor->contains("parents", *this)) out.push_back(ancestor);
    return out;
}

AudioEntity::List AudioEntity::getAllAncestors() const {
    List out = parents();
    // The list is also the work queue: parents appended here are visited by later turns. The index
    // is needed because insert can move the storage, which would invalidate an iterator. Repeats
    // are kept, and the loop ends only if the parent links form no cycle.
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto more = out[i]->parents();
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

namespace {

// Breadth first; an item reached twice is listed once, where it is first taken from the queue.
AudioEntity::List breadthFirst(const AudioEntity::Ptr& start, bool includeSelf, bool down) {
    AudioEntity::List out;
    // The start goes straight to the result and is not entered in copies. Like getAllAncestors(),
    // the walk relies on links without cycles, since an item queued again after it was taken is
    // also expanded again.
    if (includeSelf) out.push_back(start);
    auto next = [down](const AudioEntity::Ptr& e) { return down ? e->children() : e->parents(); };
    // Copies still queued of an item, and how many of them are dropped when they come up
    // (those queued when the item was taken; a copy queued later lists it again). Counting
    // them keeps the walk linear: removing them from the queue made a library-wide walk
    // quadratic.
    struct Copies {
        std::size_t queued = 0;
        std::size_t dropped = 0;
    };
    // Keyed by address, so two pointers count as the same item only when they point to the same
    // object.
    std::unordered_map<const AudioEntity*, Copies> copies;
    std::deque<AudioEntity::Ptr> queue;
    auto enqueue = [&](const AudioEntity::Ptr& e) {
        ++copies[e.get()].queued;
        queue.push_back(e);
    };
    for (auto& e : next(start)) enqueue(e);
    while (!queue.empty()) {
        auto e = std::move(queue.front());
        queue.pop_front();
        Copies& c = copies[e.get()];
        --c.queued;
        if (c.dropped > 0) {
            --c.dropped;
            continue;
        }
        // Say an item is queued three times. Taking the first copy leaves queued at 2, so dropped
        // becomes 2 and the next two copies are skipped. If a fourth copy was queued meanwhile, it
        // comes up after those two, finds dropped at 0 and is listed again.
        c.dropped = c.queued;
        out.push_back(e);
        // Going down, tracks and episodes are treated as leaves, which spares a children() call
        // for each. Going up they are expanded like any other item.
        if (down && (e->type() == AudioEntityTypeTrack || e->type() == AudioEntityTypePodcastEpisode)) continue;
        for (auto& n : next(e)) enqueue(n);
    }
    return out;
}

}  // namespace

AudioEntity::List AudioEntity::recursiveParentList(bool includeSelf) { return breadthFirst(self(), includeSelf, false); }
AudioEntity::List AudioEntity::recursiveChildList(bool includeSelf) { return breadthFirst(self(), includeSelf, true); }

// Follows one step only. A symlink without children gives null, so callers must test the result;
// anything that is not a symlink returns itself.
AudioEntity::Ptr AudioEntity::resolvedIfSymlink() {
    if (type() == AudioEntityTypeSymlink) {
        auto kids = children();
        return kids.empty() ? nullptr : kids.front();
    }
    return self();
}

// ---- children

AudioEntity::Ptr AudioEntity::childNamed(const std::string& childName, std::int32_t childType) const {
    for (auto& c : children())
        if (c->entityTypeValue() == childType && c->name() == childName) return c;
    return nullptr;
}

FetchRequest AudioEntity::fetchRequestForChildrenNamed(const std::string& childName, bool useLikeMatching) const {
    FetchRequest request(entityName());
    unsigned options = platform::textmatch::CaseInsensitive | platform::textmatch::DiacriticInsensitive;
    request.predicate = childrenPredicate() && (useLikeMatching ? platform::key("name").like(childName, options)
                                                                : platform::key("name").equals(childName, options));
    // The store sorts: a large answer needs no rows loaded to be put in order. Numeric server
    // ids of one name sort by their value, as digit runs compare as numbers.
    request.sortDescriptors = {SortDescriptor("name"),
                               SortDescriptor("providerId", true, SortDescriptor::Comparison::LocalizedStandard)};
    return request;
}

AudioEntity::List AudioEntity::childrenNamed(const std::string& childName, bool useLikeMatching) {
    return fetchChildren(fetchRequestForChildrenNamed(childName, useLikeMatching));
}

AudioEntity::Ptr AudioEntity::fetchChildWithID(const platform::Value& identifier, platform::Error* error) {
    FetchRequest request(entityName());
    // An identifier that cannot be turned into a string is looked up as the empty id. With no sort
    // order set, which of several children sharing an id comes back is up to the store.
    request.predicate = platform::key("providerId") == AttributeValue(makeString(identifier).value_or("")) &&
                        childrenPredicate();
    request.fetchLimit = 1;
    auto found = fetchChildren(request, error);
    return found.empty() ? nullptr : found.front();
}

AudioEntity::Ptr AudioEntity::fetchChildWithStreamID(const std::string& streamIdentifier, platform::Error* error) {
    FetchRequest request(entityName());
    request.predicate = platform::key("streamId") == AttributeValue(streamIdentifier) && childrenPredicate();
    request.fetchLimit = 1;
    auto found = fetchChildren(request, error);
    return found.empty() ? nullptr : found.front();
}

// Unlike the overload without a type, this lookup sets no fetch limit, because it has to see
// duplicates. When it finds some it deletes all but one and saves the context, so calling it can
// change the library.
AudioEntity::Ptr AudioEntity::fetchChildWithID(const platform::Value& identifier, std::int32_t childType,
                                               platform::Error* error) {
    std::string id = makeString(identifier).value_or("");
    FetchRequest request(entityName());
    request.predicate = platform::key("entityType") == typeValue(childType) &&
                        platform::key("providerId") == AttributeValue(id) && childrenPredicate();
    List found = fetchChildren(request, error);
    if (found.size() < 2) return found.empty() ? nullptr : found.front();

    TN_LOG_TEXT("dbg", 1, "[E] Multiple items with same id " + id + " in " + debugDescription() + " - cleaning up...");
    // Keep the first with both names, else the first fetched: never return a deleted item.
    auto keeper = std::find_if(found.begin(), found.end(), [](const Ptr& e) {
        return !e->nameValue().empty() && !e->nameForSortingValue().empty();
    });
    Ptr keep = keeper == found.end() ? found.front() : *keeper;
    // Not tested for null: two or more items were found, and fetchChildren() returns none without
    // a context.
    auto ctx = context();
    for (auto& duplicate : found) {
        if (duplicate == keep) continue;
        // The duplicate is unlinked from every parent it has, not just from this entity, before it
        // is deleted.
        for (auto& p : duplicate->parents()) p->removeObject("children", duplicate);
        ctx->deleteObject(duplicate);
    }
    ctx->save();
    return keep;
}

// The answer follows the order of ids, not that of the store. With children "1" and "3", asking
// for "3", "1", "9", "3" gives 3, 1, 3: unknown ids are skipped and repeated ones repeat. If two
// children share an id, the one fetched last is used.
AudioEntity::List AudioEntity::childrenWithProviderIds(const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    std::vector<AttributeValue> values(ids.begin(), ids.end());
    FetchRequest request(entityName());
    request.predicate = childrenPredicate() && platform::key("providerId").in(std::move(values));
    std::unordered_map<std::string, Ptr> byId;
    for (auto& c : fetchChildren(request)) byId[c->providerIdValue()] = c;
    List out;
    for (const auto& id : ids)
        if (auto it = byId.find(id); it != byId.end()) out.push_back(it->second);
    return out;
}

// Matches when any one of an item's parents is this entity, so an item with several parents counts
// as a child of each.
Predicate AudioEntity::childrenPredicate() const { return platform::any("parents") == *this; }

// Descriptors apply in the order they are added: the type's own keys decide first, and
// relativePath and nameForSorting only break ties. For types without a case those two are the
// whole order.
FetchRequest AudioEntity::fetchRequestForChildrenDefaultSorting() const {
    FetchRequest request(entityName());
    request.predicate = childrenPredicate();
    auto& sort = request.sortDescriptors;
    switch (type()) {
        case AudioEntityTypeArtist: sort.emplace_back("year"); break;
        // The folder comes before the disc, so disc 2 in folder "a" is listed ahead of disc 1 in
        // folder "b".
        case AudioEntityTypeAlbum:
            sort.emplace_back("folderId");
            sort.emplace_back("discNumber");
            sort.emplace_back("trackNo");
            break;
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist:
        case AudioEntityTypePlayQueue:
            sort.emplace_back("discNumber");
            sort.emplace_back("trackNo");
            break;
        case AudioEntityTypeDownloadQueue: sort.emplace_back("cacheRequestPriority"); break;
        // The second argument means ascending, hence the negation: reverse chronological sorting
        // puts the newest episode first.
        case AudioEntityTypePodcast: sort.emplace_back("publishDate", !reverseChronoSorting()); break;
        default: break;
    }
    sort.emplace_back("relativePath");
    sort.emplace_back("nameForSorting");
    return request;
}

bool AudioEntity::shouldRandomizeChildOrder() const {
    return type() == AudioEntityTypeRandomAlbums || type() == AudioEntityTypeRandomTracks;
}

FetchRequest AudioEntity::fetchRequestForChildProviderIds() const {
    FetchRequest request(entityName());
    request.predicate = childrenPredicate();
    return request;
}

std::vector<platform::ObjectID> AudioEntity::objectIdsOfChildren() {
    auto ctx = context();
    return ctx ? ctx->fetchObjectIDs(fetchRequestForChildProviderIds()) : std::vector<platform::ObjectID>{};
}

AudioEntity::List AudioEntity::childrenInDefaultOrder() { return fetchChildren(fetchRequestForChildrenDefaultSorting()); }

AudioEntity::List AudioEntity::newestChildren(std::size_t n) {
    FetchRequest request(entityName());
    request.predicate = childrenPredicate();
    request.sortDescriptors = {SortDescriptor("createdTime", false), SortDescriptor("providerId", false)};
    request.fetchLimit = n;
    // Zero is answered without a fetch, so nothing depends on how the store reads a limit of 0.
    return n == 0 ? List{} : fetchChildren(request);
}

AudioEntity::List AudioEntity::newestChildrenInPublishOrder(std::size_t n) {
    FetchRequest request(entityName());
    // Items dated in the future are left out before the limit applies, so an episode dated
    // tomorrow does not use up one of the n places.
    request.predicate = childrenPredicate() && platform::key("publishDate") <= AttributeValue(platform::Date::now());
    request.sortDescriptors = {SortDescriptor("publishDate", false), SortDescriptor("providerId", false)};
    request.fetchLimit = n;
    return n == 0 ? List{} : fetchChildren(request);
}

// The type is not checked: any child without children of its own matches, which on an album
// includes its tracks. Use it only where the children are containers.
FetchRequest AudioEntity::fetchRequestForEmptyChildren() const {
    FetchRequest request(entityName());
    request.predicate = childrenPredicate() && platform::count("children") == AttributeValue(0);
    return request;
}

std::vector<platform::ObjectID> AudioEntity::objectIdsOfEmptyChildren() {
    auto ctx = context();
    return ctx ? ctx->fetchObjectIDs(fetchRequestForEmptyChildren()) : std::vector<platform::ObjectID>{};
}

// Deletes in the context without saving; that is left to the caller, unlike
// deleteAllChildrenIncrementally().
void AudioEntity::deleteEmptyChildren() {
    auto ctx = context();
    if (!ctx) return;
    for (auto& c : fetchChildren(fetchRequestForEmptyChildren())) ctx->deleteObject(c);
}

// Returns nothing on success, but also after a cancel or without a context, so an empty result
// does not prove that all children are gone. On an error, batches saved earlier stay deleted.
std::optional<platform::Error> AudioEntity::deleteAllChildrenIncrementally(const std::atomic<bool>& cancel) {
    auto ctx = context();
    if (!ctx) return std::nullopt;
    const std::string description = debugDescription();
    auto failed = [&](const platform::Error& error) {
        TN_LOG_TEXT("dbg", 1, "[E] AudioEntity.deleteAllChildren: " + description + " errored with " + error.description());
        return std::optional<platform::Error>(error);
    };
    platform::Error fetchError;
    std::vector<platform::ObjectID> ids = ctx->fetchObjectIDs(fetchRequestForChildProviderIds(), &fetchError);
    // A failed fetch is recognised by the error's domain, since an empty id list could just as
    // well mean that there are no children.
    if (!fetchError.domain.empty()) return failed(fetchError);
    std::size_t deleted = 0;
    for (const auto& id : ids) {
        // An object may have vanished since the ids were fetched. It is still counted, so deleted
        // is the number of ids handled and the progress log reaches the total.
        if (auto object = ctx->existingObjectWithID(id)) ctx->deleteObject(object);
        ++deleted;
        // Leaves the loop rather than the method, so the save below still runs. Cancelled at item
        // 120, the batches at 50 and 100 are already saved and the last save writes the remaining
        // 20. At least one child is handled even if cancel was set beforehand.
        if (cancel.load(std::memory_order_acquire)) break;
        if (deleted % 50 == 0) {
            platform::Error saveError;
            if (!ctx->save(&saveError)) return failed(saveError);
            TN_LOG_TEXT("dbg", 3, "AudioEntity.deleteAllChildren: " + description + " (" + std::to_string(deleted) +
                                      " of " + std::to_string(ids.size()) + " deleted)");
        }
    }
    platform::Error saveError;
    if (!ctx->save(&saveError)) return failed(saveError);
    TN_LOG_TEXT("dbg", 3, "AudioEntity.deleteAllChildren: " + description);
    return std::nullopt;
}

// Likeness by value, not identity: ids and parents play no part, so track 3 "intro" on two
// different albums counts as the same.
bool AudioEntity::isSame(const AudioEntity& other) const {
    return trackNoValue() == other.trackNoValue() && nameForSorting() == other.nameForSorting() &&
           entityTypeValue() == other.entityTypeValue();
}

bool AudioEntity::containsChildSimilarTo(const AudioEntity& other) const {
    for (auto& c : children())
        if (c->isSame(other)) return true;
    return false;
}

// ---- track and id lists

AudioEntity::List AudioEntity::trackList() {
    // Albums, queues and podcasts return their direct children as they are, with symlinks
    // unresolved. Only the recursive branch follows symlinks to their targets.
    switch (type()) {
        case AudioEntityTypeAlbum:
        case AudioEntityTypePlayQueue:
        case AudioEntityTypePodcast: return childrenInDefaultOrder();
        case AudioEntityTypeTrack:
        case AudioEntityTypePodcastEpisode: return {self()};
        default: return recursiveTrackList();
    }
}

// Depth first in default order: a subfolder's tracks appear at the place where the subfolder
// sorts. A symlink adds its target without descending into it, and one without a target adds
// nothing.
AudioEntity::List AudioEntity::recursiveTrackList() {
    List out;
    for (auto& c : childrenInDefaultOrder()) {
        if (c->type() == AudioEntityTypeTrack) {
            out.push_back(c);
        } else if (c->type() == AudioEntityTypeSymlink) {
            if (auto target = c->resolvedIfSymlink()) out.push_back(target);
        } else {
            auto more = c->recursiveTrackList();
            out.insert(out.end(), more.begin(), more.end());
        }
    }
    return out;
}

std::vector<std::optional<std::string>> AudioEntity::providerIdsForTrackList() {
    std::vector<std::optional<std::string>> out;
    switch (type()) {
        case AudioEntityTypeAlbum:
        case AudioEntityTypePlayQueue:
        case AudioEntityTypePodcast:
            // A child without an id still gets an entry, an empty optional, so positions match
            // childrenInDefaultOrder(). The recursive branch below leaves such items out instead.
            for (auto& c : childrenInDefaultOrder()) out.push_back(c->providerId());
            return out;
        case AudioEntityTypeTrack:
        case AudioEntityTypePodcastEpisode: out.push_back(providerId()); return out;
        case AudioEntityTypePlaylist:
            // A playlist that carries its own id list is answered from it without fetching
            // children. Only when that list is empty are the children walked.
            if (!childIdsCSVValue().empty()) {
                for (auto& id : playlist_trackIds()) out.push_back(id);
                return out;
            }
            [[fallthrough]];
        default:
            for (auto& id : recursiveProviderIdList()) out.push_back(id);
            return out;
    }
}

std::vector<std::string> AudioEntity::recursiveProviderIdList() {
    std::vector<std::string> out;
    for (auto& c : childrenInDefaultOrder()) {
        // A symlink contributes its own id here, not that of its target, and is not resolved.
        if (c->type() == AudioEntityTypeTrack || c->type() == AudioEntityTypeSymlink) {
            if (auto id = c->providerId()) out.push_back(*id);
        } else {
            auto more = c->recursiveProviderIdList();
            out.insert(out.end(), more.begin(), more.end());
        }
    }
    return out;
}

// ---- resume points

bool AudioEntity::haveResumePoint() {
    // A position below 1 counts as not started. Containers qualify by their own position or
    // through their first child; types not listed never have a resume point.
    switch (type()) {
        case AudioEntityTypeAlbum:
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist:
        case AudioEntityTypePodcast: return playbackPositionValue() >= 1 || firstChildHaveResumePoint();
        case AudioEntityTypeTrack:
        case AudioEntityTypeSymlink:
        case AudioEntityTypePodcastEpisode:
        case AudioEntityTypeBookmark: return playbackPositionValue() >= 1;
        default: return false;
    }
}

// Looks only at the first child in default order. An album whose third track stopped at 95 seconds
// has no resume point if neither the album nor its first track has a position. If the first child
// is itself a container, the question passes down to its first child in turn.
bool AudioEntity::firstChildHaveResumePoint() {
    FetchRequest request = fetchRequestForChildrenDefaultSorting();
    request.fetchLimit = 1;
    auto first = fetchChildren(request);
    return !first.empty() && first.front()->haveResumePoint();
}

void AudioEntity::updateContainerPlaybackPosition(std::int32_t seconds) {
    // The same four container types whose own position haveResumePoint() combines with their first
    // child's; a call on any other type is silently ignored. Passing 0 clears the container's own
    // position, after which the first child decides.
    switch (type()) {
        case AudioEntityTypeAlbum:
        case AudioEntityTypeFolder:
        case AudioEntityTypePlaylist:
        case AudioEntityTypePodcast: setPlaybackPositionValue(seconds); break;
        default: break;
    }
}

// Clears the flag on this entity and its direct children only; deeper levels keep theirs.
void AudioEntity::resetFetchHelperProperties() {
    setFullyLoadedValue(false);
    for (auto& c : children()) c->setFullyLoadedValue(false);
}

}  // namespace tonaric
