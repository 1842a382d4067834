#pragma once
// A scratch pad of objects over the store. The root context writes the store; every other
// context has a parent and saves into it. Contexts hand objects to each other only as
// object identifiers.
//
// Threads: a context is used on its own queue (perform / performAndWait), the main context
// on the main thread. Internally each context has one lock that its children take when they
// load what they do not hold; locks are always taken child before parent and never held
// while waiting for a queue, so saves climbing child -> main -> root cannot deadlock as long
// as no queue waits for one of its own children.

#include <cstdint>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <chrono>
#include <condition_variable>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/TurnTrace.h"
#include "platform/store/ChangeRecord.h"
#include "platform/store/ContextQueue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PendingIndex.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace platform {

struct ContextCore {
    TracedMutex<std::recursive_mutex> mutex;
    ManagedObjectContext* context = nullptr;  // cleared when the context goes away
};

// The objects one change touched, by identifier.
struct ChangeSet {
    std::vector<ObjectID> inserted, updated, deleted;
    bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

struct FetchResult {
    std::vector<std::shared_ptr<ManagedObject>> objects;  // resultType Objects
    std::vector<ObjectID> objectIDs;                      // resultType ObjectIDs
    // The request's valueKeys of each identifier: valueKeys.size() values per identifier,
    // in the order of objectIDs.
    std::vector<AttributeValue> values;
    std::size_t count = 0;                                // every result type
};

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { PrivateQueue, MainQueue };

    // The root context of a store.
    static std::shared_ptr<ManagedObjectContext> makeRoot(ConcurrencyType type,
                                                          std::shared_ptr<PersistentStoreCoordinator> store);
    // A context whose parent is `parent`.
    static std::shared_ptr<ManagedObjectContext> makeChild(ConcurrencyType type,
                                                           std::shared_ptr<ManagedObjectContext> parent);
    ~ManagedObjectContext();

    ConcurrencyType concurrencyType() const { return type_; }
    const std::shared_ptr<ManagedObjectContext>& parent() const { return parent_; }
    PersistentStoreCoordinator& store() const { return *store_; }
    const ManagedObjectModel& model() const { return store_->model(); }
    const std::shared_ptr<ContextQueue>& queue() const { return queue_; }
    std::string name;  // for logs

    // Runs `work` later on the context's queue (FIFO).
    void perform(std::function<void()> work);
    // Runs `work` on the context's queue and waits; at once when already on it.
    void performAndWait(const std::function<void()>& work);

    // ---- objects ----
    std::shared_ptr<ManagedObject> insertNewObject(std::string_view entityName);
    void deleteObject(const std::shared_ptr<ManagedObject>& object);
    // The object for the identifier, as a fault when not loaded yet; not checked to exist.
    std::shared_ptr<ManagedObject> objectWithID(const ObjectID& id);
    // objectWithID for many identifiers, as a to-many relationship hands out its members: the
    // faults among them are read a group at a time on first use. For walking part of a
    // relationship's members (from ManagedObject::relatedIDs) at a time.
    std::vector<std::shared_ptr<ManagedObject>> objectsWithIDs(const std::vector<ObjectID>& ids);
    // The object when it exists for this context (saved, or unsaved here or in an
    // ancestor); nothing and kStoreErrorNotFound when it was deleted or never saved.
    std::shared_ptr<ManagedObject> existingObjectWithID(const ObjectID& id, Error* error = nullptr);
    // existingObjectWithID for many identifiers, their rows read together: the objects that
    // exist, in the order of `ids`.
    std::vector<std::shared_ptr<ManagedObject>> existingObjectsWithIDs(const std::vector<ObjectID>& ids);
    // The same objects without reading their rows now: only whether each still exists is
    // looked up, and those not loaded yet come as faults. The first use of one of them reads
    // the rows of it and of the faults handed out next to it (up to kFaultGroupSize) at once.
    // `lookedUpAt`: the store's deletionMark() taken before the identifiers were looked up
    // (in any context of the store); while it holds, the store is not asked again whether
    // their rows exist, only this context and its ancestors are.
    std::vector<std::shared_ptr<ManagedObject>> existingObjectFaultsWithIDs(
        const std::vector<ObjectID>& ids, std::optional<std::uint64_t> lookedUpAt = std::nullopt);
    static constexpr std::size_t kFaultGroupSize = 128;
    // For a list that shows objects one after another: when objects[at] is a fault in no
    // group yet, it and the faults in no group around it (kShownGroupSize at most, most of
    // them after it) become one group, so that its first use reads its neighbours' rows with
    // its own, and rows far from those used stay unread.
    void groupFaultsAround(const std::vector<std::shared_ptr<ManagedObject>>& objects, std::size_t at);
    // The rows around one shown: a screen or two of a list.
    static constexpr std::size_t kShownGroupSize = 32;
    // Marks the identifiers of the objects permanent, so they may be handed to other contexts
    // and kept in maps across saves.
    bool obtainPermanentIDs(const std::vector<std::shared_ptr<ManagedObject>>& objects, Error* error = nullptr);

