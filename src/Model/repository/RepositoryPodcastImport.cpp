// What the server says of podcasts and bookmarks: the channel list, one channel with its
// episodes, the newest episodes of all channels, and the bookmark list; and the local copy
// of a bookmark the bookmark controller has just written to the server or removed there.
//
// Threads: the callbacks arrive on the main thread and only schedule their work on a
// context's queue; createOrUpdateBookmarkFor reads the item on the caller's thread, which
// must be the item's context's.

#include "Categories/ValueCoercion.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/repository/AudioEntityRepository.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tonaric {

namespace {

using Value = platform::Value;

// An empty string stands for a missing id; the import loops skip such records, since nothing could
// be matched or created under it.
std::string podcastIdOf(const Value& record) { return AudioEntity::makeString(record["id"]).value_or(""); }

// The records of a list value: a list's dictionaries, or a single dictionary.
platform::Array podcastRecordsOf(const Value& value) {
    // A lone record comes back as a list of one, so callers can loop in either case. From a list
    // holding a dictionary, a string and a dictionary, the two dictionaries remain.
    if (value.isDictionary()) return {value};
    platform::Array out;
    for (const Value& v : value.arrayItems())
        if (v.isDictionary()) out.push_back(v);
    return out;
}

// Taken before an import as the set of what is stored; each id the server names is then erased,
// and the rest are candidates for removal. A null parent gives an empty set, so nothing can be
// removed for it.
std::unordered_set<std::string> podcastChildIds(const AudioEntity::Ptr& parent) {
    std::unordered_set<std::string> ids;
    if (parent)
        for (const auto& child : parent->children()) ids.insert(child->providerIdValue());
    return ids;
}

// A channel's episode count and total duration follow its children.
void updatePodcastTotals(const AudioEntity::Ptr& channel, std::int64_t duration) {
    // Counts the children as they are now, so removals have to be done before the call. The
    // duration is the caller's sum. Both are written only when they differ or were never set,
    // which gives an empty channel its explicit 0.
    const auto count = static_cast<std::int32_t>(channel->children().size());
    if (channel->childCountValue() != count || !channel->childCount()) channel->setChildCountValue(count);
    const auto total = static_cast<std::int32_t>(duration);
    if (channel->durationValue() != total || !channel->duration()) channel->setDurationValue(total);
}

// A record that yields no description clears the stored comment. The comparison keeps an unchanged
// item from being written.
void setPodcastComment(const AudioEntity::Ptr& item, const Value& record) {
    auto description = AudioEntity::makeString(record["description"]);
    if (item->comment() != description) item->setComment(description);
}

// Hands the caller's completion block to the main thread; an empty one is allowed and ignored.
void runOnMainWhenStored(std::function<void()> stored) {
    if (stored) platform::RunLoop::main().post(std::move(stored));
}

}  // namespace

// ---- channels

void AudioEntityRepository::harvesterFoundPodcasts(Client&, const Array& channels) {
    // The harvest stores its channels below the repository's own podcasts container.
    processPodcasts(channels, podcastsContainerId_, podcastsEpisodesContainerId_, contextFor(true));
}

void AudioEntityRepository::harvesterBrowsedToPodcastsContainer(Client&, const HarvestEntity& container,
                                                                const Array& channels) {
    // Channels go below the browsed container, or below the repository's own when none is given.
    // Episodes go to the common episodes container in both cases.
    processPodcasts(channels, container ? container->objectID() : podcastsContainerId_, podcastsEpisodesContainerId_,
                    newChildContext());
}

void AudioEntityRepository::harvesterBrowsedToPodcast(Client&, const Value& channel, const HarvestEntity& container) {
    if (!channel.isDictionary()) return;
    // One channel asked for by its id is no channel list: a channel whose episode list the
    // server leaves out when it is empty must not remove every other channel.
    processPodcasts({channel}, container ? container->objectID() : podcastsContainerId_, podcastsEpisodesContainerId_,
                    newChildContext(), false);
}

