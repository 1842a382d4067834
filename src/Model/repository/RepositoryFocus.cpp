// Album counts per year, and the marks that filtered lists select on: an artist's media
// folder (media-folder focus), an artist's decade (decade focus) and a track's artist
// (browse focus). The marks are stored, so they survive restarts; the next focus of the same
// kind and the next harvest rewrite them.
//
// The counted sets are replaced whole and only on the main thread, so a reader there sees
// either the old or the new set; the lock makes the getters safe from any other thread. A
// focus change outdates every count of the current folder still under way.
#include "Model/repository/AudioEntityRepository.h"

#include <algorithm>
#include <unordered_set>

#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

// Years of the container's albums (0 for an album without one): all of them, and, when a
// folder is given, those of the albums in that media folder. A library can hold a hundred
// thousand albums: they are read a slice at a time, and each slice is let go before the next
// is read, so the count never holds every album at once.
void countAlbumYears(const AudioEntity::Ptr& albums, const std::string* folder, AudioEntityRepository::YearCounts& all,
                     AudioEntityRepository::YearCounts* inFolder) {
    if (!albums) return;
    auto ctx = albums->context();
    if (!ctx) return;
    constexpr std::size_t kSlice = 500;
    const std::vector<platform::ObjectID> ids = albums->relatedIDs("children");
    platform::FetchRequest request = albums->fetchRequestForChildrenDefaultSorting();
    request.sortDescriptors.clear();
    request.predicate.reset();  // the ids are the container's children
    for (std::size_t at = 0; at < ids.size(); at += kSlice) {
        const auto from = ids.begin() + static_cast<std::ptrdiff_t>(at);
        request.objectIDs = std::vector<platform::ObjectID>(from, from + static_cast<std::ptrdiff_t>(std::min(kSlice, ids.size() - at)));
        for (const auto& album : AudioEntity::listFromObjects(ctx->fetch(request, nullptr))) {
            const std::int32_t year = album->yearValue();
            ++all[year];
            if (folder && inFolder && album->musicFolderIdValue() == *folder) ++(*inFolder)[year];
        }
    }
}

// An operation that has nothing to do still answers on a later turn of the main loop.
void completeFocusLater(std::function<void()> completion) {
    if (completion) platform::RunLoop::main().post(std::move(completion));
}

}  // namespace

void AudioEntityRepository::finishFocus(Context& context, const char* function, std::function<void()> completion) {
    saveImport(context, function, nullptr);
    completeFocusLater(std::move(completion));
}

// ---- the counted sets

AudioEntityRepository::YearCountsPtr AudioEntityRepository::albumCountsPerYear() const {
    std::lock_guard<std::mutex> lock(yearCountsMutex_);
    return albumCountsPerYear_;
}

AudioEntityRepository::YearCountsPtr AudioEntityRepository::albumCountsPerYearForCurrentMusicFolder() const {
    std::lock_guard<std::mutex> lock(yearCountsMutex_);
    return albumCountsPerYearForCurrentMusicFolder_;
}

void AudioEntityRepository::setAlbumCountsPerYear(YearCountsPtr counts) {
    std::lock_guard<std::mutex> lock(yearCountsMutex_);
    albumCountsPerYear_ = std::move(counts);
}

void AudioEntityRepository::setAlbumCountsPerYearForCurrentMusicFolder(YearCountsPtr counts) {
    std::lock_guard<std::mutex> lock(yearCountsMutex_);
    albumCountsPerYearForCurrentMusicFolder_ = std::move(counts);
}

void AudioEntityRepository::publishYearCounts(YearCountsPtr all, YearCountsPtr current, std::uint64_t generation) {
    auto publish = [self = shared_from_this(), all = std::move(all), current = std::move(current), generation] {
        std::lock_guard<std::mutex> lock(self->yearCountsMutex_);
        if (all) self->albumCountsPerYear_ = all;
        if (generation == self->focusGeneration_.load()) self->albumCountsPerYearForCurrentMusicFolder_ = current;
    };
    if (platform::RunLoop::isMainThread())
        publish();
    else
        platform::RunLoop::main().post(std::move(publish));
}

