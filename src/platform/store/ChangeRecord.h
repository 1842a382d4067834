#pragma once
// Internal: the changes one context hands to its parent (or the store) when it saves.

#include <utility>
#include <vector>

#include "platform/store/AttributeValue.h"
#include "platform/store/IdSet.h"
#include "platform/store/ManagedObject.h"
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
    // For ordered relationships whose order changed: the whole new order (read in place,
    // through insertedOrder, for an insert).
    bool hasOrder = false;
    std::vector<ObjectID> order;
    const std::vector<ObjectID>* insertedOrder = nullptr;

    const std::vector<ObjectID>& orderList() const { return insertedOrder ? *insertedOrder : order; }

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
    // Updates: the changed to-one (relationship index, new target) and to-many relationships.
    std::vector<std::pair<int, ObjectID>> toOnes;
    std::vector<ToManyDelta> toManys;
    // Inserts: the new object, whose relationships are read in place as its values are (an
    // import would otherwise copy every object's links into a list of its own).
    const ManagedObject* insertedObject = nullptr;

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

    // Calls f(relationship index, target) for every to-one relationship the record writes
    // (every one of a new object).
    template <class F>
    void forEachToOne(F&& f) const {
        if (!insertedObject) {
            for (const auto& [i, t] : toOnes) f(i, t);
            return;
        }
        for (const auto& r : id.entity()->relationships())
            if (!r.isToMany) f(r.index, insertedObject->toOne_[r.slot]);
    }

    // Calls f(delta) for every to-many relationship the record changes: a new object's
    // non-empty ones, and its ordered ones with their order.
    template <class F>
    void forEachToMany(F&& f) const {
        if (!insertedObject) {
            for (const auto& d : toManys) f(d);
            return;
        }
        for (const auto& r : id.entity()->relationships()) {
            if (!r.isToMany) continue;
            const auto& tm = insertedObject->toMany_[r.slot];
            if (!r.isOrdered && tm.members.empty()) continue;
            ToManyDelta d;
            d.relationship = r.index;
            d.insertedMembers = &tm.members;
            if (r.isOrdered) {
                d.hasOrder = true;
                d.insertedOrder = &tm.order;
            }
            f(static_cast<const ToManyDelta&>(d));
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
