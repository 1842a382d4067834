// Saving: changes travel from a context into its parent, or from the root into the file.
#include <algorithm>
#include <chrono>

#include "platform/foundation/Value.h"
#include "platform/store/ManagedObjectContext.h"

namespace platform {
namespace {

// A save straight to the store waits until the main context has no more than this many
// changes left to report (its own edits of a turn stay below it), and no longer than this.
constexpr std::size_t kUnreportedBeforeAStraightSave = 512;
constexpr std::chrono::milliseconds kMainContextCatchUpPatience{1000};

Error sqlError(const std::string& message) {
    return Error(kStoreErrorDomain, kStoreErrorSql,
                 std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(message)}})));
}

}  // namespace

std::vector<ChangeRecord> ManagedObjectContext::collectChanges() {
    std::vector<ChangeRecord> out;
    std::size_t total = 0;
    for (const auto& [e, objects] : changed_) total += objects.size();
    out.reserve(total);
    for (const auto& [e, objects] : changed_) {
        for (const auto& [id, o] : objects) {
            ChangeRecord c;
            c.id = id;
            if (o->deleted_) {
                c.kind = ChangeRecord::Kind::Delete;
                out.push_back(std::move(c));
                continue;
            }
            if (o->inserted_) {
                // Read in place: a record lives only while the saving context holds its lock,
                // so the new object cannot change under it.
                c.kind = ChangeRecord::Kind::Insert;
                c.insertedValues = &o->attributes_;
                c.insertedObject = o.get();
                out.push_back(std::move(c));
                continue;
            }
            c.kind = ChangeRecord::Kind::Update;
            for (const auto& a : e->attributes())
                if (!a.isTransient && o->attributeChanged_[a.index])
                    c.attributes.emplace_back(a.index, o->attributes_[a.index]);
            for (const auto& r : e->relationships()) {
                if (!r.isToMany) {
                    if (o->toOneChanged_[r.slot]) c.toOnes.emplace_back(r.index, o->toOne_[r.slot]);
                    continue;
                }
                const auto& tm = o->toMany_[r.slot];
                ToManyDelta d;
                d.relationship = r.index;
                d.added.assign(tm.added().begin(), tm.added().end());
                d.removed.assign(tm.removed().begin(), tm.removed().end());
                if (r.isOrdered && tm.reordered) {
                    d.hasOrder = true;
                    d.order = tm.order;
                }
                if (d.hasAdded() || !d.removed.empty() || d.hasOrder) c.toManys.push_back(std::move(d));
            }
            out.push_back(std::move(c));
        }
    }
    return out;
}