void AudioEntityRepository::loadAlbumCountsPerYearWithCompletion(
    std::function<void(YearCountsPtr all, YearCountsPtr current)> completion) {
    OptionalId folder = focusMediaFolder ? focusMediaFolder() : std::nullopt;
    const std::uint64_t generation = focusGeneration_.load();
    Ptr self = shared_from_this();
    ContextPtr ctx = newChildContext();
    ctx->name = "album counts";
    ctx->perform([self, ctx, folder, generation, completion = std::move(completion)] {
        auto all = std::make_shared<YearCounts>();
        std::shared_ptr<YearCounts> current = folder ? std::make_shared<YearCounts>() : nullptr;
        countAlbumYears(self->containerIn(*ctx, self->albumsContainerId_, &MediaProvider::albumsRoot),
                        folder ? &*folder : nullptr, *all, current.get());
        platform::RunLoop::main().post([self, all, current, generation, completion] {
            self->publishYearCounts(all, current, generation);
            if (completion) completion(all, current);
        });
    });
}

void AudioEntityRepository::updateAlbumCountsFilteredByMusicFolder(const OptionalId& mediaFolderId,
                                                                   const EntityPtr& albumsContainer) {
    const std::uint64_t generation = focusGeneration_.load();
    if (!mediaFolderId) {
        publishYearCounts(nullptr, albumCountsPerYear(), generation);
        return;
    }
    YearCounts all;
    auto current = std::make_shared<YearCounts>();
    countAlbumYears(albumsContainer, &*mediaFolderId, all, current.get());
    publishYearCounts(nullptr, std::move(current), generation);
}

// ---- media-folder focus

void AudioEntityRepository::setFocusMediaFolder(const EntityPtr& mediaFolder, std::function<void()> completion) {
    const std::uint64_t generation = ++focusGeneration_;
    OptionalId id = mediaFolder ? mediaFolder->providerId() : std::nullopt;
    if (!id || id->empty()) {
        publishYearCounts(nullptr, albumCountsPerYear(), generation);
        completeFocusLater(std::move(completion));
        return;
    }
    Ptr self = shared_from_this();
    ContextPtr ctx = newChildContext();
    ctx->name = "media folder focus";
    ctx->perform([self, ctx, folder = *id, generation, completion = std::move(completion)] {
        self->focusArtistsContainer(self->containerIn(*ctx, self->artistsContainerId_, &MediaProvider::rootEntity),
                                    folder);
        YearCounts all;
        auto current = std::make_shared<YearCounts>();
        countAlbumYears(self->containerIn(*ctx, self->albumsContainerId_, &MediaProvider::albumsRoot), &folder, all,
                        current.get());
        self->publishYearCounts(nullptr, std::move(current), generation);
        finishFocus(*ctx, "setFocusMediaFolder", completion);
    });
}

void AudioEntityRepository::focusArtistsContainer(const EntityPtr& artistsContainer, const std::string& mediaFolderId) {
    if (!artistsContainer || mediaFolderId.empty()) return;
    // Artists are never unmarked: each keeps the last focused folder it had an album in.
    for (const auto& artist : artistsContainer->children()) {
        if (artist->musicFolderIdValue() == mediaFolderId) continue;
        for (const auto& album : artist->children()) {
            if (album->musicFolderIdValue() != mediaFolderId) continue;
            artist->setMusicFolderId(mediaFolderId);
            break;
        }
    }
}

// ---- decade focus