void AudioEntityRepository::processPodcasts(const Array& channels, const platform::ObjectID& podcastsId,
                                            const platform::ObjectID& episodesId, const ContextPtr& ctx,
                                            bool removeVanished) {
    // Without a context nothing is imported and the reply is dropped.
    if (!ctx) return;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, channels, podcastsId, episodesId, removeVanished] {
        Context& c = *ctx;
        auto podcasts = self->existing(c, podcastsId);
        auto episodes = self->existing(c, episodesId);
        // Without the podcasts container there is nowhere to put a channel. A missing episodes
        // container is tolerated: updatePodcast then only updates the channel's comment.
        if (!podcasts) return;
        // Read before the loop creates channels, so it holds only what was stored before this
        // reply.
        auto remaining = podcastChildIds(podcasts);
        // Compared with what is left after the loop, to tell whether the reply named at least one
        // stored channel.
        const std::size_t storedBefore = remaining.size();
        // One channel with its episodes is the answer of a browse of that channel.
        const bool mayRemove =
            removeVanished && !(channels.size() == 1 && channels.front()["episode"].exists());
        for (const Value& record : channels) {
            const std::string id = podcastIdOf(record);
            if (id.empty()) continue;
            if (auto channel = updateOrCreatePodcast(c, Value(id), podcasts)) {
                channel->updateFromDict(record);
                self->updatePodcast(channel, record, episodes);
            }
            // Erased even when the channel could not be created or updated: the server does list
            // it, so it must not be taken for a vanished one.
            remaining.erase(id);
        }
        // Removes only when the reply matched at least one stored channel. With 1, 2 and 3 stored,
        // a reply of 2 and 9 leaves 1 and 3 to be removed; a reply of only 9 leaves all three in
        // the set, equal in size to before, and nothing goes.
        if (mayRemove && !remaining.empty() && remaining.size() != storedBefore)
            self->handleRemovedObjects(
                podcasts->childrenWithProviderIds(std::vector<std::string>(remaining.begin(), remaining.end())), c);
        saveImport(c, "processPodcasts", nullptr);
    });
}

// Stores one channel's comment and episodes. The channel may be null, as in the bookmark import:
// the episodes are then stored without one, and removal, totals and the loaded flag are skipped.
void AudioEntityRepository::updatePodcast(const EntityPtr& channel, const Value& record, const EntityPtr& episodes) {
    if (channel) setPodcastComment(channel, record);
    // A channel listed without its episodes keeps what is known of them.
    const Value& list = record["episode"];
    // An episode list that is absent ends the work here, while one that is present but empty goes
    // on: it removes nothing, but the totals are brought up to date and the channel becomes fully
    // loaded.
    if (!list.exists() || !episodes) return;
    auto remaining = podcastChildIds(channel);
    const std::size_t storedBefore = remaining.size();
    std::int64_t duration = 0;
    for (const Value& episodeRecord : podcastRecordsOf(list)) {
        const std::string id = podcastIdOf(episodeRecord);
        if (id.empty()) continue;
        // No context is passed in, so the one of the episodes container is used; the channel has
        // to belong to that same context.
        if (auto episode = updateOrCreatePodcastEpisode(*episodes->context(), Value(id), channel, episodes)) {
            episode->updateFromDict(episodeRecord);
            setPodcastComment(episode, episodeRecord);
            // Adds the duration as stored after the update, so it reflects the values of this
            // reply.
            duration += episode->durationValue();
        }
        // As with channels, an episode the server lists is never a candidate for removal, even if
        // storing it failed.
        remaining.erase(id);
    }
    if (!channel) return;
    // The episodes the server no longer lists go before the channel counts its own.
    if (!remaining.empty() && remaining.size() != storedBefore)
        handleRemovedObjects(channel->childrenWithProviderIds(std::vector<std::string>(remaining.begin(), remaining.end())),
                             *episodes->context());
    updatePodcastTotals(channel, duration);
    // Set once the channel's episode list has been worked through. The import of the newest
    // episodes sets it back to false when it touches the channel.
    if (!channel->fullyLoadedValue()) channel->setFullyLoadedValue(true);
}

// ---- newest episodes

bool AudioEntityRepository::addOrUpdateEpisodeFromDict(const Value& record, const EntityPtr& channel,
                                                       const EntityPtr& episodes) {
    // False means that nothing was stored or changed. A null channel ends here too, so an episode
    // of a channel that is not stored is not taken in.
    if (!record.isDictionary() || !channel || !episodes) return false;
    const std::string id = podcastIdOf(record);
    if (id.empty()) return false;
    auto episode = updateOrCreatePodcastEpisode(*episodes->context(), Value(id), channel, episodes);
    if (!episode) return false;
    // The result is kept because the caller recalculates a channel only when one of its episodes
    // was new or different.
    bool changed = episode->updateFromDict(record);
    auto description = AudioEntity::makeString(record["description"]);
    if (episode->comment() != description) {
        episode->setComment(description);
        changed = true;
    }
    return changed;
}

