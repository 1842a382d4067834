#include "platform/store/ObjectID.h"

#include "platform/store/Model.h"

namespace platform {

ObjectID::ObjectID(const EntityDescription* entity, std::int64_t key, bool temporary)
    // One block with its control block: every inserted object and every row read makes one.
    : d_(std::make_shared<const Data>(entity, key, temporary)) {}

std::string ObjectID::uriRepresentation() const {
    if (!d_) return "x-store://nil";
    return "x-store://" + d_->entity->name() + "/" + (isTemporaryID() ? "t" : "p") + std::to_string(d_->key);
}

}  // namespace platform