std::unordered_set<std::string> AudioEntityRepository::artistIdsWithAlbumsIn(Context& c, std::uint64_t fromYear,
                                                                            std::uint64_t toYear) const {
    std::unordered_set<std::string> artistIds;
    if (auto albums = containerIn(c, albumsContainerId_, &MediaProvider::albumsRoot)) {
        platform::FetchRequest request(AudioEntity::entityName());
        request.predicate = albums->childrenPredicate() &&
                            platform::key("year") >= platform::AttributeValue(static_cast<long long>(fromYear)) &&
                            platform::key("year") < platform::AttributeValue(static_cast<long long>(toYear));
        for (const auto& album : AudioEntity::listFromObjects(c.fetch(request)))
            if (auto id = album->artistIdValue(); !id.empty()) artistIds.insert(id);
    }
    return artistIds;
}

void AudioEntityRepository::setArtistFocusFromYear(std::uint64_t fromYear, std::uint64_t toYear,
                                                   std::function<void()> completion) {
    if (fromYear == 0 || toYear == 0) return completeFocusLater(std::move(completion));
    Ptr self = shared_from_this();
    ContextPtr ctx = newChildContext();
    ctx->name = "decade focus";
    ctx->perform([self, ctx, fromYear, toYear, completion = std::move(completion)] {
        Context& c = *ctx;
        const auto artistIds = self->artistIdsWithAlbumsIn(c, fromYear, toYear);
        if (auto artists = self->containerIn(c, self->artistsContainerId_, &MediaProvider::rootEntity)) {
            const auto marked = static_cast<std::int16_t>(fromYear);
            for (const auto& artist : artists->children()) {
                const std::int16_t wanted = artistIds.count(artist->providerIdValue()) ? marked : std::int16_t{0};
                if (artist->year() != wanted) artist->setYearValue(wanted);
            }
        }
        finishFocus(c, "setArtistFocusFromYear", completion);
    });
}

void AudioEntityRepository::loadArtistIdsWithAlbumsFromYear(std::uint64_t fromYear, std::uint64_t toYear,
                                                            std::function<void(std::vector<std::string>)> completion) {
    if (!completion) return;
    if (fromYear == 0 || toYear == 0) {
        platform::RunLoop::main().post([completion] { completion({}); });
        return;
    }
    Ptr self = shared_from_this();
    ContextPtr ctx = newChildContext();
    ctx->name = "decade artists";
    ctx->perform([self, ctx, fromYear, toYear, completion = std::move(completion)] {
        const auto found = self->artistIdsWithAlbumsIn(*ctx, fromYear, toYear);
        std::vector<std::string> ids(found.begin(), found.end());
        std::sort(ids.begin(), ids.end());
        platform::RunLoop::main().post([completion, ids = std::move(ids)] { completion(ids); });
    });
}

// ---- browse focus

void AudioEntityRepository::setBrowseFocus(const EntityPtr& item, std::function<void()> completion) {
    if (item && item->type() == AudioEntityTypeArtist) return setBrowseFocusToArtist(item, std::move(completion));
    completeFocusLater(std::move(completion));
}

void AudioEntityRepository::setBrowseFocusToArtist(const EntityPtr& artist, std::function<void()> completion) {
    if (!artist || !artist->objectID()) return completeFocusLater(std::move(completion));
    const platform::ObjectID artistId = artist->objectID();
    Ptr self = shared_from_this();
    ContextPtr ctx = newChildContext();
    ctx->name = "browse focus";
    ctx->perform([self, ctx, artistId, completion = std::move(completion)] {
        auto found = self->existing(*ctx, artistId);
        if (!found) return completeFocusLater(completion);
        const std::string id = found->providerIdValue();
        std::unordered_set<platform::ObjectID> done;
        for (const auto& album : found->children())
            for (const auto& track : album->children()) {
                if (!done.insert(track->objectID()).second) continue;
                if (track->artistId() != id) track->setArtistId(id);
            }
        finishFocus(*ctx, "setBrowseFocusToArtist", completion);
    });
}

}  // namespace tonaric
