// Looking items of the library up by their server ids.
#include "Model/repository/AudioEntityRepository.h"
#include "Model/objects/AudioEntity.h"

#include <unordered_map>

#include "platform/foundation/RunLoop.h"

namespace tonaric {

void AudioEntityRepository::loadChildrenWithIds(const std::vector<std::string>& ids, const EntityPtr& container,
                                                std::function<void(std::vector<EntityPtr>)> completion) {
    if (!completion) return;
    if (!container || ids.empty()) {
        platform::RunLoop::main().post([completion] { completion({}); });
        return;
    }
    const platform::ObjectID containerId = container->objectID();
    ContextPtr ctx = newChildContext();
    Ptr self = shared_from_this();
    ctx->perform([self, ctx, containerId, ids, completion] {
        std::vector<platform::ObjectID> found;
        if (auto parent = self->existing(*ctx, containerId)) {
            std::unordered_map<std::string, platform::ObjectID> byId;
            for (const auto& child : parent->children()) byId.emplace(child->providerIdValue(), child->objectID());
            for (const auto& id : ids)
                if (auto it = byId.find(id); it != byId.end()) found.push_back(it->second);
        }
        platform::RunLoop::main().post([self, found = std::move(found), completion] {
            completion(objectsWithIDs(found, *self->moc_));
        });
    });
}

}  // namespace tonaric
