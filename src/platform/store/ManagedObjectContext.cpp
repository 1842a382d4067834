/*
 * Keeps a graph of managed objects in memory, one live object per identifier, and fills them
 * lazily from a parent context or, at the root, from the store coordinator. The registry holds
 * weak pointers, so an object lives only as long as a caller or the change list holds it. Reads go
 * upwards: a child calls the resolve functions of its parent, which answer from the parent's own
 * unsaved state first and pass on what they cannot answer. Edits change both ends of a
 * relationship and end in markChanged, which feeds the change list, the pending index and the
 * observers' report. Private helpers expect the caller to hold the core mutex, while the resolve
 * functions take their own context's.
 */
#include "platform/store/ManagedObjectContext.h"

#include <algorithm>

namespace platform {
namespace {

// Stands in for entities that supply no factory of their own; makeObject picks it.
struct PlainObject final : ManagedObject {};

// Whether the store holds a row for each object. With the store unchanged since the caller
// looked them up, saved objects are known to be there; an unsaved one (temporary identifier)
// held by no context is not, and the store says so.
void storedRowsExist(PersistentStoreCoordinator& store, const std::vector<ObjectID>& ids, std::vector<char>& found,
                     bool storeUnchanged) {
    if (!storeUnchanged) {
        store.rowsExist(ids, found);
        return;
    }
    // Null identifiers keep this 0 and so count as not found.
    found.assign(ids.size(), 0);
    std::vector<ObjectID> unsaved;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i]) continue;
        if (!ids[i].isTemporaryID()) {
            found[i] = 1;
            continue;
        }
        unsaved.push_back(ids[i]);
        at.push_back(i);
    }
    if (unsaved.empty()) return;
    std::vector<char> got;
    store.rowsExist(unsaved, got);
    // Answers follow the shortened list, so each goes back to its original position. With ids
    // {saved, null, temporary}, found starts as {1, 0, 0}, only the third is asked, at is {2}, and
    // got[0] lands in found[2].
    for (std::size_t k = 0; k < at.size(); ++k) found[at[k]] = got[k];
}

}  // namespace

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeRoot(ConcurrencyType type,
                                                                     std::shared_ptr<PersistentStoreCoordinator> store) {
    std::shared_ptr<ManagedObjectContext> c(new ManagedObjectContext());
    c->type_ = type;
    c->store_ = std::move(store);
    c->queue_ = type == ConcurrencyType::MainQueue ? ContextQueue::main() : ContextQueue::makePrivate("store.root");
    c->core_ = std::make_shared<ContextCore>();
    // A raw back pointer, since the core can outlive the context: every object made here shares
    // the core. The destructor clears it.
    c->core_->context = c.get();
    c->core_->mutex.name = "root context";
    c->core_->mutex.traceHolds = true;
    c->core_->mutex.mainThreadFirst = true;
    c->name = "root";
    return c;
}

std::shared_ptr<ManagedObjectContext> ManagedObjectContext::makeChild(ConcurrencyType type,
                                                                      std::shared_ptr<ManagedObjectContext> parent) {
    std::shared_ptr<ManagedObjectContext> c(new ManagedObjectContext());
    c->type_ = type;
    // Must come before parent is moved from on the next line. The child uses the store for new
    // identifiers and the deletion mark, but reads rows and links through parent_.
    c->store_ = parent->store_;
    c->parent_ = std::move(parent);
    c->queue_ = type == ConcurrencyType::MainQueue ? ContextQueue::main() : ContextQueue::makePrivate("store.child");
    c->core_ = std::make_shared<ContextCore>();
    c->core_->context = c.get();
    c->core_->mutex.name = type == ConcurrencyType::MainQueue ? "main context" : "private context";
    c->core_->mutex.traceHolds = type == ConcurrencyType::MainQueue;
    c->core_->mutex.mainThreadFirst = true;
    c->name = "child";
    return c;
}

ManagedObjectContext::~ManagedObjectContext() {
    // Taken so that code reading the back pointer under this mutex sees either the live context or
    // null, never a change halfway through its work.
    Lock l(core_->mutex);
    core_->context = nullptr;
}

void ManagedObjectContext::perform(std::function<void()> work) {
    // The captured shared pointer keeps the context alive until the queued work has run, even if
    // the caller drops its last reference at once.
    queue_->async([self = shared_from_this(), work = std::move(work)] {
        work();
        self->processPendingChanges();
    });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& work) {
    // Already on this queue, so the work runs inline. Pending changes are not processed here: a
    // call nested in perform has its changes handled once, when the outer block ends.
    if (queue_->isCurrent()) {
        work();
        return;
    }
    queue_->sync([&] {
        work();
        processPendingChanges();
    });
}

// ---- registration ----