void ManagedObjectContext::applyChanges(std::vector<ChangeRecord>& changes, ChangeSet& merged,
                                        std::vector<std::pair<ObjectPtr, std::string>>& keyChanges) {
    for (auto& c : changes) {
        const EntityDescription& e = *c.id.entity();
        switch (c.kind) {
            case ChangeRecord::Kind::Insert: {
                ObjectPtr o = registered(c.id);
                if (!o) o = makeObject(c.id);
                o->fault_ = false;
                o->inserted_ = true;
                o->deleted_ = o->gone_ = false;
                o->attributes_.clear();
                o->attributes_.reserve(e.attributes().size());
                for (const auto& a : e.attributes()) o->attributes_.push_back(a.defaultValue);
                c.forEachAttribute([&](int i, const AttributeValue& v) { o->attributes_[i] = v; });
                std::fill(o->toOneKnown_.begin(), o->toOneKnown_.end(), 1);
                c.forEachToOne([&](int i, const ObjectID& t) { o->toOne_[e.relationships()[i].slot] = t; });
                for (auto& tm : o->toMany_) tm.loaded = true;
                c.forEachToMany([&](const ToManyDelta& d) {
                    const RelationshipDescription& r = e.relationships()[d.relationship];
                    auto& tm = o->toMany_[r.slot];
                    tm.members.reserve(d.addedCount());
                    d.forEachAdded([&](const ObjectID& x) { tm.members.insert(x); });
                    if (r.isOrdered) tm.order = d.orderList();
                });
                registerObject(c.id, o);
                noteChanged(&e, c.id, o);
                pendingIndex_.note(*o);
                noteChange(c.id, 0);
                merged.inserted.push_back(c.id);
                break;
            }
            case ChangeRecord::Kind::Update: {
                ObjectPtr o = objectFor(c.id);
                if (o->deleted_ || o->gone_) break;
                if (!c.attributes.empty() && !fulfill(*o)) break;
                for (const auto& [i, v] : c.attributes) {
                    o->attributes_[i] = v;
                    o->attributeChanged_[i] = 1;
                    keyChanges.emplace_back(o, e.attributes()[i].name);
                }
                c.forEachToOne([&](int i, const ObjectID& t) {
                    setToOneRaw(*o, e.relationships()[i], t);
                    keyChanges.emplace_back(o, e.relationships()[i].name);
                });
                for (const auto& d : c.toManys) {
                    const RelationshipDescription& r = e.relationships()[d.relationship];
                    for (const auto& x : d.removed) removeToManyRaw(*o, r, x);
                    d.forEachAdded([&](const ObjectID& x) { addToManyRaw(*o, r, x, static_cast<std::size_t>(-1)); });
                    if (d.hasOrder) {
                        ensureToMany(*o, r);
                        auto& tm = o->toMany_[r.slot];
                        keepSavedOrder(tm, d.orderList());
                        tm.reordered = true;
                    }
                    keyChanges.emplace_back(o, r.name);
                }
                markChanged(*o);
                merged.updated.push_back(c.id);
                break;
            }
            case ChangeRecord::Kind::Delete: {
                ObjectPtr o = registered(c.id);
                if (o && o->inserted_) {
                    o->inserted_ = false;
                    o->gone_ = true;
                    changed_[&e].erase(c.id);
                    registry_.erase(c.id);
                } else {
                    if (!o) o = objectFor(c.id);
                    o->deleted_ = true;
                    o->updated_ = false;
                    noteChanged(&e, c.id, o);
                    pendingIndex_.note(*o);
                }
                noteChange(c.id, 2);
                merged.deleted.push_back(c.id);
                break;
            }
        }
    }
}

void ManagedObjectContext::clearChangesAfterSave(bool madePermanent) {
    for (auto& [e, objects] : changed_)
        for (auto& [id, o] : objects) {
            if (o->deleted_) {
                o->gone_ = true;
                registry_.erase(id);
                continue;
            }
            o->inserted_ = o->updated_ = false;
            std::fill(o->attributeChanged_.begin(), o->attributeChanged_.end(), 0);
            std::fill(o->toOneChanged_.begin(), o->toOneChanged_.end(), 0);
            for (auto& tm : o->toMany_) {
                tm.delta.reset();
                tm.reordered = false;
            }
            if (madePermanent) o->id_.makePermanent();
        }
    changed_.clear();
    mayHaveChanges_.store(false, std::memory_order_release);
    pendingIndex_.clear();
}

std::mutex& ManagedObjectContext::storeWriteTurn() {
    ManagedObjectContext* root = this;
    while (root->parent_) root = root->parent_.get();
    return root->storeWriteTurn_;
}

