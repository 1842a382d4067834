/*
 * Stores attached values by key; an empty value erases its entry, so a lookup gives null or a
 * filled value.
 */
#include "platform/ui/KitObject.h"

namespace platform::ui {

void KitObject::setAttachedValue(const std::string& key, std::any value) {
    if (!value.has_value()) {
        attached_.erase(key);
        return;
    }
    attached_[key] = std::move(value);
}

const std::any* KitObject::attachedValue(const std::string& key) const {
    auto it = attached_.find(key);
    return it == attached_.end() ? nullptr : &it->second;
}

}  // namespace platform::ui