ManagedObjectContext::ObjectPtr ManagedObjectContext::registered(const ObjectID& id) {
    // Null means either never registered or no longer alive. An expired entry is erased on the
    // way, so even this lookup modifies the registry and needs the lock.
    auto it = registry_.find(id);
    if (it == registry_.end()) return nullptr;
    ObjectPtr o = it->second.lock();
    if (!o) registry_.erase(it);
    return o;
}

ManagedObjectContext::ObjectPtr ManagedObjectContext::makeObject(const ObjectID& id) {
    // The identifier must not be null, as its entity is dereferenced. The new object is not
    // registered here: some callers do that only once they know that a row exists.
    const EntityDescription& e = *id.entity();
    ObjectPtr o = e.factory() ? e.factory()() : std::make_shared<PlainObject>();
    o->id_ = id;
    o->entity_ = &e;
    o->core_ = core_;
    o->attributeChanged_.plan(e.attributes().size());
    o->toOne_.plan(e.toOneCount());
    o->toOneKnown_.plan(e.toOneCount());
    o->toOneChanged_.plan(e.toOneCount());
    o->toMany_.plan(e.toManyCount());
    return o;
}

ManagedObjectContext::ObjectPtr ManagedObjectContext::objectFor(const ObjectID& id) {
    // Returns an object without asking whether a row exists; a missing row shows only when the
    // object is fulfilled.
    if (ObjectPtr o = registered(id)) return o;
    ObjectPtr o = makeObject(id);
    registerObject(id, o);
    return o;
}

std::vector<ManagedObjectContext::ObjectPtr> ManagedObjectContext::objectsFor(const std::vector<ObjectID>& ids) {
    std::vector<ObjectPtr> out;
    out.reserve(ids.size());
    std::shared_ptr<FaultGroup> group;
    for (const auto& id : ids) {
        ObjectPtr o = objectFor(id);
        // Only plain faults not yet in a group join one, so an identifier listed twice enters a
        // group once.
        if (o->fault_ && !o->faultGroup_ && !o->inserted_ && !o->deleted_ && !o->gone_) {
            // A full group is closed and a new one begun, which bounds how many rows one access
            // can pull in. If the limit were 100, then 250 fresh faults would form groups of 100,
            // 100 and 50.
            if (!group || group->ids.size() >= kFaultGroupSize) {
                group = std::make_shared<FaultGroup>();
                // The object at hand is not yet in out, so the difference counts it together with
                // those still to come.
                group->ids.reserve(std::min(kFaultGroupSize, ids.size() - out.size()));
            }
            group->ids.push_back(id);
            o->faultGroup_ = group;
        }
        out.push_back(std::move(o));
    }
    return out;
}

void ManagedObjectContext::groupFaultsAround(const std::vector<ObjectPtr>& objects, std::size_t at) {
    // Rows before the one used are fewer than those after it: a list is mostly read downwards.
    constexpr std::size_t kBefore = kShownGroupSize / 8;
    if (at >= objects.size()) return;
    Lock l(core_->mutex);
    // The list comes from the caller and may hold nulls or objects of another context, hence the
    // checks on the pointer and the core.
    auto ungrouped = [&](const ObjectPtr& o) {
        return o && o->core_ == core_ && o->fault_ && !o->faultGroup_ && !o->inserted_ && !o->deleted_ && !o->gone_;
    };
    if (!ungrouped(objects[at])) return;
    // Clamped so that the unsigned subtraction cannot wrap near the top of the list. If
    // kShownGroupSize were 64, kBefore would be 8: position 3 gives the window from 0 up to 64,
    // position 20 the one from 12 up to 76, cut at the list's end.
    const std::size_t first = at - std::min(at, kBefore);
    const std::size_t end = std::min(objects.size(), first + kShownGroupSize);
    auto group = std::make_shared<FaultGroup>();
    group->ids.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const ObjectPtr& o = objects[i];
        // fulfillGroup finds members through the registry, so an object that is not the registered
        // one for its identifier could not be filled by the group.
        if (!ungrouped(o) || registered(o->id_) != o) continue;
        group->ids.push_back(o->id_);
        o->faultGroup_ = group;
    }
}

void ManagedObjectContext::registerObject(const ObjectID& id, const ObjectPtr& o) {
    // Objects nobody holds any more leave only an expired entry behind (and, made in one
    // allocation with their control block, their memory): sweep them now and then so a
    // long-lived context that saw a large import does not keep them all.
    if (registry_.size() >= sweepRegistryAt_) {
        std::erase_if(registry_, [](const auto& kv) { return kv.second.expired(); });
        // Doubling the threshold spreads the cost of a sweep over many registrations: 3000
        // survivors put the next one at 6000 entries, and a small registry waits until 1024.
        sweepRegistryAt_ = std::max<std::size_t>(1024, registry_.size() * 2);
    }
    registry_[id] = o;
}

