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
// Threads: created, used and destroyed on the context's queue; the delegate is called there.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/Error.h"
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
    bool performFetch(Error* error = nullptr);

    const FetchRequest& fetchRequest() const { return request_; }
    const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return context_; }
    const std::string& sectionNameKeyPath() const { return sectionKey_; }
    const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return objects_; }
    const std::vector<SectionInfo>& sections() const { return sections_; }
    // Nothing when the path is out of range.
    std::shared_ptr<ManagedObject> objectAtIndexPath(const IndexPath& p) const;
    std::optional<IndexPath> indexPathForObject(const ManagedObject& o) const;
    // The letters of a section index: the upper-cased first character of each section's
    // name, once each, in section order; empty names give none.
    std::vector<std::string> sectionIndexTitles() const;
    // The first section whose index letter is `title`; `index` when there is none.
    std::size_t sectionForSectionIndexTitle(const std::string& title, std::size_t index) const;
    static std::string sectionIndexTitleForSectionName(const std::string& name);

private:
    using ObjectPtr = std::shared_ptr<ManagedObject>;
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
    // Takes a whole new list: the objects in order and the section name of each.
    void setObjects(std::vector<ObjectPtr> objects, const std::vector<std::string>& names);
    void report(const std::vector<SectionInfo>& oldSections, std::vector<SectionChange> sectionChanges,
                const std::vector<ObjectChange>& objectChanges);
    std::vector<SectionChange> sectionChangesFrom(const std::vector<SectionInfo>& oldSections) const;
    std::string sectionName(const ManagedObject& o) const;
    // The fetch order: the sort descriptors, then the store's key.
    bool before(const ManagedObject& a, const ManagedObject& b) const;

    FetchRequest request_;
    std::shared_ptr<ManagedObjectContext> context_;
    std::string sectionKey_;
    std::weak_ptr<Delegate> delegate_;
    std::vector<ObjectPtr> objects_;
    // The objects the list holds, by identifier (the same objects as objects_ holds).
    std::unordered_map<ObjectID, const ManagedObject*> members_;
    std::vector<SectionInfo> sections_;
    // The owner of the membership the request asks for ("ANY parents == owner"), when it
    // asks for one: a change that does not touch the owner brings no new member.
    ObjectID membershipOwner_;
    std::vector<const AttributeDescription*> sortKeys_;
    std::uint64_t observer_ = 0;
    bool fetched_ = false;
};

}  // namespace platform
