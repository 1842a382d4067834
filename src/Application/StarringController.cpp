#include "Application/StarringController.h"

#include "Logging/Log.h"
#include "Model/objects/PendingServerOperation.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

// A symbolic link stands for its target.
AudioEntity::Ptr starringTargetOf(const AudioEntity::Ptr& item) {
    if (!item || item->type() != AudioEntityTypeSymlink) return item;
    auto children = item->children();
    return children.empty() ? nullptr : children.front();
}

std::string starringErrorText(const OptionalError& error) { return error ? error->description() : "(null)"; }

}  // namespace

std::shared_ptr<StarringController> StarringController::starringControllerForServer(
    const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& serverInterface,
    const AudioEntityRepository::Ptr& repository) {
    return std::shared_ptr<StarringController>(new StarringController(server, serverInterface, repository));
}

StarringController::StarringController(const MediaProvider::Ptr& server, const std::shared_ptr<MediaHarvesterBase>& client,
                                       const AudioEntityRepository::Ptr& repository)
    : server_(server), serverInterface_(client), audioEntityRepository_(repository) {}

bool StarringController::offlineMode() const {
    auto client = serverInterface();
    return !client || client->offlineMode();
}

bool StarringController::serverCanStarEntity(const AudioEntity::Ptr& item) {
    if (!item) return false;
    switch (item->type()) {
        case AudioEntityTypeArtist:
        case AudioEntityTypeAlbum:
        case AudioEntityTypeTrack:
        case AudioEntityTypeFolder: return true;
        default: return false;
    }
}

void StarringController::toggleStarring(const AudioEntity::Ptr& given) {
    auto client = serverInterface();
    auto item = starringTargetOf(given);
    if (!item || !client) return;
    item->toggleStarring();
    syncStarringForEntity(item);
    const bool starred = item->isStarred();
    std::weak_ptr<StarringController> weak = weak_from_this();
    client->loadEntity(item, [weak, starred](const AudioEntity::Ptr& loaded) {
        auto self = weak.lock();
        auto repository = self ? self->audioEntityRepository() : nullptr;
        if (!repository) return;
        repository->fetchCounterPartForEntity(loaded, [weak, starred](AudioEntity::Ptr, AudioEntity::Ptr counterpart) {
            auto me = weak.lock();
            if (me && counterpart && counterpart->setStarring(starred)) me->syncStarringForEntity(counterpart);
        });
    });
}

void StarringController::setStarring(bool starred, const AudioEntity::Ptr& given) {
    auto item = starringTargetOf(given);
    if (item && item->isStarred() != starred) toggleStarring(item);
}

void StarringController::syncStarringForEntity(const AudioEntity::Ptr& item) {
    auto server = this->server();
    if (!server || !serverCanStarEntity(item)) return;
    const std::string id = item->providerIdValue();
    const auto type = static_cast<std::int16_t>(item->type());
    if (!item->starringChangedLocally()) {
        // Changed back before the server heard of it: nothing is left to send.
        server->cancelPendingServerOperation(PendingServerOperationTypeStar, id, type);
        server->cancelPendingServerOperation(PendingServerOperationTypeUnstar, id, type);
        return;
    }
    const std::int16_t operation = item->isStarred() ? PendingServerOperationTypeStar : PendingServerOperationTypeUnstar;
    server->createPendingServerOperation(operation, id, type);
    if (auto ctx = server->managedObjectContext()) ctx->save();
    auto client = serverInterface();
    if (!client || client->offlineMode()) return;
    std::weak_ptr<MediaProvider> weakServer = server;
    client->setStarring(item->isStarred(), item,
                        [item, weakServer, operation, id, type](const platform::Value&, const OptionalError& error) {
                            TN_LOG("star", kLogInfo, "setStarring: %s, completed (error=%s)",
                                   item->debugDescription().c_str(), starringErrorText(error).c_str());
                            if (error) return;
                            item->starringSynced();
                            item->save();
                            if (auto server = weakServer.lock()) server->cancelPendingServerOperation(operation, id, type);
                        });
}

bool StarringController::syncPendingStarringChanges(const ContextPtr& context) {
    auto server = this->server();
    if (!server || !context) return false;
    performSyncWithServer(server->objectID(), true, context);
    performSyncWithServer(server->objectID(), false, context);
    return false;
}

void StarringController::markStarringSynced(const std::vector<std::string>& ids, const AudioEntity::Ptr& container) {
    if (!container || ids.empty()) return;
    for (const auto& item : container->childrenWithProviderIds(ids)) item->starringSynced();
}

void StarringController::performSyncWithServer(const platform::ObjectID& serverId, bool star, const ContextPtr& context) {
    std::weak_ptr<StarringController> weak = weak_from_this();
    context->perform([weak, serverId, star, context] {
        auto server = std::dynamic_pointer_cast<MediaProvider>(context->existingObjectWithID(serverId));
        auto records = server ? server->fetchPendingServerOperationsWithType(star ? PendingServerOperationTypeStar
                                                                                  : PendingServerOperationTypeUnstar)
                              : std::nullopt;
        if (!records || records->empty()) return;
        std::vector<platform::ObjectID> recordIds;
        std::vector<std::string> tracks, albums, artists, folders;
        for (const auto& record : *records) {
            recordIds.push_back(record->objectID());
            switch (record->audioEntityTypeValue()) {
                case AudioEntityTypeTrack: tracks.push_back(record->audioEntityId()); break;
                case AudioEntityTypeAlbum: albums.push_back(record->audioEntityId()); break;
                case AudioEntityTypeArtist: artists.push_back(record->audioEntityId()); break;
                case AudioEntityTypeFolder: folders.push_back(record->audioEntityId()); break;
                default: break;
            }
        }
        platform::RunLoop::main().post([weak, serverId, star, context, recordIds, tracks, albums, artists, folders] {
            auto self = weak.lock();
            auto client = self ? self->serverInterface() : nullptr;
            if (!client) return;
            auto done = [serverId, context, recordIds, tracks, albums, artists, folders](const platform::Value&,
                                                                                        const OptionalError& error) {
                if (error) {
                    TN_LOG("star", kLogError, "[E] e=%s", error->description().c_str());
                    return;
                }
                context->perform([serverId, context, recordIds, tracks, albums, artists, folders] {
                    if (auto server = std::dynamic_pointer_cast<MediaProvider>(context->existingObjectWithID(serverId))) {
                        markStarringSynced(tracks, server->tracksRoot());
                        markStarringSynced(albums, server->albumsRoot());
                        markStarringSynced(artists, server->rootEntity());
                        markStarringSynced(folders, server->rootFolder());
                    }
                    for (const auto& id : recordIds)
                        if (auto record = context->existingObjectWithID(id); record && !record->isDeleted())
                            context->deleteObject(record);
                    if (context->hasChanges()) context->save();
                });
            };
            // Nothing the server can star: the records have nothing to send.
            if (!client->starStarring(star, tracks, albums, artists, folders, done)) done(platform::Value(), std::nullopt);
        });
    });
}

}  // namespace tonaric