void ManagedObjectContext::forgetDeadObject(const ObjectID& id) {
    auto it = registry_.find(id);
    // The expiry check matters because a newer, living object may have been registered under the
    // same identifier; that entry must stay.
    if (it != registry_.end() && it->second.expired()) registry_.erase(it);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObject(std::string_view entityName) {
    const EntityDescription* e = model().entity(entityName);
    if (!e) return nullptr;
    Lock l(core_->mutex);
    ObjectPtr o = makeObject(store_->newObjectID(*e));
    // A new object has nothing to load. It leaves the fault state, takes the default values, and
    // has its to-one slots marked known and its to-many sets marked loaded, so that later reads do
    // not go looking for a row.
    o->fault_ = false;
    o->inserted_ = true;
    o->attributes_.reserve(e->attributes().size());
    for (const auto& a : e->attributes()) o->attributes_.push_back(a.defaultValue);
    std::fill(o->toOneKnown_.begin(), o->toOneKnown_.end(), 1);
    for (auto& tm : o->toMany_) tm.loaded = true;
    registerObject(o->id_, o);
    noteChanged(e, o->id_, o);
    pendingIndex_.note(*o);
    noteChange(o->id_, 0);
    return o;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ObjectID& id) {
    if (!id) return nullptr;
    // The result may be a fault for a row that does not exist; existingObjectWithID is the variant
    // that checks.
    Lock l(core_->mutex);
    return objectFor(id);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::objectsWithIDs(const std::vector<ObjectID>& ids) {
    Lock l(core_->mutex);
    return objectsFor(ids);
}

namespace {
Error notFound() { return Error(kStoreErrorDomain, kStoreErrorNotFound); }
}  // namespace

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObjectWithID(const ObjectID& id, Error* error) {
    Lock l(core_->mutex);
    if (id) {
        if (ObjectPtr o = registered(id)) {
            // An object that is already loaded or newly inserted passes without a read, since
            // fulfill returns true at once for anything that is not a fault.
            if (!o->deleted_ && !o->gone_ && fulfill(*o)) return o;
        } else {
            ObjectPtr n = makeObject(id);
            // Registered only after its row was read, so a failed lookup leaves no entry behind.
            if (fulfill(*n)) {
                registerObject(id, n);
                return n;
            }
        }
    }
    if (error) *error = notFound();
    return nullptr;
}

bool ManagedObjectContext::obtainPermanentIDs(const std::vector<std::shared_ptr<ManagedObject>>& objects, Error*) {
    for (const auto& o : objects)
        if (o) o->objectID().makePermanent();
    return true;
}

bool ManagedObjectContext::hasChanges() const {
    Lock l(core_->mutex);
    // An entity's map can remain here empty, because deleteLocked erases single identifiers from
    // it, so a non-empty outer map does not yet mean that there are changes.
    for (const auto& [e, m] : changed_)
        if (!m.empty()) return true;
    return false;
}

std::size_t ManagedObjectContext::registeredObjectCount() const {
    Lock l(core_->mutex);
    auto* self = const_cast<ManagedObjectContext*>(this);
    // Expired entries are swept first so that the count covers living objects only. The cast is
    // needed because the sweep modifies the registry in a const method.
    std::erase_if(self->registry_, [](const auto& kv) { return kv.second.expired(); });
    return registry_.size();
}

ChangeSet ManagedObjectContext::pendingChanges() const {
    Lock l(core_->mutex);
    ChangeSet cs;
    for (const auto& [e, m] : changed_)
        for (const auto& [id, o] : m) {
            // The order of the tests puts each changed object in exactly one list, and whatever is
            // neither deleted nor inserted counts as updated.
            if (o->deleted_) cs.deleted.push_back(id);
            else if (o->inserted_) cs.inserted.push_back(id);
            else cs.updated.push_back(id);
        }
    return cs;
}

// ---- loading ----

bool ManagedObjectContext::fulfill(ManagedObject& o) {
    // Turns a fault into a loaded object and returns false when there is no row, leaving it a
    // fault. Anything already loaded is untouched, so unsaved values are not overwritten. A child
    // reads through its parent and thereby sees the parent's unsaved values.
    if (!o.fault_) return true;
    if (o.faultGroup_) return fulfillGroup(o);
    StoredRow row;
    bool ok = parent_ ? parent_->resolveRow(o.id_, row) : store_->loadRow(o.id_, row);
    if (!ok) return false;
    applyRow(o, std::move(row));
    return true;
}

bool ManagedObjectContext::fulfillGroup(ManagedObject& o) {
    // Moving the group out detaches the object before the read. If its row is missing, the next
    // attempt reads that one row alone instead of repeating the whole group.
    const std::shared_ptr<const FaultGroup> group = std::move(o.faultGroup_);
    std::vector<ObjectPtr> faults;
    std::vector<ObjectID> wanted;
    faults.reserve(group->ids.size());
    wanted.reserve(group->ids.size());
    for (const auto& id : group->ids) {
        ObjectPtr member = registered(id);
        if (member.get() == &o || !member || !member->fault_ || member->deleted_ || member->gone_) continue;
        // The member may have been detached and put in another group since; that group will load
        // it.
        if (member->faultGroup_ != group) continue;
        member->faultGroup_.reset();
        faults.push_back(std::move(member));
        wanted.push_back(id);
    }
    // The object asked for comes first, also when nobody holds it in the registry.
    faults.insert(faults.begin(), nullptr);
    // The empty first slot in faults keeps the lists aligned: index 0 is the object asked for in
    // wanted, rows and found, and the others start at 1. With o = A and a group {B, A, C}, wanted
    // becomes {A, B, C}.
    wanted.insert(wanted.begin(), o.id_);
    std::vector<StoredRow> rows;
    std::vector<char> found;
    if (parent_) parent_->resolveRows(wanted, rows, found);
    else store_->loadRows(wanted, rows, found);
    // A member without a row stays a fault, now without a group, and does not affect the result;
    // only the row of the object asked for decides that.
    for (std::size_t k = 1; k < faults.size(); ++k)
        if (found[k] && faults[k]->fault_) applyRow(*faults[k], std::move(rows[k]));
    if (!found[0]) return false;
    applyRow(o, std::move(rows[0]));
    return true;
}

// Lays a row under the local edits: a to-one link changed here wins over the row's, and a slot the
// row does not know keeps its state. To-many sets are not touched; ensureToMany loads them
// separately.
void ManagedObjectContext::applyRow(ManagedObject& o, StoredRow&& row) {
    o.attributes_ = std::move(row.attributes);
    for (size_t s = 0; s < o.toOne_.size(); ++s)
        if (!o.toOneChanged_[s] && row.toOneKnown[s]) {
            o.toOne_[s] = row.toOnes[s];
            o.toOneKnown_[s] = 1;
        }
    o.fault_ = false;
}

// Returns loaded objects in the order asked, reading all missing rows in one request. Null,
// deleted and unknown identifiers are dropped, so the result can be shorter than ids and positions
// need not match.
std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::existingObjectsWithIDs(const std::vector<ObjectID>& ids) {
    Lock l(core_->mutex);
    std::vector<ObjectPtr> objects(ids.size());
    std::vector<std::size_t> faults;  // positions whose rows are read below
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i]) continue;
        ObjectPtr o = registered(ids[i]);
        if (o && (o->deleted_ || o->gone_)) continue;
        // Not registered until its row turns up, so unknown identifiers leave nothing in the
        // registry.
        if (!o) o = makeObject(ids[i]);
        if (o->fault_) faults.push_back(i);
        objects[i] = std::move(o);
    }
    if (!faults.empty()) {
        std::vector<ObjectID> wanted;
        wanted.reserve(faults.size());
        for (std::size_t i : faults) wanted.push_back(ids[i]);
        std::vector<StoredRow> rows;
        std::vector<char> found;
        if (parent_) parent_->resolveRows(wanted, rows, found);
        else store_->loadRows(wanted, rows, found);
        for (std::size_t k = 0; k < faults.size(); ++k) {
            ObjectPtr& o = objects[faults[k]];
            if (!found[k]) {
                o.reset();
                continue;
            }
            // An identifier asked for twice is one object.
            ObjectPtr known = registered(o->id_);
            // For a new identifier passed as {A, A}, the first pass made two objects. The first is
            // filled and registered here; the second finds it as known, is replaced by it, and its
            // own row is ignored because the object is no longer a fault.
            if (known && known != o) o = known;
            if (o->fault_) applyRow(*o, std::move(rows[k]));
            if (!known) registerObject(o->id_, o);
        }
    }
    std::erase(objects, nullptr);
    return objects;
}