    // ---- fetching ----
    // Sees this context's unsaved inserts and not its unsaved deletes.
    bool execute(const FetchRequest& request, FetchResult& result, Error* error = nullptr);
    std::vector<std::shared_ptr<ManagedObject>> fetch(const FetchRequest& request, Error* error = nullptr);
    std::vector<ObjectID> fetchObjectIDs(const FetchRequest& request, Error* error = nullptr);
    std::size_t count(const FetchRequest& request, Error* error = nullptr);
    // How SQLite would read the saved rows for the request (its query plan, one line a step);
    // for diagnostics and tests. Empty for a request that cannot be compiled.
    std::vector<std::string> queryPlan(const FetchRequest& request);

    // Holds this context's lock while the guard lives, so that many reads of its objects in a
    // row (a list placing new rows among thousands it holds) take it once, not once per value.
    // On the context's queue only, around reads that wait for no other queue.
    [[nodiscard]] std::unique_lock<TracedMutex<std::recursive_mutex>> holdLockForReads() {
        return std::unique_lock<TracedMutex<std::recursive_mutex>>(core_->mutex);
    }

    // ---- changes and saving ----
    bool hasChanges() const;
    std::size_t registeredObjectCount() const;
    ChangeSet pendingChanges() const;
    // Moves this context's changes one level up: into the parent, or into the store file
    // (one transaction) for the root. On failure nothing is rolled back.
    bool saveOneLevel(Error* error = nullptr);
    // Saves one level and then each ancestor on its own queue, waiting, up to the store. The
    // result is that of the last level reached: true only when the store was written.
    bool save(Error* error = nullptr);
    // Saves one level now (on this context's queue), then climbs asynchronously; the
    // completion runs on this context's queue with the result of the whole climb.
    void saveAsync(std::function<void(bool, const Error&)> completion = nullptr);
    // Forgets every registered object and unsaved change.
    void reset();
    // For a root context: from now on every write of this context's own saves to the store
    // is merged into `child` (a context whose parent is this one), as a child's save straight
    // to the store is: the objects the child holds are refreshed, deleted ones are marked gone
    // and never read again, and the child's observers hear of the changes on its queue. Work
    // done directly on the root (clean-ups) uses it so that the main context is told. Pass
    // nullptr to stop.
    void setMergesStoreWritesInto(const std::shared_ptr<ManagedObjectContext>& child);

    // ---- notifications, run on this context's queue ----
    using ChangeObserver = std::function<void(ManagedObjectContext&, const ChangeSet&)>;
    // After a save of this context succeeded (one level).
    std::uint64_t addDidSaveObserver(ChangeObserver fn);
    // After objects of this context changed: its own changes (reported when a perform block
    // or a save ends, or by processPendingChanges) and changes merged in from a child save.
    std::uint64_t addObjectsDidChangeObserver(ChangeObserver fn);
    void removeObserver(std::uint64_t token);
    // Reports the changes made since the last report to the objects-did-change observers.
    void processPendingChanges();

private:
    friend class ManagedObject;
    ManagedObjectContext() = default;

    using Lock = std::unique_lock<TracedMutex<std::recursive_mutex>>;
    using ObjectPtr = std::shared_ptr<ManagedObject>;