bool ManagedObjectContext::saveOneLevel(Error* error) {
    // Observers hear about the changes being saved before the save itself.
    processPendingChanges();
    ChangeSet saved;
    std::shared_ptr<ManagedObjectContext> mergeInto;
    if (!parent_) {
        std::lock_guard<std::mutex> ol(observersMutex_);
        mergeInto = mergeWritesInto_.lock();
    }
    {
        // A level between a write straight to the store and its merge would be refreshed
        // out of order: saves take their turn before any context's lock.
        std::lock_guard<std::mutex> turn(storeWriteTurn());
        // Locks go child before parent: the context told of the write first.
        Lock childLock;
        if (mergeInto) childLock = Lock(mergeInto->core_->mutex);
        Lock l(core_->mutex);
        std::vector<ChangeRecord> changes = collectChanges();
        if (changes.empty()) return true;
        for (const auto& c : changes) {
            auto& list = c.kind == ChangeRecord::Kind::Insert   ? saved.inserted
                         : c.kind == ChangeRecord::Kind::Update ? saved.updated
                                                                : saved.deleted;
            list.push_back(c.id);
        }
        if (parent_) {
            ChangeSet merged;
            std::vector<std::pair<ObjectPtr, std::string>> keys;
            {
                Lock pl(parent_->core_->mutex);
                parent_->applyChanges(changes, merged, keys);
                parent_->unreportedKeys_.insert(parent_->unreportedKeys_.end(), keys.begin(), keys.end());
            }
            clearChangesAfterSave(false);
            // The parent tells its observers (lists on the main thread) on its own queue.
            parent_->queue_->async([p = parent_] { p->processPendingChanges(); });
        } else {
            std::string message;
            if (!store_->write(changes, message)) {
                if (error) *error = sqlError(message);
                return false;
            }
            if (mergeInto) mergeInto->mergeWrittenChanges(changes);
            clearChangesAfterSave(true);
        }
    }
    if (mergeInto) mergeInto->queue_->async([mergeInto] { mergeInto->processPendingChanges(); });
    notifyDidSave(saved);
    return true;
}

void ManagedObjectContext::setMergesStoreWritesInto(const std::shared_ptr<ManagedObjectContext>& child) {
    std::lock_guard<std::mutex> l(observersMutex_);
    mergeWritesInto_ = child;
}

bool ManagedObjectContext::hasDidSaveObservers() {
    std::lock_guard<std::mutex> l(observersMutex_);
    return !didSave_.empty();
}

void ManagedObjectContext::notifyDidSave(const ChangeSet& saved) {
    std::vector<std::shared_ptr<ChangeObserver>> fns;
    {
        std::lock_guard<std::mutex> l(observersMutex_);
        for (auto& [t, fn] : didSave_) fns.push_back(fn);
    }
    for (auto& fn : fns) (*fn)(*this, saved);
}

void ManagedObjectContext::keepSavedOrder(ManagedObject::ToMany& tm, const std::vector<ObjectID>& saved) {
    // The saving context read the list before this one changed it: what it no longer holds
    // stays out whatever the saved order says, and members it never saw follow the ones it
    // placed, in the order they had here.
    std::vector<ObjectID> order;
    order.reserve(tm.members.size());
    std::unordered_set<ObjectID> placed;
    placed.reserve(tm.members.size());
    for (const auto& id : saved)
        if (tm.members.count(id) && placed.insert(id).second) order.push_back(id);
    if (order.size() < tm.members.size())
        for (const auto& id : tm.order)
            if (tm.members.count(id) && placed.insert(id).second) order.push_back(id);
    tm.order = std::move(order);
}

void ManagedObjectContext::mergeSavedMembers(ManagedObject::ToMany& tm, const ToManyDelta& d, bool ordered) {
    if (!tm.loaded) return;
    bool removedAny = false;
    for (const auto& x : d.removed) removedAny = tm.members.erase(x) > 0 || removedAny;
    if (ordered && removedAny) std::erase_if(tm.order, [&](const ObjectID& id) { return !tm.members.count(id); });
    d.forEachAdded([&](const ObjectID& x) {
        if (tm.members.insert(x) && ordered) tm.order.push_back(x);
    });
    if (ordered && d.hasOrder) keepSavedOrder(tm, d.orderList());
}