// Checks existence without reading rows, and returns unloaded objects as grouped faults so that
// the first access fills many at once. As in existingObjectsWithIDs, what is missing is dropped
// and the order kept.
std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::existingObjectFaultsWithIDs(
    const std::vector<ObjectID>& ids, std::optional<std::uint64_t> lookedUpAt) {
    Lock l(core_->mutex);
    // The existence check may be shortened only when the caller's mark is even and still equals
    // the store's; no mark, an odd one or a different one means asking for every row.
    const bool storeUnchanged = lookedUpAt && *lookedUpAt % 2 == 0 && store_->deletionMark() == *lookedUpAt;
    std::vector<ObjectPtr> objects(ids.size());
    std::vector<std::size_t> unsure;  // positions whose existence is asked below
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!ids[i]) continue;
        ObjectPtr o = registered(ids[i]);
        if (o && (o->deleted_ || o->gone_)) continue;
        // A loaded or inserted object counts as existing without a question. A registered plain
        // fault does not prove that there is a row, so it is asked about too.
        if (o && (!o->fault_ || o->inserted_)) objects[i] = std::move(o);
        else unsure.push_back(i);
    }
    if (!unsure.empty()) {
        std::vector<ObjectID> wanted;
        wanted.reserve(unsure.size());
        for (std::size_t i : unsure) wanted.push_back(ids[i]);
        std::vector<char> found;
        if (parent_) parent_->resolveExisting(wanted, found, storeUnchanged);
        else storedRowsExist(*store_, wanted, found, storeUnchanged);
        std::shared_ptr<FaultGroup> group;
        for (std::size_t k = 0; k < unsure.size(); ++k) {
            if (!found[k]) continue;
            const ObjectID& id = wanted[k];
            // An identifier asked for twice is one object.
            ObjectPtr o = registered(id);
            if (!o) {
                o = makeObject(id);
                registerObject(id, o);
            }
            // On a repeated identifier the object already has its group, so its identifier is not
            // added twice.
            if (o->fault_ && !o->faultGroup_) {
                if (!group || group->ids.size() >= kFaultGroupSize) {
                    group = std::make_shared<FaultGroup>();
                    group->ids.reserve(std::min(kFaultGroupSize, unsure.size() - k));
                }
                group->ids.push_back(id);
                o->faultGroup_ = group;
            }
            objects[unsure[k]] = std::move(o);
        }
    }
    std::erase(objects, nullptr);
    return objects;
}

