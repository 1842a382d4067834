#pragma once
// Internal: the changes one context hands to its parent (or the store) when it saves.

#include <utility>
#include <vector>

#include "platform/store/AttributeValue.h"
#include "platform/store/IdSet.h"
#include "platform/store/Model.h"
#include "platform/store/ObjectID.h"

namespace platform {

struct ToManyDelta {
    int relationship = -1;
    std::vector<ObjectID> added, removed;
    // Inserts of unordered relationships: the new object's members, read in place in place of
    // `added` (as its attribute values are): an import's records would otherwise copy every
    // link of the library while all its objects are still held.
    const IdSet* insertedMembers = nullptr;
    // For ordered relationships whose order changed: the whole new order.
    bool hasOrder = false;
    std::vector<ObjectID> order;

    bool hasAdded() const { return addedCount() != 0; }
    std::size_t addedCount() const { return insertedMembers ? insertedMembers->size() : added.size(); }
    // Calls f(id) for every member the record adds.
    template <class F>
    void forEachAdded(F&& f) const {
        if (insertedMembers)
            for (const auto& x : *insertedMembers) f(x);
        else
            for (const auto& x : added) f(x);
    }
};

struct ChangeRecord {
    enum class Kind { Insert, Update, Delete };
    Kind kind = Kind::Update;
    ObjectID id;
    std::vector<std::pair<int, AttributeValue>> attributes;  // updates: attribute index, new value
    // Inserts: the new object's attribute values, read in place rather than copied (a
    // record lives only while the saving context holds its lock, so they cannot change).
    const std::vector<AttributeValue>* insertedValues = nullptr;
    std::vector<std::pair<int, ObjectID>> toOnes;             // relationship index, new target
    std::vector<ToManyDelta> toManys;

    // Calls f(index, value) for every stored attribute the record writes.
    template <class F>
    void forEachAttribute(F&& f) const {
        if (insertedValues) {
            for (const auto& a : id.entity()->attributes())
                if (!a.isTransient) f(a.index, (*insertedValues)[a.index]);
        } else {
            for (const auto& [i, v] : attributes) f(i, v);
        }
    }
};

// A stored row: every attribute (unset where the column is NULL) and the to-one keys kept
// in this table (by to-one slot; an empty ObjectID where none).
struct StoredRow {
    std::vector<AttributeValue> attributes;
    std::vector<ObjectID> toOnes;
    std::vector<std::uint8_t> toOneKnown;
};

}  // namespace platform