void ManagedObjectContext::refreshRegistered(const std::vector<ChangeRecord>& changes) {
    for (const auto& c : changes) {
        ObjectPtr o = registered(c.id);
        if (!o) continue;
        const EntityDescription& e = *c.id.entity();
        if (c.kind == ChangeRecord::Kind::Delete) {
            o->gone_ = true;
            registry_.erase(c.id);
            continue;
        }
        if (!o->fault_) c.forEachAttribute([&](int i, const AttributeValue& v) { o->attributes_[i] = v; });
        if (pendingHere(e, c.id)) pendingIndex_.note(*o);
        c.forEachToOne([&](int i, const ObjectID& t) {
            const auto& r = e.relationships()[i];
            o->toOne_[r.slot] = t;
            o->toOneKnown_[r.slot] = 1;
        });
        c.forEachToMany([&](const ToManyDelta& d) {
            const auto& r = e.relationships()[d.relationship];
            mergeSavedMembers(o->toMany_[r.slot], d, r.isOrdered);
        });
    }
}

bool ManagedObjectContext::saveThroughRoot(Error* error) {
    processPendingChanges();
    auto root = parent_;
    ChangeSet saved;
    bool wrote = false;
    {
        std::lock_guard<std::mutex> turn(root->storeWriteTurn_);
        Lock l(core_->mutex);
        std::vector<ChangeRecord> changes = collectChanges();
        if (!changes.empty()) {
            Lock rl(root->core_->mutex);
            bool rootClean = true;
            for (const auto& [e, m] : root->changed_) rootClean = rootClean && m.empty();
            if (rootClean) {
                // The root holds nothing of its own: its save would write exactly these
                // changes, so they go to the file straight away, without a copy of every
                // object in the root. On failure they stay here.
                std::string message;
                if (!store_->write(changes, message)) {
                    if (error) *error = sqlError(message);
                    return false;
                }
                root->refreshRegistered(changes);
                clearChangesAfterSave(true);
                for (const auto& c : changes) {
                    auto& list = c.kind == ChangeRecord::Kind::Insert   ? saved.inserted
                                 : c.kind == ChangeRecord::Kind::Update ? saved.updated
                                                                        : saved.deleted;
                    list.push_back(c.id);
                }
                wrote = true;
            }
        }
    }
    if (!wrote) {
        if (!saveOneLevel(error)) return false;
        bool ok = false;
        Error e;
        root->performAndWait([&] { ok = root->save(&e); });
        if (!ok && error) *error = e;
        return ok;
    }
    notifyDidSave(saved);
    if (root->hasDidSaveObservers()) root->performAndWait([&] { root->notifyDidSave(saved); });
    return true;
}

void ManagedObjectContext::mergeWrittenChanges(const std::vector<ChangeRecord>& changes) {
    for (const auto& c : changes) {
        const int kind = c.kind == ChangeRecord::Kind::Insert ? 0 : c.kind == ChangeRecord::Kind::Update ? 1 : 2;
        noteChange(c.id, kind);
        ObjectPtr o = registered(c.id);
        if (!o) continue;
        const EntityDescription& e = *c.id.entity();
        if (kind == 2) {
            o->gone_ = true;
            registry_.erase(c.id);
            continue;
        }
        if (!o->fault_)
            c.forEachAttribute([&](int i, const AttributeValue& v) {
                o->attributes_[i] = v;
                unreportedKeys_.emplace_back(o, e.attributes()[i].name);
            });
        if (pendingHere(e, c.id)) pendingIndex_.note(*o);
        c.forEachToOne([&](int i, const ObjectID& t) {
            const auto& r = e.relationships()[i];
            o->toOne_[r.slot] = t;
            o->toOneKnown_[r.slot] = 1;
            unreportedKeys_.emplace_back(o, r.name);
        });
        c.forEachToMany([&](const ToManyDelta& d) {
            const auto& r = e.relationships()[d.relationship];
            mergeSavedMembers(o->toMany_[r.slot], d, r.isOrdered);
            unreportedKeys_.emplace_back(o, r.name);
        });
    }
}