void ManagedObjectContext::ensureToOne(ManagedObject& o, const RelationshipDescription& r) {
    // A link set in this context is marked known, so loading never overwrites an unsaved change.
    if (o.toOneKnown_[r.slot]) return;
    // A foreign key is part of the object's own row, so the whole row is loaded; otherwise the
    // link has to be found from the other side.
    if (r.storage == RelationshipDescription::Storage::ForeignKey) {
        fulfill(o);
    } else {
        o.toOne_[r.slot] = parent_ ? parent_->resolveToOne(o.id_, r) : store_->loadInverseToOne(o.id_, r);
    }
    // Set even when nothing was found, so that a missing link is not looked up again on each
    // access.
    o.toOneKnown_[r.slot] = 1;
}

void ManagedObjectContext::ensureToMany(ManagedObject& o, const RelationshipDescription& r) {
    ManagedObject::ToMany& tm = o.toMany_[r.slot];
    if (tm.loaded) return;
    std::vector<ObjectID> base;
    // An inserted object in a root context has no stored members, so its base stays empty.
    if (parent_) base = parent_->resolveToMany(o.id_, r);
    else if (!o.inserted_) base = store_->loadToMany(o.id_, r);
    tm.members.clear();
    tm.order.clear();
    tm.members.reserve(base.size() + tm.added().size());
    // Replays the unsaved edits over what lies below. Base {A, B, C} with B removed and D added
    // gives A, C, D; insert refuses duplicates, so the order list never holds a member twice.
    for (auto& id : base)
        if (!tm.removed().count(id) && tm.members.insert(id) && r.isOrdered) tm.order.push_back(id);
    for (const auto& id : tm.added())
        if (tm.members.insert(id) && r.isOrdered) tm.order.push_back(id);
    tm.loaded = true;
}

ObjectID ManagedObjectContext::currentToOne(ManagedObject& o, const RelationshipDescription& r) {
    ensureToOne(o, r);
    return o.toOne_[r.slot];
}

bool ManagedObjectContext::resolveRow(const ObjectID& id, StoredRow& row) {
    Lock l(core_->mutex);
    ObjectPtr o = registered(id);
    if (o && (o->deleted_ || o->gone_)) return false;
    // A loaded object answers with its current values, unsaved ones included, which is how a child
    // sees its parent's edits.
    if (o && !o->fault_) {
        row.attributes = o->attributes_;
        row.toOnes = o->toOne_;
        row.toOneKnown = o->toOneKnown_;
        return true;
    }
    // The parent answers on its own lock: this context's stays free meanwhile (the main
    // context's readers must not wait for a child's trip to the file).
    bool ok;
    if (parent_) {
        l.unlock();
        ok = parent_->resolveRow(id, row);
        l.lock();
        // Checked again because the object may have been deleted while the lock was free. The
        // local pointer kept it alive meanwhile.
        if (o && (o->deleted_ || o->gone_)) return false;
    } else {
        ok = store_->loadRow(id, row);
    }
    // The object here is a fault that may still have had links changed; those unsaved links
    // replace the ones from below.
    if (ok && o)
        for (size_t s = 0; s < o->toOne_.size(); ++s)
            if (o->toOneChanged_[s]) {
                row.toOnes[s] = o->toOne_[s];
                row.toOneKnown[s] = 1;
            }
    return ok;
}

