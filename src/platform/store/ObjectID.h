#pragma once
// The identity of one stored object, valid in every context of one store.
//
// The key is reserved from the store when the object is inserted, so an identifier never
// changes value: one kept in a map before a save still finds the object afterwards. It is
// "temporary" until the object reaches the store or permanent identifiers are obtained;
// that flag is shared by every copy of the identifier.
//
// Threads: identifiers are immutable apart from the atomic flag; pass them freely.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class EntityDescription;

class ObjectID {
public:
    ObjectID() = default;
    ObjectID(const EntityDescription* entity, std::int64_t key, bool temporary);

    explicit operator bool() const { return d_ != nullptr; }
    const EntityDescription* entity() const { return d_ ? d_->entity : nullptr; }
    std::int64_t key() const { return d_ ? d_->key : 0; }
    bool isTemporaryID() const { return d_ && d_->temporary.load(std::memory_order_acquire); }
    void makePermanent() const {
        if (d_) d_->temporary.store(false, std::memory_order_release);
    }
    // "x-store://Entity/p42" (a "t" in place of "p" while temporary).
    std::string uriRepresentation() const;

    friend bool operator==(const ObjectID& a, const ObjectID& b) {
        return a.entity() == b.entity() && a.key() == b.key();
    }
    friend bool operator!=(const ObjectID& a, const ObjectID& b) { return !(a == b); }
    std::size_t hash() const {
        return std::hash<std::int64_t>()(key()) ^ (std::hash<const void*>()(entity()) << 1);
    }

private:
    struct Data {
        Data(const EntityDescription* e, std::int64_t k, bool t) : entity(e), key(k), temporary(t) {}
        const EntityDescription* entity;
        std::int64_t key;
        mutable std::atomic<bool> temporary;
    };
    std::shared_ptr<const Data> d_;
};

}  // namespace platform

template <>
struct std::hash<platform::ObjectID> {
    std::size_t operator()(const platform::ObjectID& id) const { return id.hash(); }
};
