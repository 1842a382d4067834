/*
 * Reads and changes one object's attributes and relationships, and passes to the owning context
 * whatever needs loading or reaches other objects. A call resolves its key against the entity,
 * then takes the lock in core_, which is shared with the context. Reads first have the context
 * load what is missing; without a context they answer from what the object still holds. Attribute
 * setters load a fault, write the slot and mark the object changed, while relationship edits go to
 * the context whole. Observers are called last, once the call has released its own hold on the
 * lock.
 */
#include "platform/store/ManagedObject.h"

#include <cstdio>
#include <cstdlib>

#include "platform/store/ManagedObjectContext.h"

namespace platform {
namespace {

using Lock = std::lock_guard<TracedMutex<std::recursive_mutex>>;

// Values take the attribute's type, so that a stored value reads back as it was set.
AttributeValue normalize(const AttributeDescription& a, AttributeValue v) {
    // An unset value stays unset whatever the attribute's type, so clearing an attribute does not
    // turn it into 0 or false.
    if (v.isNone()) return v;
    switch (a.type) {
        case AttributeType::Int16:
        case AttributeType::Int32:
        case AttributeType::Int64:
            // The three integer types share one 64-bit form and are not narrowed: 70000 set on an
            // Int16 attribute stays 70000. A value that is not a number, such as a string, passes
            // through unconverted.
            return v.isNumber() ? AttributeValue(static_cast<long long>(v.toInt64())) : v;
        case AttributeType::Bool: return v.isNumber() ? AttributeValue(v.toBool()) : v;
        case AttributeType::Double: return v.isNumber() ? AttributeValue(v.toDouble()) : v;
        case AttributeType::Date: return v.isNumber() ? AttributeValue(Date{v.toDouble()}) : v;
        default: return v;
    }
}

// An unknown key ends the process. The lookups below rely on this never returning, since they
// dereference their pointer right after it. The key is printed with an explicit length because a
// string_view need not end in a zero byte.
[[noreturn]] void badKey(const EntityDescription& e, std::string_view key) {
    std::fprintf(stderr, "store: %s has no key %.*s\n", e.name().c_str(), static_cast<int>(key.size()), key.data());
    std::abort();
}

}  // namespace

ManagedObject::~ManagedObject() {
    // The context's entry for this object goes with it, so that its memory (one block with
    // the entry's control block) is not kept until the next sweep of the registry. A context
    // busy on another thread is not waited for: its sweep takes the entry later.
    if (!core_ || !id_) return;
    // The mutex lives in core_, which this object co-owns, so it can be locked here even after the
    // context has gone; the context pointer is therefore checked only under the lock.
    std::unique_lock<TracedMutex<std::recursive_mutex>> l(core_->mutex, std::try_to_lock);
    if (l.owns_lock() && core_->context) core_->context->forgetDeadObject(id_);
}

std::shared_ptr<ManagedObjectContext> ManagedObject::managedObjectContext() const {
    Lock l(core_->mutex);
    return core_->context ? core_->context->shared_from_this() : nullptr;
}

// Gives a reference without a null check for the callers: either the entity has the attribute or
// the process has ended.
const AttributeDescription& ManagedObject::attributeOrDie(std::string_view key) const {
    const AttributeDescription* a = entity_->attributeNamed(key);
    if (!a) badKey(*entity_, key);
    return *a;
}

const RelationshipDescription& ManagedObject::relationshipOrDie(std::string_view key) const {
    const RelationshipDescription* r = entity_->relationshipNamed(key);
    if (!r) badKey(*entity_, key);
    return *r;
}

AttributeValue ManagedObject::value(std::string_view key) const { return value(attributeOrDie(key)); }

AttributeValue ManagedObject::value(const AttributeDescription& a) const {
    Lock l(core_->mutex);
    // Reading is const for callers, yet the first read of a fault fills the object in, hence the
    // cast.
    auto* self = const_cast<ManagedObject*>(this);
    if (fault_ && core_->context && !gone_) core_->context->fulfill(*self);
    // The load's result is not checked above. attributes_ is a plain vector that may still be
    // empty, for example for a fault whose context is gone, and indexing it then would run out of
    // bounds; the caller gets an unset value instead.
    if (attributes_.empty()) return {};
    return attributes_[a.index];
}

// Unlike value(), an unknown key gives an unset value rather than ending the process.
AttributeValue ManagedObject::keyValue(std::string_view key) const {
    const AttributeDescription* a = entity_->attributeNamed(key);
    return a ? value(*a) : AttributeValue();
}

namespace {
// The observable face of one object.
class ObjectObservable final : public Observable {
public:
    // Held weakly because the object owns its observable through observable_: a strong pointer
    // back would keep both alive forever.
    explicit ObjectObservable(std::weak_ptr<ManagedObject> o) : object_(std::move(o)) {}
    std::any valueForKey(std::string_view key) const override {
        auto o = object_.lock();
        if (!o) return {};
        // An unset attribute gives an any that holds an unset AttributeValue; a relationship key,
        // or an object already destroyed, gives an empty any.
        if (const AttributeDescription* a = o->entity().attributeNamed(key)) return std::any(o->value(*a));
        return {};
    }
    std::vector<std::string> keyPathsAffecting(std::string_view key) const override {
        auto o = object_.lock();
        return o ? o->keyPathsAffecting(key) : std::vector<std::string>{};
    }

private:
    std::weak_ptr<ManagedObject> object_;
};
}  // namespace

std::shared_ptr<Observable> ManagedObject::observable() {
    Lock l(core_->mutex);
    // Made under the lock and kept, so that all observers of the object register with the same
    // instance.
    if (!observable_) observable_ = std::make_shared<ObjectObservable>(weak_from_this());
    return observable_;
}

ObserverToken ManagedObject::observe(std::string keyPath, ObserveOptions options, Observable::Callback callback) {
    return observable()->observe(std::move(keyPath), options, std::move(callback));
}

void ManagedObject::setValue(std::string_view key, AttributeValue v) { setValue(attributeOrDie(key), std::move(v)); }

void ManagedObject::setValue(const AttributeDescription& a, AttributeValue v) {
    // Taken while the lock is held for the change: an import sets millions of values, and
    // taking the lock again only to find that nobody observes the object cost as much as the
    // change itself.
    std::shared_ptr<Observable> observers;
    {
        Lock l(core_->mutex);
        ManagedObjectContext* ctx = core_->context;
        if (!ctx || gone_ || deleted_) return;
        // A fault is loaded before the write, because the slot must exist and the comparison below
        // needs the stored value. When loading fails, the set is dropped without a report.
        if (fault_ && !ctx->fulfill(*this)) return;
        v = normalize(a, std::move(v));
        AttributeValue& slot = attributes_[a.index];
        // Compared after normalize, so 5.0 set on an Int32 attribute that holds 5 ends here:
        // nothing is marked and no observer is called. The kind must match as well as the value.
        if (slot.kind() == v.kind() && slot == v) return;
        slot = std::move(v);
        // A transient attribute takes the value and tells observers, but leaves the object
        // unchanged as far as saving goes.
        if (!a.isTransient) {
            attributeChanged_[a.index] = 1;
            ctx->markChanged(*this);
        }
        observers = observable_;
    }
    if (observers) observers->didChangeValueForKey(a.name);
}

// Follows the same steps as setValue, including the change mark for saving, and leaves out only
// the call to observers.
void ManagedObject::setPrimitiveValue(const AttributeDescription& a, AttributeValue v) {
    Lock l(core_->mutex);
    ManagedObjectContext* ctx = core_->context;
    if (!ctx || gone_ || deleted_) return;
    if (fault_ && !ctx->fulfill(*this)) return;
    v = normalize(a, std::move(v));
    if (attributes_[a.index].kind() == v.kind() && attributes_[a.index] == v) return;
    attributes_[a.index] = std::move(v);
    if (!a.isTransient) {
        attributeChanged_[a.index] = 1;
        ctx->markChanged(*this);
    }
}

std::shared_ptr<void> ManagedObject::transientObject(std::string_view key) const {
    const AttributeDescription& a = attributeOrDie(key);
    Lock l(core_->mutex);
    // The object is not loaded for this: these pointers live in their own map, keyed by attribute
    // index, apart from attributes_.
    if (!transientObjects_) return nullptr;
    auto it = transientObjects_->find(a.index);
    return it == transientObjects_->end() ? nullptr : it->second;
}

void ManagedObject::setTransientObject(std::string_view key, std::shared_ptr<void> object) {
    const AttributeDescription& a = attributeOrDie(key);
    {
        Lock l(core_->mutex);
        // Neither a deleted object nor a missing context stops this setter, and nothing is marked
        // changed. Observers are told even when the same pointer is set again.
        if (!transientObjects_) transientObjects_ = std::make_unique<std::unordered_map<int, std::shared_ptr<void>>>();
        (*transientObjects_)[a.index] = std::move(object);
    }
    notify(a.name);
}

std::vector<ObjectID> ManagedObject::relatedIDs(std::string_view relationship) const {
    return relatedIDs(relationshipOrDie(relationship));
}

std::vector<ObjectID> ManagedObject::relatedIDs(const RelationshipDescription& r) const {
    Lock l(core_->mutex);
    ManagedObjectContext* ctx = core_->context;
    auto* self = const_cast<ManagedObject*>(this);
    if (r.isToMany) {
        // CompactSlots allocates its array at this access and keeps it in place, so a reference
        // taken before the load sees the members the load brings.
        const ToMany& tm = toMany_[r.slot];
        if (ctx && !gone_) ctx->ensureToMany(*self, r);
        if (r.isOrdered) return tm.order;
        return std::vector<ObjectID>(tm.members.begin(), tm.members.end());
    }
    if (ctx && !gone_) ctx->ensureToOne(*self, r);
    // A null identifier means no target, so it becomes an empty list rather than a list holding a
    // null identifier.
    if (toOne_[r.slot]) return {toOne_[r.slot]};
    return {};
}

std::shared_ptr<ManagedObject> ManagedObject::object(std::string_view relationship) const {
    const RelationshipDescription& r = relationshipOrDie(relationship);
    std::vector<ObjectID> ids = relatedIDs(r);
    if (ids.empty()) return nullptr;
    // relatedIDs has released the lock by now, so the context is checked afresh. For a to-many key
    // the result is the first member.
    Lock l(core_->mutex);
    return core_->context ? core_->context->objectFor(ids.front()) : nullptr;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObject::objects(std::string_view relationship) const {
    std::vector<ObjectID> ids = relatedIDs(relationship);
    Lock l(core_->mutex);
    if (!core_->context) return {};
    return core_->context->objectsFor(ids);
}

bool ManagedObject::contains(std::string_view relationship, const ManagedObject& target) const {
    const RelationshipDescription& r = relationshipOrDie(relationship);
    if (r.isToMany) {
        Lock l(core_->mutex);
        if (core_->context && !gone_) core_->context->ensureToMany(*const_cast<ManagedObject*>(this), r);
        // Asks the set itself rather than copying every member through relatedIDs, which matters
        // for relationships with many thousands of members.
        return toMany_[r.slot].members.count(target.objectID()) > 0;
    }
    auto ids = relatedIDs(r);
    return !ids.empty() && ids.front() == target.objectID();
}

void ManagedObject::setObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target) {
    const RelationshipDescription& r = relationshipOrDie(relationship);
    {
        Lock l(core_->mutex);
        if (!core_->context || gone_ || deleted_) return;
        if (r.isToMany) {
            // A to-many key ends the process here, whereas the add and remove calls ignore a
            // to-one key.
            badKey(*entity_, relationship);
        }
        // A null target is passed on as a null identifier, which clears the relationship.
        core_->context->setToOne(*this, r, target ? target->objectID() : ObjectID());
    }
    // Told after every accepted call, even when the target was already the current one; setValue,
    // by contrast, filters out equal values.
    notify(r.name);
}

void ManagedObject::addObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target) {
    // The largest size_t stands for the end, as positions past the end are clamped to it.
    insertObject(relationship, target, static_cast<std::size_t>(-1));
}