// The batch form of resolveRow: rows and found match ids by position, and an identifier deleted
// here is left as not found. For {loaded, deleted, unknown} only the third is passed on, below is
// {2}, and got[0] ends up in rows[2].
void ManagedObjectContext::resolveRows(const std::vector<ObjectID>& ids, std::vector<StoredRow>& rows,
                                       std::vector<char>& found) {
    Lock l(core_->mutex);
    rows.assign(ids.size(), StoredRow());
    found.assign(ids.size(), 0);
    std::vector<std::size_t> below;  // positions this context does not hold loaded
    std::vector<ObjectPtr> held;     // the object held here for each of them, if any
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ObjectPtr o = registered(ids[i]);
        if (o && (o->deleted_ || o->gone_)) continue;
        if (o && !o->fault_) {
            rows[i].attributes = o->attributes_;
            rows[i].toOnes = o->toOne_;
            rows[i].toOneKnown = o->toOneKnown_;
            found[i] = 1;
            continue;
        }
        below.push_back(i);
        held.push_back(std::move(o));
    }
    if (below.empty()) return;
    std::vector<ObjectID> wanted;
    wanted.reserve(below.size());
    for (std::size_t i : below) wanted.push_back(ids[i]);
    std::vector<StoredRow> got;
    std::vector<char> gotFound;
    // As resolveRow: the parent answers on its own lock, this context's stays free.
    if (parent_) {
        l.unlock();
        parent_->resolveRows(wanted, got, gotFound);
        l.lock();
    } else {
        store_->loadRows(wanted, got, gotFound);
    }
    for (std::size_t k = 0; k < below.size(); ++k) {
        const ObjectPtr& o = held[k];
        // An object deleted during the unlocked trip is reported as not found, even though a row
        // came back.
        if (!gotFound[k] || (o && (o->deleted_ || o->gone_))) continue;
        StoredRow& row = rows[below[k]];
        row = std::move(got[k]);
        if (o)
            for (size_t s = 0; s < o->toOne_.size(); ++s)
                if (o->toOneChanged_[s]) {
                    row.toOnes[s] = o->toOne_[s];
                    row.toOneKnown[s] = 1;
                }
        found[below[k]] = 1;
    }
}

void ManagedObjectContext::resolveExisting(const std::vector<ObjectID>& ids, std::vector<char>& found,
                                           bool storeUnchanged) {
    Lock l(core_->mutex);
    found.assign(ids.size(), 0);
    std::vector<std::size_t> below;  // positions this context cannot answer for
    std::vector<ObjectPtr> held;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ObjectPtr o = registered(ids[i]);
        if (o && (o->deleted_ || o->gone_)) continue;
        // A fault that was not inserted here says nothing about existence, so the question is
        // passed down the chain.
        if (o && (!o->fault_ || o->inserted_)) {
            found[i] = 1;
            continue;
        }
        below.push_back(i);
        held.push_back(std::move(o));
    }
    if (below.empty()) return;
    std::vector<ObjectID> wanted;
    wanted.reserve(below.size());
    for (std::size_t i : below) wanted.push_back(ids[i]);
    std::vector<char> got;
    // As resolveRows: the parent answers on its own lock, this context's stays free.
    if (parent_) {
        l.unlock();
        parent_->resolveExisting(wanted, got, storeUnchanged);
        l.lock();
    } else {
        storedRowsExist(*store_, wanted, got, storeUnchanged);
    }
    for (std::size_t k = 0; k < below.size(); ++k) {
        const ObjectPtr& o = held[k];
        if (got[k] && !(o && (o->deleted_ || o->gone_))) found[below[k]] = 1;
    }
}

ObjectID ManagedObjectContext::resolveToOne(const ObjectID& id, const RelationshipDescription& r) {
    Lock l(core_->mutex);
    ObjectPtr o = registered(id);
    if (o && (o->deleted_ || o->gone_)) return {};
    if (o && o->toOneKnown_[r.slot]) return o->toOne_[r.slot];
    if (parent_) {
        // The parent's answer is returned as it is; the lock is not taken again because nothing
        // held here is consulted afterwards.
        l.unlock();
        return parent_->resolveToOne(id, r);
    }
    if (r.storage == RelationshipDescription::Storage::ForeignKey) {
        StoredRow row;
        // The key sits in the row itself, so the row is read for this one slot; no row gives a
        // null identifier.
        return store_->loadRow(id, row) ? row.toOnes[r.slot] : ObjectID();
    }
    return store_->loadInverseToOne(id, r);
}

