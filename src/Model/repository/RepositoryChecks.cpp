// Single answers of the library: the information records of artists and albums, an artist by
// name, and the check that throws away a broken child list so that it is loaded again.
#include "Model/repository/AudioEntityRepository.h"

#include <unordered_set>

#include "Logging/Log.h"
#include "Model/objects/AlbumInfo.h"
#include "Model/objects/ArtistInfo.h"
#include "Model/objects/AudioEntity.h"
#include "Model/objects/MediaProvider.h"
#include "platform/foundation/RunLoop.h"

namespace tonaric {

namespace {

// Looks the record up behind the item's relation on a worker context, and hands it over
// to the main context together with the item as it was passed in.
template <class Record>
void loadInfoRecordOf(const std::shared_ptr<platform::ManagedObjectContext>& main, const AudioEntity::Ptr& item,
                      const char* relation, std::function<void(AudioEntity::Ptr, std::shared_ptr<Record>)> completion) {
    if (!completion) return;
    if (!item || !item->objectID()) {
        platform::RunLoop::main().post([completion] { completion(nullptr, nullptr); });
        return;
    }
    const platform::ObjectID itemId = item->objectID();
    auto ctx = platform::ManagedObjectContext::makeChild(platform::ManagedObjectContext::ConcurrencyType::PrivateQueue, main);
    ctx->name = "repository query";
    ctx->perform([ctx, main, item, itemId, relation, completion] {
        platform::ObjectID recordId;
        if (auto found = ctx->existingObjectWithID(itemId)) {
            auto related = found->relatedIDs(relation);
            if (!related.empty()) recordId = related.front();
        }
        platform::RunLoop::main().post([main, item, recordId, completion] {
            std::shared_ptr<Record> record;
            if (recordId)
                if (auto object = main->existingObjectWithID(recordId)) record = std::static_pointer_cast<Record>(object);
            completion(item, record);
        });
    });
}

}  // namespace

void AudioEntityRepository::loadInfoForArtist(const EntityPtr& artist,
                                              std::function<void(EntityPtr, std::shared_ptr<ArtistInfo>)> completion) {
    loadInfoRecordOf<ArtistInfo>(moc_, artist, "artistInfo", std::move(completion));
}

void AudioEntityRepository::loadInfoForAlbum(const EntityPtr& album,
                                             std::function<void(EntityPtr, std::shared_ptr<AlbumInfo>)> completion) {
    loadInfoRecordOf<AlbumInfo>(moc_, album, "albumInfo", std::move(completion));
}

AudioEntityRepository::EntityPtr AudioEntityRepository::artistFromName(const std::string& name) const {
    auto artists = containerIn(*moc_, artistsContainerId_, &MediaProvider::rootEntity);
    return artists ? artists->childNamed(name, AudioEntityTypeArtist) : nullptr;
}

bool AudioEntityRepository::checkConsistency(const EntityPtr& item) {
    if (!item || !item->isTrackContainer()) return false;
    auto ctx = item->context();
    if (!ctx) return false;
    auto children = item->children();
    std::unordered_set<std::string> seen;
    bool repeated = false;
    for (const auto& child : children) {
        if (!seen.insert(child->providerIdValue()).second) {
            repeated = true;
            break;
        }
    }
    if (!repeated) return false;

    item->setFullyLoadedValue(false);
    std::vector<platform::ObjectID> ids;
    ids.reserve(children.size());
    for (const auto& child : children) ids.push_back(child->objectID());
    deleteObjectsWithOIDs(ids, *ctx);
    // A track that a playlist or a folder still holds stays in the library, but not here.
    for (const auto& child : item->children()) item->removeObject("children", child);
    // An empty container holds nothing offline; its parents hear of it once.
    if (item->offlineAvailabilityCountValue() > 0) {
        item->setOfflineAvailabilityCountValue(0);
        item->adjustParentCachedChildrenCount(false);
    }
    platform::Error error;
    const bool ok = ctx->save(&error);
    if (!ok)
        TN_LOG("repo", 1, "[E] %s::moc.save: success=%d error=%s, updateCount=%d", "checkConsistency", 0,
               error.description().c_str(), 0);
    return true;
}

}  // namespace tonaric
