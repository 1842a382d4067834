#include "platform/store/ObjectID.h"

#include "platform/store/Model.h"

namespace platform {

ObjectID::ObjectID(const EntityDescription* entity, std::int64_t key, bool temporary)
    : d_(std::shared_ptr<const Data>(new Data{entity, key, {temporary}})) {}

std::string ObjectID::uriRepresentation() const {
    if (!d_) return "x-store://nil";
    return "x-store://" + d_->entity->name() + "/" + (isTemporaryID() ? "t" : "p") + std::to_string(d_->key);
}

}  // namespace platform