std::vector<ObjectID> ManagedObjectContext::resolveToMany(const ObjectID& id, const RelationshipDescription& r) {
    Lock l(core_->mutex);
    ObjectPtr o = registered(id);
    if (o && (o->deleted_ || o->gone_)) return {};
    if (o && o->toMany_[r.slot].loaded) {
        const auto& tm = o->toMany_[r.slot];
        // The order list is used for ordered relationships because the member set alone does not
        // carry the positions.
        return r.isOrdered ? tm.order : std::vector<ObjectID>(tm.members.begin(), tm.members.end());
    }
    std::vector<ObjectID> base;
    if (parent_) {
        l.unlock();
        base = parent_->resolveToMany(id, r);
        l.lock();
        if (o && (o->deleted_ || o->gone_)) return {};
    } else if (!(o && o->inserted_)) {
        base = store_->loadToMany(id, r);
    }
    if (!o) return base;
    const auto& tm = o->toMany_[r.slot];
    // Nothing changed here: what lies below is the answer (a container's hundred thousand
    // members were otherwise copied through a set under this context's lock).
    if (tm.added().empty() && tm.removed().empty()) return base;
    std::vector<ObjectID> out;
    out.reserve(base.size() + tm.added().size());
    // Keeps the order of the base and drops repeats. Base {A, B} with A removed and B and C added
    // gives B, C.
    std::unordered_set<ObjectID> seen;
    for (auto& x : base)
        if (!tm.removed().count(x) && seen.insert(x).second) out.push_back(x);
    for (const auto& x : tm.added())
        if (seen.insert(x).second) out.push_back(x);
    return out;
}

// ---- changes ----

void ManagedObjectContext::noteChange(const ObjectID& id, int kind) {
    // Changes are reported to the observers there are when they are made; a context nobody
    // watches (an import's child context) keeps no list of them.
    if (!hasChangeObservers_.load(std::memory_order_relaxed)) return;
    // Kinds are 0 for inserted, 1 for updated and 2 for deleted. The first kind stays unless a
    // deletion follows: insert then update is reported as 0, update then delete as 2.
    auto [it, fresh] = unreported_.emplace(id, kind);
    if (!fresh && kind == 2) it->second = 2;
}

void ManagedObjectContext::markChanged(ManagedObject& o) {
    // A dropped object must not get back into the change list.
    if (o.gone_) return;
    if (!o.inserted_ && !o.deleted_) o.updated_ = true;
    // An inserted object is held among the changes from its insertion until it is saved or
    // dropped: an import's every value and link would otherwise look it up there again.
    if (!o.inserted_) noteChanged(o.entity_, o.id_, o.self());
    pendingIndex_.note(o);
    noteChange(o.id_, o.inserted_ ? 0 : (o.deleted_ ? 2 : 1));
}

// Changes one end only; the caller keeps the inverse in step. The changed mark makes applyRow and
// the resolve functions prefer this link over the stored one.
void ManagedObjectContext::setToOneRaw(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target) {
    o.toOne_[r.slot] = target;
    o.toOneKnown_[r.slot] = 1;
    o.toOneChanged_[r.slot] = 1;
    markChanged(o);
}

void ManagedObjectContext::addToManyRaw(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target,
                                        std::size_t index) {
    ManagedObject::ToMany& tm = o.toMany_[r.slot];
    // A position makes sense only within the full order, so an ordered relationship is loaded
    // first. An unordered one can stay unloaded and merely record the difference.
    if (r.isOrdered) ensureToMany(o, r);
    if (tm.loaded) {
        // Already a member: nothing changes, and the object is not marked as changed.
        if (!tm.members.insert(target)) return;
        if (r.isOrdered) {
            // The index is clamped to the end, so callers pass the largest size_t to append. With
            // {A, B}, index 1 gives {A, T, B}, and the largest value gives {A, B, T}.
            tm.order.insert(tm.order.begin() + static_cast<std::ptrdiff_t>(std::min(index, tm.order.size())), target);
            tm.reordered = true;
        }
    }
    // Adding first cancels a pending removal of the same target, so removing B and adding it back
    // leaves no difference for B. An inserted object keeps no differences, as its set is already
    // complete.
    if (!o.inserted_ && !(tm.delta && tm.delta->removed.erase(target))) tm.edit().added.insert(target);
    markChanged(o);
}

void ManagedObjectContext::removeToManyRaw(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target) {
    ManagedObject::ToMany& tm = o.toMany_[r.slot];
    if (r.isOrdered) ensureToMany(o, r);
    if (tm.loaded) {
        if (!tm.members.erase(target)) return;
        // The others keep their order: a removal alone sends no new order up, which would
        // rewrite every member's place in the file for each one taken off a long list.
        if (r.isOrdered) std::erase(tm.order, target);
    }
    // The mirror of addToManyRaw: removing a target whose addition is still pending just cancels
    // that addition.
    if (!o.inserted_ && !(tm.delta && tm.delta->added.erase(target))) tm.edit().removed.insert(target);
    markChanged(o);
}