bool ManagedObjectContext::saveStraightToStore(Error* error, bool& handled) {
    // A child of the main context saving while neither the main context nor the root holds
    // changes of its own: climbing would copy every changed object into the main context,
    // then write exactly these changes. Write them at once instead; the main context
    // refreshes the objects it holds and reports the changes to its observers as a merge
    // would. Imports of a whole library take this road.
    handled = false;
    processPendingChanges();
    auto main = parent_;
    auto root = main->parent_;
    // Saves that come faster than the main thread reports them would pile up, and the main
    // thread would report them as one change of tens of thousands of rows, which each list it
    // shows took seconds over. The saving thread waits (a bounded while) until the main context
    // has reported what the saves before this one wrote: each save reaches the lists as a
    // change of its own, and the main thread answers in between.
    main->waitForUnreportedAtMost(kUnreportedBeforeAStraightSave, kMainContextCatchUpPatience);
    ChangeSet saved;
    {
        // Held until the write is merged: no other save writes or moves changes into the main
        // context or the root in between.
        std::lock_guard<std::mutex> turn(root->storeWriteTurn_);
        Lock l(core_->mutex);
        std::vector<ChangeRecord> changes = collectChanges();
        if (changes.empty()) {
            handled = true;
            return true;
        }
        // Each level is asked under its own lock alone: holding the main context's while
        // waiting for the root's would keep the main thread waiting behind the root's reads.
        for (const auto* ctx : {main.get(), root.get()}) {
            Lock cl(ctx->core_->mutex);
            for (const auto& [e, m] : ctx->changed_)
                if (!m.empty()) return true;  // not handled: climb the usual way
        }
        // The file is written without the main context's lock or the root's: the main thread
        // needs them for every fault and fetch, and a write waits for the disk. Until the
        // merge below, the objects the main context holds keep their old values (rows it
        // reads meanwhile are the new ones), and changes of its own made meanwhile are merged
        // over as a climbing save would merge over them.
        std::string message;
        if (!store_->write(changes, message)) {
            if (error) *error = sqlError(message);
            handled = true;
            return false;
        }
        // The root first: a fault of the main context between the two reads the new values
        // from the root, as it would from the file; the main context's own objects keep the
        // old ones until their merge. Each under its own lock alone, as above.
        {
            Lock rl(root->core_->mutex);
            root->refreshRegistered(changes);
        }
        {
            Lock ml(main->core_->mutex);
            main->mergeWrittenChanges(changes);
        }
        clearChangesAfterSave(true);
        // The lists are sized first: grown by doubling, a whole library's would hold twice
        // what they need while the changes are still held.
        std::size_t counts[3] = {0, 0, 0};
        for (const auto& c : changes) ++counts[static_cast<int>(c.kind)];
        saved.inserted.reserve(counts[static_cast<int>(ChangeRecord::Kind::Insert)]);
        saved.updated.reserve(counts[static_cast<int>(ChangeRecord::Kind::Update)]);
        saved.deleted.reserve(counts[static_cast<int>(ChangeRecord::Kind::Delete)]);
        for (auto& c : changes) {
            auto& list = c.kind == ChangeRecord::Kind::Insert   ? saved.inserted
                         : c.kind == ChangeRecord::Kind::Update ? saved.updated
                                                                : saved.deleted;
            list.push_back(std::move(c.id));
        }
    }
    handled = true;
    main->queue_->async([main] { main->processPendingChanges(); });
    notifyDidSave(saved);
    // Each level tells its own observers on its own queue; a level nobody observes is not
    // asked, so an import does not wait for the main thread after every save.
    if (main->hasDidSaveObservers()) main->performAndWait([&] { main->notifyDidSave(saved); });
    if (root->hasDidSaveObservers()) root->performAndWait([&] { root->notifyDidSave(saved); });
    return true;
}