    // All below: the caller holds this context's lock.
    ObjectPtr registered(const ObjectID& id);
    ObjectPtr objectFor(const ObjectID& id);
    // The objects of a to-many relationship: those not loaded yet come as faults handed out
    // together (read a group at a time on first use), so walking a relationship of thousands
    // reads rows in groups, not one statement per member.
    std::vector<ObjectPtr> objectsFor(const std::vector<ObjectID>& ids);
    ObjectPtr makeObject(const ObjectID& id);
    void registerObject(const ObjectID& id, const ObjectPtr& o);
    // Drops the registry's entry for an object being destroyed (when no live one took it).
    void forgetDeadObject(const ObjectID& id);
    bool fulfill(ManagedObject& o);
    bool fulfillGroup(ManagedObject& o);
    void applyRow(ManagedObject& o, StoredRow&& row);
    void ensureToOne(ManagedObject& o, const RelationshipDescription& r);
    void ensureToMany(ManagedObject& o, const RelationshipDescription& r);
    ObjectID currentToOne(ManagedObject& o, const RelationshipDescription& r);
    void markChanged(ManagedObject& o);
    void setToOneRaw(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target);
    void addToManyRaw(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target, std::size_t index);
    void removeToManyRaw(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target);
    void setToOne(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target);
    void addToMany(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target, std::size_t index);
    void removeToMany(ManagedObject& o, const RelationshipDescription& r, const ObjectID& target);
    void deleteLocked(ManagedObject& o);
    std::vector<ChangeRecord> collectChanges();
    void applyChanges(std::vector<ChangeRecord>& changes, ChangeSet& merged,
                      std::vector<std::pair<ObjectPtr, std::string>>& keyChanges);
    void clearChangesAfterSave(bool madePermanent);
    void refreshRegistered(const std::vector<ChangeRecord>& changes);
    // A saved to-many over what this context holds of it (see ContextSave.cpp).
    static void keepSavedOrder(ManagedObject::ToMany& tm, const std::vector<ObjectID>& saved);
    static void mergeSavedMembers(ManagedObject::ToMany& tm, const ToManyDelta& d, bool ordered);
    bool saveThroughRoot(Error* error);
    bool saveStraightToStore(Error* error, bool& handled);
    void mergeWrittenChanges(const std::vector<ChangeRecord>& changes);
    void notifyDidSave(const ChangeSet& saved);
    bool hasDidSaveObservers();
    void noteChange(const ObjectID& id, int kind);

    // What this context sees of an object it may not hold: called by its children (the
    // caller holds the child's lock; this takes ours).
    bool resolveRow(const ObjectID& id, StoredRow& row);
    void resolveRows(const std::vector<ObjectID>& ids, std::vector<StoredRow>& rows, std::vector<char>& found);
    void resolveExisting(const std::vector<ObjectID>& ids, std::vector<char>& found, bool storeUnchanged);
    ObjectID resolveToOne(const ObjectID& id, const RelationshipDescription& r);
    std::vector<ObjectID> resolveToMany(const ObjectID& id, const RelationshipDescription& r);
    // Whether this context or an ancestor has unsaved changes to objects of the entity.
    bool anyPendingFor(const EntityDescription& e);
    bool pendingHere(const EntityDescription& e, const ObjectID& id) const;
    void overlayPending(const EntityDescription& e, const Predicate& p, std::unordered_set<ObjectID>& matched);

    ConcurrencyType type_ = ConcurrencyType::PrivateQueue;
    std::shared_ptr<ManagedObjectContext> parent_;
    std::shared_ptr<PersistentStoreCoordinator> store_;
    std::shared_ptr<ContextQueue> queue_;
    std::shared_ptr<ContextCore> core_;

    std::unordered_map<ObjectID, std::weak_ptr<ManagedObject>> registry_;
    std::size_t sweepRegistryAt_ = 1024;
    // Changed objects (inserted, updated, deleted) are held strongly until saved.
    std::unordered_map<const EntityDescription*, std::unordered_map<ObjectID, ObjectPtr>> changed_;
    // False while changed_ is surely empty: set (under the lock) by every entry into it,
    // cleared with it. Lets a child's fetch skip this context without waiting for its lock.
    std::atomic<bool> mayHaveChanges_{false};
    void noteChanged(const EntityDescription* e, const ObjectID& id, const ObjectPtr& o) {
        changed_[e][id] = o;
        mayHaveChanges_.store(true, std::memory_order_release);
    }
    // The unsaved objects by the values fetches look them up by (told of every change above).
    PendingIndex pendingIndex_;
    // Changes not reported yet: id -> 0 inserted, 1 updated, 2 deleted.
    std::unordered_map<ObjectID, int> unreported_;
    // Told when the changes were reported (processPendingChanges).
    std::condition_variable_any reported_;
    // Waits, at most `patience`, until no more than `most` changes of this context wait to be
    // reported to its observers; at once on the context's own queue.
    void waitForUnreportedAtMost(std::size_t most, std::chrono::milliseconds patience);
    std::atomic<bool> hasChangeObservers_{false};
    std::vector<std::pair<ObjectPtr, std::string>> unreportedKeys_;

    // On the root context: the turn to write the store. A save holds it from before it takes
    // any context's lock until what it wrote is merged into the contexts it must reach, so
    // merges keep the order of the writes while the file is written without the main
    // context's lock (the main thread faults and fetches meanwhile).
    std::mutex storeWriteTurn_;
    std::mutex& storeWriteTurn();

    std::mutex observersMutex_;
    std::map<std::uint64_t, std::shared_ptr<ChangeObserver>> didSave_, didChange_;
    std::weak_ptr<ManagedObjectContext> mergeWritesInto_;  // guarded by observersMutex_
};

}  // namespace platform