void ManagedObjectContext::setToOne(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target) {
    // The old target is read, loading it if need be, before the slot is overwritten; without it
    // the former partner could not be unlinked below.
    ObjectID old = currentToOne(o, r);
    if (old == target) return;
    setToOneRaw(o, r, target);
    const RelationshipDescription* inv = r.inverse;
    if (!inv) return;
    if (old) {
        ObjectPtr p = objectFor(old);
        if (inv->isToMany) removeToManyRaw(*p, *inv, o.id_);
        else setToOneRaw(*p, *inv, ObjectID());
    }
    if (target) {
        ObjectPtr t = objectFor(target);
        if (inv->isToMany) {
            addToManyRaw(*t, *inv, o.id_, static_cast<std::size_t>(-1));
        } else {
            ObjectID prev = currentToOne(*t, *inv);
            // In a one-to-one link the target's former partner must let go. With a linked to x and
            // b to y, setting a to y clears x, then b, and finally points y at a.
            if (prev && prev != o.id_) setToOneRaw(*objectFor(prev), r, ObjectID());
            setToOneRaw(*t, *inv, o.id_);
        }
    }
}

void ManagedObjectContext::addToMany(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target,
                                     std::size_t index) {
    ManagedObject::ToMany& tm = o.toMany_[r.slot];
    // An unloaded set cannot answer this cheaply, so the call goes on; the check of the inverse
    // below then stops it if the target already points here.
    if (tm.loaded && tm.members.count(target)) return;
    addToManyRaw(o, r, target, index);
    const RelationshipDescription* inv = r.inverse;
    if (!inv) return;
    ObjectPtr t = objectFor(target);
    if (inv->isToMany) {
        addToManyRaw(*t, *inv, o.id_, static_cast<std::size_t>(-1));
    } else {
        ObjectID prev = currentToOne(*t, *inv);
        if (prev == o.id_) return;
        // A target with a to-one inverse can have a single owner. Adding c, owned by p, to q takes
        // c out of p's set before c is pointed at q.
        if (prev) removeToManyRaw(*objectFor(prev), r, target);
        setToOneRaw(*t, *inv, o.id_);
    }
}

void ManagedObjectContext::removeToMany(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target) {
    removeToManyRaw(o, r, target);
    const RelationshipDescription* inv = r.inverse;
    if (!inv) return;
    ObjectPtr t = objectFor(target);
    if (inv->isToMany) removeToManyRaw(*t, *inv, o.id_);
    else if (currentToOne(*t, *inv) == o.id_) setToOneRaw(*t, *inv, ObjectID());
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    if (!object) return;
    Lock l(core_->mutex);
    // An object of another context is guarded by a different mutex, so it is left alone.
    if (object->core_ != core_) return;
    deleteLocked(*object);
}

void ManagedObjectContext::deleteLocked(ManagedObject& o) {
    if (o.deleted_ || o.gone_) return;
    if (!o.inserted_) fulfill(o);
    // Keeps the object alive to the end: for an unsaved one, the change list erased from below may
    // hold the last reference.
    ObjectPtr keep = o.self();
    std::vector<ObjectID> cascade;
    for (const auto& r : o.entity_->relationships()) {
        std::vector<ObjectID> targets;
        if (r.isToMany) {
            ensureToMany(o, r);
            const auto& tm = o.toMany_[r.slot];
            // A copy, because unlinking the other ends can alter the set being walked, as when an
            // object is linked to itself.
            targets = r.isOrdered ? tm.order : std::vector<ObjectID>(tm.members.begin(), tm.members.end());
        } else if (ObjectID t = currentToOne(o, r)) {
            targets.push_back(t);
        }
        for (const auto& t : targets) {
            if (r.deleteRule == DeleteRule::Cascade) cascade.push_back(t);
            if (const RelationshipDescription* inv = r.inverse) {
                ObjectPtr other = objectFor(t);
                if (inv->isToMany) removeToManyRaw(*other, *inv, o.id_);
                else if (currentToOne(*other, *inv) == o.id_) setToOneRaw(*other, *inv, ObjectID());
            }
        }
    }
    if (o.inserted_) {
        // Never saved: it simply disappears.
        o.inserted_ = false;
        o.gone_ = true;
        changed_[o.entity_].erase(o.id_);
        registry_.erase(o.id_);
        // Inserted and dropped before any report, the object is never mentioned to observers.
        unreported_.erase(o.id_);
    } else {
        // Set after the links are cut, since unlinking may have marked this same object as
        // updated.
        o.deleted_ = true;
        o.updated_ = false;
        noteChanged(o.entity_, o.id_, keep);
        pendingIndex_.note(o);
        noteChange(o.id_, 2);
    }
    // Runs last, when this object is already flagged deleted or gone. If a cascade leads back here
    // through a cycle, the check at the top ends the recursion.
    for (const auto& t : cascade)
        if (ObjectPtr c = objectFor(t)) deleteLocked(*c);
}

}  // namespace platform
