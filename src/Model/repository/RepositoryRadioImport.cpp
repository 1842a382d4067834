// The server's media folders and the internet radio stations: the lists a harvest or a radio
// refresh brings, the stations the user adds from the directory or by address, and their
// deletion.
//
// Threads: the callbacks and the public calls come on the main thread and only schedule
// their work: imports on the harvest's import context (or a new worker context), station
// resolves and deletions on the repository's one station context, so they run one at a time.

#include "Logging/Log.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/LibraryFactories.h"
#include "Model/objects/MediaProvider.h"
#include "Model/repository/AudioEntityRepository.h"
#include "Categories/RadioStationMetadata.h"
#include "Categories/WebAddress.h"
#include "platform/foundation/Digest.h"
#include "platform/foundation/RunLoop.h"

#include <unordered_set>

namespace tonaric {

namespace {

using RadioListItemFactory = EntityPtr (*)(Context&, const platform::Value&, const EntityPtr&);

// Only web addresses serve as a station's icon.
std::optional<std::string> webAddressForStationIcon(const std::optional<std::string>& url) {
    // An absent address and one that isWebAddress() turns down end the same way, as nullopt, so
    // the station is stored without an icon address and the rest of its data is kept.
    if (!url || !isWebAddress(*url)) return std::nullopt;
    return url;
}

}  // namespace

// ---- the two containers

platform::ObjectID AudioEntityRepository::ensureContainer(platform::ObjectID& id,
                                                        void (*create)(Context&, MediaProvider&),
                                                        AudioEntity::Ptr (MediaProvider::*get)() const) {
    // `id` refers to the repository's own cached member, so the lookup below runs until it
    // succeeds once. If the server entity or its root cannot be found, the id stays null and the
    // next call tries again.
    if (id) return id;
    if (auto server = std::static_pointer_cast<MediaProvider>(moc_->existingObjectWithID(serverId_))) {
        // `create` returns nothing, so the root is read back through the getter, and only its
        // object id is kept, which other contexts can use too.
        create(*moc_, *server);
        if (auto c = ((*server).*get)()) id = c->objectID();
    }
    return id;
}

platform::ObjectID AudioEntityRepository::ensureMediaFoldersContainer() {
    return ensureContainer(mediaFoldersContainerId_, &createMediafoldersRootIfMissing, &MediaProvider::mediaFolders);
}

platform::ObjectID AudioEntityRepository::ensureRadioStationsContainer() {
    return ensureContainer(radioStationsContainerId_, &createRadioStationsRootIfMissing, &MediaProvider::radioStations);
}

AudioEntityRepository::ContextPtr AudioEntityRepository::radioStationsContext() {
    // Made on first use and then kept. With a fresh context for each call, two adds of the same
    // stream could run side by side, both find no station and both create one.
    if (!radioStationsContext_) {
        radioStationsContext_ = newChildContext();
        radioStationsContext_->name = "radio stations";
    }
    return radioStationsContext_;
}

// ---- imports

void AudioEntityRepository::harvesterFoundMediaFolders(Client&, const Array& folders) {
    // The container id is settled here, before any work is scheduled, because ensureContainer()
    // works in the main context. The import gets just the id.
    processMediaFolders(folders, ensureMediaFoldersContainer(), contextFor(true));
}

void AudioEntityRepository::harvesterFoundRadioStations(Client&, const Array& stations) {
    processRadioStations(stations, ensureRadioStationsContainer(), contextFor(true));
}

namespace {

// The shared import of both lists; `keepLocal` spares the user's own stations.
void importRadioOrFolderList(AudioEntityRepository& repo, const platform::Array& records,
                             const EntityPtr& container, RadioListItemFactory updateOrCreate, bool keepLocal, Context& c) {
    // Starts with the ids of all children, and each record that has an id strikes its own.
    // Children a, b, c and records b, d leave a and c to be removed; d is new. An empty list
    // leaves every child stale, except local stations when `keepLocal` is set.
    std::unordered_set<std::string> stale;
    for (const auto& child : container->children()) stale.insert(child->providerIdValue());
    for (const auto& record : records) {
        auto id = AudioEntity::makeString(record["id"]);
        // Without an id a record can neither be matched nor created, so it is passed over and
        // protects no child from removal.
        if (!id || id->empty()) continue;
        if (auto item = updateOrCreate(c, platform::Value(*id), container)) item->updateFromDict(record);
        stale.erase(*id);
    }
    // A station the user added carries an id made up here, which the server's list does not
    // contain. Without this step each radio refresh would delete it.
    if (keepLocal)
        for (const auto& child : container->children())
            if (child->isLocalRadioStation()) stale.erase(child->providerIdValue());
    if (!stale.empty())
        repo.handleRemovedObjects(container->childrenWithProviderIds(std::vector<std::string>(stale.begin(), stale.end())),
                                  c);
    // Counted after the removal step, so that the stored number is that of the children left.
    const auto count = static_cast<std::int32_t>(container->children().size());
    // An unchanged count is not written again. The second test stores a count that was never set,
    // even where childCountValue() already equals the number of children.
    if (container->childCountValue() != count || !container->childCount()) container->setChildCountValue(count);
}

}  // namespace

void AudioEntityRepository::processMediaFolders(const Array& folders, const platform::ObjectID& containerId,
                                                const ContextPtr& ctx) {
    // A null container id means that ensureContainer() found no server or no root; the list is
    // then dropped.
    if (!ctx || !containerId) return;
    // The strong reference keeps the repository alive until the scheduled work has run.
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, folders, containerId] {
        // Entities belong to their context, so the container is fetched by id in this one. It may
        // have been deleted before the work got its turn.
        auto container = self->existing(*ctx, containerId);
        if (!container) return;
        importRadioOrFolderList(*self, folders, container, &updateOrCreateMediaFolder, false, *ctx);
        saveImport(*ctx, "processMediaFolders", nullptr);
    });
}

