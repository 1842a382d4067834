#include "PlayRequests/PlayRequestLibrary.h"

#include <unordered_map>

#include "Categories/RandomSequence.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/Predicate.h"

namespace tonaric {

using platform::AttributeValue;
using platform::FetchRequest;
using platform::Predicate;

namespace {

AudioEntity::List fetchChildren(const AudioEntity::Ptr& container, const Predicate& extra,
                                std::vector<platform::SortDescriptor> sort = {}, std::size_t limit = 0) {
    if (!container) return {};
    auto ctx = container->context();
    if (!ctx) return {};
    FetchRequest request(AudioEntity::entityName());
    request.predicate = container->childrenPredicate() && extra;
    request.sortDescriptors = std::move(sort);
    request.fetchLimit = limit;
    return AudioEntity::listFromObjects(ctx->fetch(request));
}

// Cached tracks count -1, containers the number of their cached tracks; an unset count is
// not available offline (a plain != 0 would let it through).
Predicate availableOffline() {
    return platform::key("offlineAvailabilityCount") > AttributeValue(0) ||
           platform::key("offlineAvailabilityCount") < AttributeValue(0);
}

}  // namespace

PlayRequestLibrary::PlayRequestLibrary(const std::shared_ptr<MediaProvider>& server) : server_(server) {}

AudioEntity::Ptr PlayRequestLibrary::container(Kind kind) const {
    auto server = server_.lock();
    if (!server) return nullptr;
    switch (kind) {
        case Kind::Artists: return server->rootEntity();
        case Kind::Albums: return server->albumsRoot();
        case Kind::Songs: return server->tracksRoot();
        case Kind::Playlists: return server->playlistContainer();
        case Kind::RadioStations: return server->radioStations();
        case Kind::Podcasts: return server->podcastsContainer();
        case Kind::Genres: return server->genresRoot();
    }
    return nullptr;
}

AudioEntity::Ptr PlayRequestLibrary::rootFolder() const {
    auto server = server_.lock();
    return server ? server->rootFolder() : nullptr;
}

void PlayRequestLibrary::answer(ItemsCompletion completion, Items items) {
    if (!completion) return;
    platform::RunLoop::main().post([completion = std::move(completion), items = std::move(items)] { completion(items); });
}

void PlayRequestLibrary::fetchNamed(Kind kind, const std::string& pattern, ItemsCompletion completion) {
    auto c = container(kind);
    answer(std::move(completion), c ? c->childrenNamed(pattern, true) : Items{});
}

void PlayRequestLibrary::fetchFolderNamed(const std::string& name, const AudioEntity::Ptr& parent,
                                          ItemsCompletion completion) {
    AudioEntity::Ptr c = parent ? parent : rootFolder();
    Items found;
    if (c) {
        for (auto& item : c->childrenNamed(name, false))
            if (item->type() == AudioEntityTypeFolder) found.push_back(item);
    }
    answer(std::move(completion), std::move(found));
}

void PlayRequestLibrary::fetchAll(Kind kind, ItemsCompletion completion) {
    answer(std::move(completion), fetchChildren(container(kind), Predicate::truePredicate()));
}

void PlayRequestLibrary::fetchFavourites(Kind kind, ItemsCompletion completion) {
    answer(std::move(completion), fetchChildren(container(kind), platform::key("starredDate") != nullptr));
}

void PlayRequestLibrary::fetchCached(Kind kind, ItemsCompletion completion) {
    answer(std::move(completion), fetchChildren(container(kind), availableOffline()));
}

void PlayRequestLibrary::fetchNewestAlbums(std::uint64_t n, ItemsCompletion completion) {
    auto c = container(Kind::Albums);
    answer(std::move(completion), c && n > 0 ? c->newestChildren(n) : Items{});
}

void PlayRequestLibrary::fetchNewestPodcastEpisodes(std::uint64_t n, ItemsCompletion completion) {
    auto server = server_.lock();
    auto c = server ? server->podcastEpisodesContainer() : nullptr;
    answer(std::move(completion), c && n > 0 ? c->newestChildrenInPublishOrder(n) : Items{});
}

void PlayRequestLibrary::loadRandomSongs(std::uint64_t count, bool offline, std::int64_t fromYear,
                                         std::int64_t toYear, ItemsCompletion completion) {
    Predicate p = Predicate::truePredicate();
    if (offline) p = p && availableOffline();
    if (fromYear != 0 || toYear != 0) {
        p = p && platform::key("year") >= AttributeValue(static_cast<long long>(fromYear)) &&
            platform::key("year") < AttributeValue(static_cast<long long>(toYear));
    }
    auto all = fetchChildren(container(Kind::Songs), p);
    std::uint32_t n = count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
    answer(std::move(completion), randomItems(all, n));
}

void PlayRequestLibrary::loadTracksWithIds(const std::vector<std::string>& ids, ItemsCompletion completion) {
    Items out;
    auto c = container(Kind::Songs);
    if (c && !ids.empty()) {
        std::vector<AttributeValue> values(ids.begin(), ids.end());
        std::unordered_map<std::string, AudioEntity::Ptr> byId;
        for (auto& t : fetchChildren(c, platform::key("providerId").in(values))) byId.emplace(t->providerIdValue(), t);
        for (const auto& id : ids) {
            auto it = byId.find(id);
            if (it != byId.end()) out.push_back(it->second);
        }
    }
    answer(std::move(completion), std::move(out));
}

}  // namespace tonaric