void ManagedObject::insertObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target,
                                 std::size_t index) {
    const RelationshipDescription& r = relationshipOrDie(relationship);
    if (!target) return;
    std::shared_ptr<Observable> observers;  // as in setValue
    {
        Lock l(core_->mutex);
        if (!core_->context || gone_ || deleted_ || !r.isToMany) return;
        core_->context->addToMany(*this, r, target->objectID(), index);
        observers = observable_;
    }
    if (observers) observers->didChangeValueForKey(r.name);
}

void ManagedObject::removeObject(std::string_view relationship, const std::shared_ptr<ManagedObject>& target) {
    const RelationshipDescription& r = relationshipOrDie(relationship);
    if (!target) return;
    {
        Lock l(core_->mutex);
        if (!core_->context || gone_ || deleted_ || !r.isToMany) return;
        core_->context->removeToMany(*this, r, target->objectID());
    }
    notify(r.name);
}

bool ManagedObject::isFault() const {
    Lock l(core_->mutex);
    return fault_;
}
bool ManagedObject::isInserted() const {
    Lock l(core_->mutex);
    return inserted_;
}
bool ManagedObject::isUpdated() const {
    Lock l(core_->mutex);
    return updated_;
}
bool ManagedObject::isDeleted() const {
    Lock l(core_->mutex);
    // Stays true after the deletion is saved, when only gone_ may still tell.
    return deleted_ || gone_;
}
bool ManagedObject::hasChanges() const {
    Lock l(core_->mutex);
    return inserted_ || updated_ || deleted_;
}

std::vector<std::string> ManagedObject::changedKeys() const {
    Lock l(core_->mutex);
    std::vector<std::string> keys;
    // Relies on an attribute's index, under which the setters record changes, being its position
    // in attributes().
    for (size_t i = 0; i < attributeChanged_.size(); ++i)
        if (attributeChanged_[i]) keys.push_back(entity_->attributes()[i].name);
    for (const auto& r : entity_->relationships()) {
        // Three things count as a to-many change: members added, members removed, or a new order
        // with the same members.
        bool changed = r.isToMany ? (!toMany_[r.slot].added().empty() || !toMany_[r.slot].removed().empty() ||
                                     toMany_[r.slot].reordered)
                                  : toOneChanged_[r.slot] != 0;
        if (changed) keys.push_back(r.name);
    }
    return keys;
}

void ManagedObject::notify(const std::string& key) {
    std::shared_ptr<Observable> o;
    {
        Lock l(core_->mutex);
        // Copied under the lock and called outside it, so a callback does not run inside this
        // hold. No observable is created here: an object nobody observes costs only the lock.
        o = observable_;
    }
    if (o) o->didChangeValueForKey(key);
}

}  // namespace platform
