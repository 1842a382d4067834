#pragma once
// One object of the store as one context sees it. Subclasses (the app's record classes)
// add typed accessors over value()/setValue() and the relationship calls; an entity's
// factory makes them.
//
// Threads: an object belongs to its context and is used on that context's queue only.
// Every call takes the context's lock, because the context's children read the object
// from their own queues when they load what they do not hold themselves.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Observable.h"
#include "platform/store/AttributeValue.h"
#include "platform/store/IdSet.h"
#include "platform/store/Model.h"
#include "platform/store/ObjectID.h"

namespace platform {

class ManagedObjectContext;
struct ContextCore;

// Objects handed out together as faults: the first of them used reads the rows of all that
// are still faults in one go, as a list shows them one after the other.
struct FaultGroup {
    std::vector<ObjectID> ids;
};

// One value per attribute or relationship of an object, allocated when first read or written:
// the many faults a large query hands over carry none until they are used. Like the rest of
// the object it is used under its context's lock only.
template <class T>
class ObjectSlots {
public:
    // How many slots the object has; nothing is allocated yet.
    void plan(std::size_t count) { count_ = static_cast<std::uint32_t>(count); }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return slots()[i]; }
    const T& operator[](std::size_t i) const { return slots()[i]; }
    auto begin() { return slots().begin(); }
    auto end() { return slots().end(); }
    auto begin() const { return slots().cbegin(); }
    auto end() const { return slots().cend(); }
    // Takes values read from the store (one per slot).
    ObjectSlots& operator=(std::vector<T>&& values) {
        values_ = std::move(values);
        return *this;
    }
    operator const std::vector<T>&() const { return slots(); }

private:
    std::vector<T>& slots() const {
        if (values_.size() != count_) values_.resize(count_);
        return values_;
    }
    mutable std::vector<T> values_;
    std::uint32_t count_ = 0;
};

// The same for slots that never take a stored row's list as it is: a bare array beside its
// count, a pointer smaller than a list (an import holds hundreds of thousands of objects).
template <class T>
class CompactSlots {
public:
    void plan(std::size_t count) { count_ = static_cast<std::uint32_t>(count); }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return slots()[i]; }
    const T& operator[](std::size_t i) const { return slots()[i]; }
    T* begin() { return slots(); }
    T* end() { return slots() + count_; }
    const T* begin() const { return slots(); }
    const T* end() const { return slots() + count_; }

private:
    T* slots() const {
        if (!values_ && count_) values_ = std::make_unique<T[]>(count_);
        return values_.get();
    }
    mutable std::unique_ptr<T[]> values_;
    std::uint32_t count_ = 0;
};