bool ManagedObjectContext::save(Error* error) {
    if (parent_ && !parent_->parent_) return saveThroughRoot(error);
    if (parent_ && parent_->parent_ && !parent_->parent_->parent_) {
        bool handled = false;
        bool ok = saveStraightToStore(error, handled);
        if (handled) return ok;
    }
    if (!saveOneLevel(error)) return false;
    if (!parent_) return true;
    bool ok = false;
    Error e;
    auto parent = parent_;
    parent->performAndWait([&] { ok = parent->save(&e); });
    if (!ok && error) *error = e;
    return ok;
}

void ManagedObjectContext::saveAsync(std::function<void(bool, const Error&)> completion) {
    if (!completion) completion = [](bool, const Error&) {};
    auto self = shared_from_this();
    auto run = [self, completion] {
        Error err;
        if (!self->saveOneLevel(&err)) {
            completion(false, err);
            return;
        }
        auto parent = self->parent_;
        if (!parent) {
            completion(true, Error());
            return;
        }
        parent->perform([parent, self, completion] {
            parent->saveAsync([self, completion](bool ok, const Error& e) {
                self->perform([completion, ok, e] { completion(ok, e); });
            });
        });
    };
    if (queue_->isCurrent()) run();
    else perform(run);
}

void ManagedObjectContext::reset() {
    Lock l(core_->mutex);
    // Objects let go of in this loop leave the registry as they die: it is emptied first.
    auto registered = std::move(registry_);
    registry_.clear();
    for (auto& [id, weak] : registered)
        if (ObjectPtr o = weak.lock()) o->gone_ = true;
    changed_.clear();
    mayHaveChanges_.store(false, std::memory_order_release);
    pendingIndex_.clear();
    unreported_.clear();
    unreportedKeys_.clear();
}

std::uint64_t ManagedObjectContext::addDidSaveObserver(ChangeObserver fn) {
    static std::atomic<std::uint64_t> next{1};
    std::lock_guard<std::mutex> l(observersMutex_);
    std::uint64_t t = next++;
    didSave_[t] = std::make_shared<ChangeObserver>(std::move(fn));
    return t;
}

std::uint64_t ManagedObjectContext::addObjectsDidChangeObserver(ChangeObserver fn) {
    static std::atomic<std::uint64_t> next{1ull << 32};
    std::lock_guard<std::mutex> l(observersMutex_);
    std::uint64_t t = next++;
    didChange_[t] = std::make_shared<ChangeObserver>(std::move(fn));
    hasChangeObservers_ = true;
    return t;
}

void ManagedObjectContext::removeObserver(std::uint64_t token) {
    std::lock_guard<std::mutex> l(observersMutex_);
    didSave_.erase(token);
    didChange_.erase(token);
    hasChangeObservers_ = !didChange_.empty();
}

void ManagedObjectContext::waitForUnreportedAtMost(std::size_t most, std::chrono::milliseconds patience) {
    if (queue_ && queue_->isCurrent()) return;  // only this queue reports them
    Lock l(core_->mutex);
    reported_.wait_for(l, patience, [&] { return unreported_.size() <= most; });
}

void ManagedObjectContext::processPendingChanges() {
    ChangeSet cs;
    std::vector<std::pair<ObjectPtr, std::string>> keys;
    {
        Lock l(core_->mutex);
        for (const auto& [id, kind] : unreported_)
            (kind == 0 ? cs.inserted : kind == 1 ? cs.updated : cs.deleted).push_back(id);
        unreported_.clear();
        keys.swap(unreportedKeys_);
    }
    // The observers are told below, on this queue: a save waiting to write may go on meanwhile.
    reported_.notify_all();
    for (auto& [o, key] : keys) o->notify(key);
    if (cs.empty()) return;
    std::vector<std::shared_ptr<ChangeObserver>> fns;
    {
        std::lock_guard<std::mutex> l(observersMutex_);
        for (auto& [t, fn] : didChange_) fns.push_back(fn);
    }
    for (auto& fn : fns) (*fn)(*this, cs);
}

}  // namespace platform