void AudioEntityRepository::harvesterFoundPodcastEpisodes(Client&, const Array& records) {
    // Checked before a context is made, as an empty reply has no effect here.
    if (records.empty()) return;
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, records] {
        Context& c = *ctx;
        auto podcasts = self->existing(c, self->podcastsContainerId_);
        auto episodes = self->existing(c, self->podcastsEpisodesContainerId_);
        // The records name their channel by id and come mixed, so the stored channels are indexed
        // once instead of being searched for each record.
        std::unordered_map<std::string, EntityPtr> channels;
        if (podcasts)
            for (const auto& channel : podcasts->children()) channels[channel->providerIdValue()] = channel;
        std::vector<EntityPtr> changed;
        for (const Value& record : records) {
            auto channelId = AudioEntity::makeString(record["channelId"]);
            if (!channelId) continue;
            auto it = channels.find(*channelId);
            // Null for a channel that is not stored; addOrUpdateEpisodeFromDict then returns false
            // and the record is passed over.
            EntityPtr channel = it == channels.end() ? nullptr : it->second;
            // The episode is stored first and the list is searched only when it changed, so each
            // channel is listed once however many of its episodes are in the reply.
            if (addOrUpdateEpisodeFromDict(record, channel, episodes) &&
                std::find(changed.begin(), changed.end(), channel) == changed.end())
                changed.push_back(channel);
        }
        for (const auto& channel : changed) {
            // The reply holds only some episodes, so the sum runs over all children. A channel
            // with stored episodes of 300 and 600 that gains one of 900 ends with a count of 3 and
            // a total of 1800.
            std::int64_t duration = 0;
            for (const auto& episode : channel->children()) duration += episode->durationValue();
            updatePodcastTotals(channel, duration);
            // Only some of its episodes are known now: browsing it loads them all.
            if (channel->fullyLoadedValue() || !channel->fullyLoaded()) channel->setFullyLoadedValue(false);
        }
        saveImport(c, "harvesterFoundPodcastEpisodes", nullptr);
    });
}

// ---- bookmarks

void AudioEntityRepository::harvesterBrowsedToBookmarksContainer(Client&, const HarvestEntity& container,
                                                                 const Array& bookmarks) {
    // Uses the browsed container, or the repository's own bookmarks container when none is given.
    processBookmarks(bookmarks, container ? container->objectID() : bookmarksContainerId_, newChildContext());
}

void AudioEntityRepository::processBookmarks(const Array& bookmarks, const platform::ObjectID& containerId,
                                             const ContextPtr& ctx) {
    if (!ctx) return;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, bookmarks, containerId] {
        Context& c = *ctx;
        auto container = self->existing(c, containerId);
        // Without the container nothing of the reply is stored, not even the bookmarked items.
        if (!container) return;
        auto remaining = podcastChildIds(container);
        const std::size_t storedBefore = remaining.size();
        // The items behind the bookmarks, split by their type: entries marked "podcast" are stored
        // as episodes, and the others, including those without a type, as tracks.
        platform::Array tracks, episodes;
        for (const Value& record : bookmarks) {
            // A copy, because the position may be added to it while the record stays as it came.
            Value entry = record["entry"];
            // The position is the bookmark's own; the item record carries it only sometimes.
            if (entry.isDictionary() && !entry["bookmarkPosition"].exists() && record["position"].exists()) {
                platform::Dictionary withPosition = entry.dictionaryItems();
                withPosition.set("bookmarkPosition", record["position"]);
                entry = Value(std::move(withPosition));
            }
            // The id is the bookmarked item's own, which is also what identifies the bookmark in
            // the container.
            const std::string id = podcastIdOf(entry);
            if (id.empty()) continue;
            if (auto bookmark = updateOrCreateBookmark(c, Value(id), container)) {
                // The entry fills in what the bookmark shares with its item; the record around it
                // then supplies what belongs to the bookmark alone.
                bookmark->updateFromDict(entry);
                bookmark->updateBookmarkAttributesFromDict(record);
                (AudioEntity::makeString(entry["type"]).value_or("") == "podcast" ? episodes : tracks).push_back(entry);
            }
            remaining.erase(id);
        }
        // The bookmarked items themselves, found or stored within this server's library.
        auto stored = self->processTracksData(tracks, nullptr, self->existing(c, self->tracksContainerId_), std::nullopt, c);
        // Wraps the episodes in the shape of a channel record so that updatePodcast can be used.
        // The null channel means that no existing episode is removed and no totals are touched.
        self->updatePodcast(nullptr, Value::dictionary({{"episode", Value(std::move(episodes))}}),
                            self->existing(c, self->podcastsEpisodesContainerId_));
        // The same guard as for channels: unless the reply names at least one stored bookmark, all
        // of them stay. An empty reply therefore removes none.
        if (!remaining.empty() && remaining.size() != storedBefore)
            self->handleRemovedObjects(
                container->childrenWithProviderIds(std::vector<std::string>(remaining.begin(), remaining.end())), c);
        // The tracks are published through the save, and the callback refers to `stored` directly,
        // so it must run before saveImport returns.
        saveImport(c, "processBookmarks", [&] { self->publishTracks(stored); });
    });
}