// Attribute and relationship keys are observable (observe()): observers are called on the
// context's queue after the key's value changed, also when the change arrives from a child
// context's save. The observable face is made on first use, so the hundreds of thousands of
// objects an import touches carry no observer tables.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    virtual ~ManagedObject();

    const ObjectID& objectID() const { return id_; }
    const EntityDescription& entity() const { return *entity_; }
    // The owning context, or nothing once it is gone.
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const;

    // ---- attributes ----
    AttributeValue value(std::string_view key) const;
    AttributeValue value(const AttributeDescription& a) const;
    // Sets and tells the key's observers (a value equal to the stored one changes nothing).
    void setValue(std::string_view key, AttributeValue v);
    void setValue(const AttributeDescription& a, AttributeValue v);
    // Sets without telling observers.
    void setPrimitiveValue(const AttributeDescription& a, AttributeValue v);
    // A key for lists and sections: a stored attribute by default; subclasses answer their
    // derived keys (for example a formatted date) here.
    virtual AttributeValue keyValue(std::string_view key) const;
    std::shared_ptr<ManagedObject> self() { return shared_from_this(); }

    // ---- observation ----
    ObserverToken observe(std::string keyPath, ObserveOptions options, Observable::Callback callback);
    ObserverToken observe(std::string keyPath, Observable::Callback callback) {
        return observe(std::move(keyPath), ObserveOptions::None, std::move(callback));
    }
    // The Observable that stands for this object (attribute keys read as AttributeValue).
    std::shared_ptr<Observable> observable();
    // Keys whose changes also change `key` (a scalar accessor's key depends on its attribute).
    virtual std::vector<std::string> keyPathsAffecting(std::string_view key) const { return {}; }

    // Scalar reads of unset attributes give 0, false or an empty string.
    std::string stringValue(std::string_view key) const { return value(key).string(); }
    std::int64_t int64Value(std::string_view key) const { return value(key).toInt64(); }
    double doubleValue(std::string_view key) const { return value(key).toDouble(); }
    bool boolValue(std::string_view key) const { return value(key).toBool(); }

    // Transient "any object" attributes, kept in memory only.
    std::shared_ptr<void> transientObject(std::string_view key) const;
    void setTransientObject(std::string_view key, std::shared_ptr<void> object);

    // ---- relationships (the inverse side follows automatically) ----
    std::shared_ptr<ManagedObject> object(std::string_view relationship) const;
    void setObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target);
    // Members of a to-many relationship (in order for ordered ones), or the one target of a
    // to-one as a list of zero or one.
    std::vector<std::shared_ptr<ManagedObject>> objects(std::string_view relationship) const;
    std::vector<ObjectID> relatedIDs(std::string_view relationship) const;
    std::vector<ObjectID> relatedIDs(const RelationshipDescription& r) const;
    std::size_t countOf(std::string_view relationship) const { return relatedIDs(relationship).size(); }
    bool contains(std::string_view relationship, const ManagedObject& target) const;
    void addObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target);
    void removeObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target);
    // Ordered relationships: insert at a position (clamped to the end).
    void insertObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target, std::size_t index);

    // ---- state ----
    bool isFault() const;
    bool isInserted() const;
    bool isUpdated() const;
    bool isDeleted() const;
    bool hasChanges() const;
    // The keys of attributes and relationships changed since the last save.
    std::vector<std::string> changedKeys() const;

protected:
    ManagedObject() = default;

private:
    friend class ManagedObjectContext;
    friend struct ChangeRecord;
    struct ToMany {
        struct Delta {
            IdSet added, removed;
        };
        bool loaded = false;
        bool reordered = false;
        std::vector<ObjectID> order;  // ordered relationships only
        IdSet members;
        // Changes since the last save, made on first change (new objects need none: their
        // members are the change).
        std::unique_ptr<Delta> delta;

        const IdSet& added() const { return delta ? delta->added : none(); }
        const IdSet& removed() const { return delta ? delta->removed : none(); }
        Delta& edit() {
            if (!delta) delta = std::make_unique<Delta>();
            return *delta;
        }
        // Never destroyed: a context's worker may still read it while the process exits.
        static const IdSet& none() {
            static const auto* empty = new IdSet();
            return *empty;
        }
    };

    const AttributeDescription& attributeOrDie(std::string_view key) const;
    const RelationshipDescription& relationshipOrDie(std::string_view key) const;
    void notify(const std::string& key);

    ObjectID id_;
    const EntityDescription* entity_ = nullptr;
    std::shared_ptr<ContextCore> core_;

    bool fault_ = true;
    bool inserted_ = false, updated_ = false, deleted_ = false;
    bool gone_ = false;  // deleted and saved, or dropped by a reset: no longer usable
    std::vector<AttributeValue> attributes_;
    // Made on first use (see ObjectSlots): a fault handed out and never used has none.
    CompactSlots<std::uint8_t> attributeChanged_;
    ObjectSlots<ObjectID> toOne_;
    ObjectSlots<std::uint8_t> toOneKnown_;
    CompactSlots<std::uint8_t> toOneChanged_;
    CompactSlots<ToMany> toMany_;
    // Made on first use: few objects carry any, and an import holds hundreds of thousands.
    std::unique_ptr<std::unordered_map<int, std::shared_ptr<void>>> transientObjects_;
    std::shared_ptr<Observable> observable_;
    std::shared_ptr<const FaultGroup> faultGroup_;  // while a fault handed out with others
};

}  // namespace platform
