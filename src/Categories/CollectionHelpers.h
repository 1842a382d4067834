#pragma once
// Appends that ignore a missing object.

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

namespace tonaric {

// Appends the value; None is ignored (no effect, no error).
inline void safe_addObject(platform::Array& array, platform::Value value) {
    if (value.exists()) array.push_back(std::move(value));
}

template <class T>
void safe_addObject(std::vector<std::shared_ptr<T>>& array, std::shared_ptr<T> object) {
    if (object) array.push_back(std::move(object));
}

template <class T>
void safe_addObject(std::vector<T>& array, std::optional<T> object) {
    if (object) array.push_back(std::move(*object));
}

}  // namespace tonaric