void AudioEntityRepository::createOrUpdateBookmarkFor(const EntityPtr& item, std::function<void()> stored) {
    if (!item) return;
    // Every attribute of the item, read here on its own context's thread.
    std::vector<platform::AttributeValue> values;
    values.reserve(static_cast<std::size_t>(AudioEntityAttribute::count_));
    // Goes through the attributes by number, so the enum has to run from 0 to count_ without gaps.
    // Each value's place in the list is its attribute's number, which the block below relies on to
    // write it back.
    for (std::size_t i = 0; i < static_cast<std::size_t>(AudioEntityAttribute::count_); ++i)
        values.push_back(item->primitive(static_cast<AudioEntityAttribute>(i)));
    // The stream id wins over the item's own id. An item with id 12 and stream id 98 gets its
    // bookmark under 98; without a stream id it would be 12.
    const std::string streamId = item->streamIdValue();
    const std::string id = streamId.empty() ? item->providerIdValue() : streamId;
    if (id.empty()) return;
    // The block receives the copied values and the id, never the item, which belongs to the
    // caller's context.
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, values = std::move(values), id, stored = std::move(stored)]() mutable {
        Context& c = *ctx;
        if (auto container = self->existing(c, self->bookmarksContainerId_)) {
            if (auto bookmark = updateOrCreateBookmark(c, Value(id), container)) {
                // Overwrites all attributes of the bookmark, its ids and entity type among them.
                // What makes it a bookmark therefore has to be set after this loop.
                for (std::size_t i = 0; i < values.size(); ++i)
                    bookmark->setPrimitive(static_cast<AudioEntityAttribute>(i), values[i]);
                bookmark->setCreatedTime(platform::Date::now());
                bookmark->setEntityTypeValue(AudioEntityTypeBookmark);
                // The server knows the bookmark by the item's stream id.
                if (!bookmark->streamIdValue().empty()) {
                    // The loop has put the item's own id here; this restores the id the bookmark
                    // was looked up with. The stream id must be read before the next line clears
                    // it.
                    bookmark->setProviderId(bookmark->streamIdValue());
                    bookmark->setStreamId(std::nullopt);
                }
                saveImport(c, "createOrUpdateBookmarkFor", nullptr);
            }
        }
        // Runs even when the container or the bookmark was missing, so it tells the caller that
        // the attempt is over, not that it succeeded.
        runOnMainWhenStored(std::move(stored));
    });
}

// Removes the local copy by the id the bookmark is stored under, which createOrUpdateBookmarkFor
// takes from the item's stream id when there is one.
void AudioEntityRepository::deleteBookmarkWithId(const std::string& id, std::function<void()> stored) {
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, id, stored = std::move(stored)]() mutable {
        Context& c = *ctx;
        if (auto container = self->existing(c, self->bookmarksContainerId_)) {
            self->handleRemovedObjects(container->childrenWithProviderIds({id}), c);
            saveImport(c, "deleteBookmarkWithId", nullptr);
        }
        // Reached with or without a container, so the caller always gets its answer on the main
        // thread.
        runOnMainWhenStored(std::move(stored));
    });
}

}  // namespace tonaric