void AudioEntityRepository::processRadioStations(const Array& stations, const platform::ObjectID& containerId,
                                                 const ContextPtr& ctx) {
    if (!ctx || !containerId) return;
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, stations, containerId] {
        auto container = self->existing(*ctx, containerId);
        if (!container) return;
        // `true` keeps the user's own stations, which media folders have no counterpart for.
        importRadioOrFolderList(*self, stations, container, &updateOrCreateRadioStation, true, *ctx);
        saveImport(*ctx, "processRadioStations", nullptr);
    });
}

void AudioEntityRepository::cleanupRadioStationsContainer() {
    // Uses the id already known instead of ensuring one: with no container there is nothing to
    // clean, and none should be created for it.
    const platform::ObjectID containerId = radioStationsContainerId_;
    if (!containerId) return;
    Ptr self = shared_from_this();
    auto ctx = newChildContext();
    ctx->perform([self, ctx, containerId] {
        auto container = self->existing(*ctx, containerId);
        if (!container) return;
        // Collected first and removed afterwards, so the list of children does not change while it
        // is walked.
        std::vector<EntityPtr> strays;
        for (const auto& child : container->children())
            if (child->type() != AudioEntityTypeRadioStation) strays.push_back(child);
        self->handleRemovedObjects(strays, *ctx);
        saveImport(*ctx, "cleanupRadioStationsContainer", nullptr);
    });
}

// ---- stations the user adds and deletes

void AudioEntityRepository::resolveRadioStationForMetadata(const RadioStationMetadata& metadata,
                                                           std::function<void(const EntityPtr&)> completion) {
    const platform::ObjectID containerId = ensureRadioStationsContainer();
    Ptr self = shared_from_this();
    auto ctx = radioStationsContext();
    ctx->perform([self, ctx, metadata, containerId, completion = std::move(completion)] {
        Context& c = *ctx;
        EntityPtr station;
        if (auto container = self->existing(c, containerId)) {
            const auto streamUrl = metadata.streamUrl();
            for (const auto& child : container->children()) {
                // Stations are matched by exact stream address. A match is handed back as it is:
                // name, home page and icon from the metadata are not applied to it.
                if (streamUrl && child->streamUrl() == streamUrl) {
                    station = child;
                    break;
                }
            }
            if (!station) {
                // The server has given no id, so a fresh UUID takes its place; being new, it
                // matches no existing station.
                station = updateOrCreateRadioStation(c, platform::Value(platform::uuidString()), container);
                station->updateFromDict(platform::Value::dictionary({
                    {"name", platform::Value(metadata.name().value_or(""))},
                    {"streamUrl", platform::Value(streamUrl.value_or(""))},
                    {"homePageUrl", platform::Value(metadata.homePageUrl().value_or(""))},
                }));
                station->setCoverArtUrl(webAddressForStationIcon(metadata.iconUrl()));
                // This mark is what importRadioOrFolderList() looks for when it spares stations
                // missing from the server's list.
                station->setIsLocalRadioStation(true);
                const auto count = static_cast<std::int32_t>(container->children().size());
                container->setChildCountValue(count);
            }
        }
        saveImport(c, "resolveRadioStationForMetadata", nullptr);
        // The id is taken after the save and before the reset. The station entity belongs to this
        // context and must not be used once it is reset.
        const platform::ObjectID id = station ? station->objectID() : platform::ObjectID();
        c.reset();
        if (!completion) return;
        // The completion gets the main context's own entity, looked up by id.
        platform::RunLoop::main().post([self, id, completion] { completion(self->existing(*self->moc_, id)); });
    });
}

std::shared_ptr<platform::Operation> AudioEntityRepository::deleteRadioStation(const EntityPtr& station) {
    // A null result means that nothing was scheduled, so callers must check it before waiting on
    // the operation.
    if (!station || !station->isRadioStation()) return nullptr;
    // This operation does no deleting; it signals the end. It is returned unstarted and started on
    // the main thread after the save.
    auto done = std::make_shared<platform::Operation>("deleteRadioStation");
    const platform::ObjectID id = station->objectID();
    Ptr self = shared_from_this();
    auto ctx = radioStationsContext();
    ctx->perform([self, ctx, id, done] {
        Context& c = *ctx;
        auto item = self->existing(c, id);
        // The container has to be found before the deletion, while the station still leads to its
        // parent.
        auto container = item ? item->parentWithType(AudioEntityTypeRoot) : nullptr;
        self->deleteObjectsWithOIDs({id}, c);
        if (container) container->setChildCountValue(static_cast<std::int32_t>(container->children().size()));
        saveImport(c, "deleteRadioStation", nullptr);
        c.reset();
        platform::RunLoop::main().post([done] { done->start(); });
    });
    return done;
}

}  // namespace tonaric
