#pragma once
// A live, sectioned list over a fetch request in one context: it fetches once, then follows
// the context's changes (its own and those merged in from child saves) and tells its
// delegate which objects and sections were inserted, deleted, moved or updated, so that a
// table can apply them as one batch.
//
// Sections group consecutive objects by the value of `sectionNameKeyPath` (a stored
// attribute or a key a subclass derives in ManagedObject::keyValue); the request's sort
// descriptors must order by that key first.
//
// The list holds its objects as faults: it reads their identifiers with the values it orders
// them by (and the section key when that is a stored attribute) and keeps those values
// itself, so that ordering and following changes never load a row. A row is read when an
// object is used, together with the rows of its neighbours in the list (objectAtIndexPath
// groups them), so a list of a whole library holds loaded rows only around what was shown.
//
// Threads: created, used and destroyed on the context's queue; the delegate is called there.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/store/AttributeValue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"

namespace platform {

struct AttributeDescription;
class ManagedObjectContext;
struct ChangeSet;

struct IndexPath {
    std::size_t section = 0, row = 0;
    friend bool operator==(const IndexPath&, const IndexPath&) = default;
};

class FetchedResultsController {
public:
    enum class ChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

    struct SectionInfo {
        std::string name;
        std::vector<std::shared_ptr<ManagedObject>> objects;
        std::size_t numberOfObjects() const { return objects.size(); }
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void controllerWillChangeContent(FetchedResultsController&) {}
        // Insert: newIndexPath only; Delete: indexPath only; Move and Update: both.
        virtual void didChangeObject(FetchedResultsController&, const std::shared_ptr<ManagedObject>&,
                                     std::optional<IndexPath> indexPath, ChangeType,
                                     std::optional<IndexPath> newIndexPath) {}
        virtual void didChangeSection(FetchedResultsController&, const SectionInfo&, std::size_t index, ChangeType) {}
        virtual void controllerDidChangeContent(FetchedResultsController&) {}
    };

    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                             std::string sectionNameKeyPath = {});
    ~FetchedResultsController();
    FetchedResultsController(const FetchedResultsController&) = delete;
    FetchedResultsController& operator=(const FetchedResultsController&) = delete;

    void setDelegate(std::weak_ptr<Delegate> d) { delegate_ = std::move(d); }
    // Stored attributes whose values the list reads with each identifier and keeps beside its
    // sort values (keptValue), for a caller that needs one value of every row (a table sizing
    // its rows) without loading them. Before performFetch.
    void keepValuesOf(const std::vector<std::string>& keys);
    bool performFetch(Error* error = nullptr);

    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionKey_; }
    const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
    const std::vector<SectionInfo>& sections() const { return sections_; }
    // Nothing when the path is out of range. A fault's first use reads its neighbours' rows
    // with its own.
    std::shared_ptr<ManagedObject> objectAtIndexPath(const IndexPath& p) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObject& o) const;
    // The value of a kept key (keepValuesOf) of the object at the path, as the list last read
    // it (a change of the object reaches it with the change's report); nothing for a key not
    // kept or a path out of range.
    AttributeValue keptValue(const IndexPath& p, std::string_view key) const;
    // The letters of a section index: the upper-cased first character of each section's
    // name, once each, in section order; empty names give none.
    std::vector<std::string> sectionIndexTitles() const;
    // The first section whose index letter is `title`; `index` when there is none.
    std::size_t sectionForSectionIndexTitle(const std::string& title, std::size_t index) const;
    static std::string sectionIndexTitleForSectionName(const std::string& name);

private:
    using ObjectPtr = std::shared_ptr<ManagedObject>;
    // The values of valueKeys_ of one object.
    using Values = std::vector<AttributeValue>;
    struct ObjectChange {
        ObjectPtr object;
        std::optional<IndexPath> from, to;
        ChangeType type;
    };
    struct SectionChange {
        std::size_t index;
        ChangeType type;
    };

    void contextChanged(const ChangeSet& changes);
    // A change judged by fetching everything again (a request with a limit or an offset, or a
    // change too large to judge object by object).
    void refetchAll(const std::unordered_set<ObjectID>& touched);
    // A change judged by looking at the objects it touched alone: the list of many thousand
    // objects is merged with them, never fetched again.
    bool applyTouched(const std::unordered_set<ObjectID>& touched);
    // The objects of `request` in order, as faults when not loaded yet, with their values of
    // valueKeys_. `grouped`: neighbours are handed out as fault groups at once (a whole list);
    // otherwise they are grouped when shown (objects entering here and there).
    bool fetchKeyed(FetchRequest request, std::vector<ObjectPtr>& objects, std::vector<Values>& values, bool grouped,
                    Error* error = nullptr);
    // Takes a whole new list: the objects in order and their values.
    void setObjects(std::vector<ObjectPtr> objects, std::vector<Values> values);
    void report(const std::vector<SectionInfo>& oldSections, std::vector<SectionChange> sectionChanges,
                const std::vector<ObjectChange>& objectChanges);
    std::vector<SectionChange> sectionChangesFrom(const std::vector<SectionInfo>& oldSections) const;
    std::string sectionName(const ManagedObject& o, const Values& values) const;
    // The fetch order: the sort descriptors, then the store's key.
    bool before(const Values& a, const ObjectID& ida, const Values& b, const ObjectID& idb) const;

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::string sectionKey_;
    std::weak_ptr<Delegate> delegate_;
    std::vector<ObjectPtr> objects_;
    // The values of valueKeys_ of each object of objects_, at the same position.
    std::vector<Values> values_;
    // The objects the list holds, by identifier (the same objects as objects_ holds).
    std::unordered_map<ObjectID, const ManagedObject*> members_;
    std::vector<SectionInfo> sections_;
    // The owner of the membership the request asks for ("ANY parents == owner"), when it
    // asks for one: a change that does not touch the owner brings no new member.
    ObjectID membershipOwner_;
    // The stored attributes read with each identifier: the sort descriptors' keys in order,
    // then the section key when it is a stored attribute they do not name.
    std::vector<std::string> valueKeys_;
    // The section key's place in valueKeys_; none for a derived key, read from the object.
    std::optional<std::size_t> sectionValueAt_;
    std::uint64_t observer_ = 0;
    bool fetched_ = false;
};

}  // namespace platform
