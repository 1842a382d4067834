#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Text.h"
#include "platform/foundation/Utf8.h"
#include "platform/store/ManagedObjectContext.h"

namespace platform {

namespace {

// The owner of "ANY to-many == owner" when that is the request's whole predicate. Beside other
// conditions (in an AND) a member the list did not show can come in without its owner being
// touched, when a change of its own makes it meet the rest (an album starred while it was
// already in the library), so there the owner says nothing of who may join.
ObjectID membershipOwnerOf(const std::optional<Predicate>& p, const EntityDescription* e) {
    if (!p || !e) return {};
    auto membership = [e](const Predicate& c) {
        if (c.kind() != Predicate::Kind::Comparison) return false;
        const auto& n = c.node();
        const RelationshipDescription* r = e->relationshipNamed(n.key);
        return r && r->isToMany && r->inverse && n.any && !n.count && n.op == Predicate::Op::Equal && n.rhs.isObject &&
               n.rhs.object;
    };
    if (membership(*p)) return p->node().rhs.object;
    return {};
}

bool mentions(const ChangeSet& changes, const ObjectID& id) {
    for (const auto* list : {&changes.inserted, &changes.updated, &changes.deleted})
        if (std::find(list->begin(), list->end(), id) != list->end()) return true;
    return false;
}

// How many of the sorted positions lie before `p`.
std::size_t countBefore(const std::vector<std::size_t>& sorted, std::size_t p) {
    return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), p) - sorted.begin());
}

// Judged one by one beyond this many touched objects, a change costs more than a new fetch.
constexpr std::size_t kMostTouched = 4096;

}  // namespace

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                                                   std::string sectionNameKeyPath)
    : request_(std::move(request)), context_(std::move(context)), sectionKey_(std::move(sectionNameKeyPath)) {
    request_.resultType = FetchResultType::Objects;
    for (const auto& d : request_.sortDescriptors) valueKeys_.push_back(d.key);
    if (const EntityDescription* e = context_->model().entity(request_.entityName)) {
        membershipOwner_ = membershipOwnerOf(request_.predicate, e);
        const AttributeDescription* a = sectionKey_.empty() ? nullptr : e->attributeNamed(sectionKey_);
        if (a && !a->isTransient) {
            const auto at = std::find(valueKeys_.begin(), valueKeys_.end(), sectionKey_);
            sectionValueAt_ = static_cast<std::size_t>(at - valueKeys_.begin());
            if (at == valueKeys_.end()) valueKeys_.push_back(sectionKey_);
        }
    }
    observer_ = context_->addObjectsDidChangeObserver(
        [this](ManagedObjectContext&, const ChangeSet& changes) { contextChanged(changes); });
}

FetchedResultsController::~FetchedResultsController() { context_->removeObserver(observer_); }

void FetchedResultsController::keepValuesOf(const std::vector<std::string>& keys) {
    for (const auto& k : keys)
        if (std::find(valueKeys_.begin(), valueKeys_.end(), k) == valueKeys_.end()) valueKeys_.push_back(k);
}

AttributeValue FetchedResultsController::keptValue(const IndexPath& p, std::string_view key) const {
    if (p.section >= sections_.size() || p.row >= sections_[p.section].objects.size()) return {};
    // Sort keys come first: a kept key is one of the last few.
    const auto k = std::find(valueKeys_.rbegin(), valueKeys_.rend(), key);
    if (k == valueKeys_.rend()) return {};
    std::size_t at = p.row;
    for (std::size_t s = 0; s < p.section; ++s) at += sections_[s].objects.size();
    // A key asked to be kept after the fetch is read from the next one.
    const auto column = static_cast<std::size_t>(valueKeys_.rend() - k) - 1;
    return column < values_[at].size() ? values_[at][column] : AttributeValue();
}

bool FetchedResultsController::performFetch(Error* error) {
    std::vector<ObjectPtr> objects;
    std::vector<Values> values;
    if (!fetchKeyed(request_, objects, values, true, error)) return false;
    setObjects(std::move(objects), std::move(values));
    fetched_ = true;
    return true;
}

bool FetchedResultsController::fetchKeyed(FetchRequest request, std::vector<ObjectPtr>& objects,
                                          std::vector<Values>& values, bool grouped, Error* error) {
    request.resultType = FetchResultType::ObjectIDs;
    request.valueKeys = valueKeys_;
    FetchResult result;
    Error e;
    if (!context_->execute(request, result, &e)) {
        if (error) *error = e;
        return false;
    }
    const std::size_t n = result.objectIDs.size(), width = valueKeys_.size();
    if (result.values.size() != n * width) {
        if (error) *error = Error(kStoreErrorDomain, kStoreErrorBadRequest);
        return false;
    }
    if (grouped) {
        objects = context_->objectsWithIDs(result.objectIDs);
    } else {
        objects.clear();
        objects.reserve(n);
        for (const auto& id : result.objectIDs) objects.push_back(context_->objectWithID(id));
    }
    values.assign(n, Values());
    for (std::size_t i = 0; i < n; ++i)
        values[i].assign(std::make_move_iterator(result.values.begin() + static_cast<std::ptrdiff_t>(i * width)),
                         std::make_move_iterator(result.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * width)));
    return true;
}

void FetchedResultsController::setObjects(std::vector<ObjectPtr> objects, std::vector<Values> values) {
    objects_ = std::move(objects);
    values_ = std::move(values);
    members_.clear();
    members_.reserve(objects_.size());
    for (const auto& o : objects_) members_.emplace(o->objectID(), o.get());
    sections_.clear();
    if (sectionKey_.empty()) {
        if (!objects_.empty()) sections_.push_back({"", objects_});
        return;
    }
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        std::string name = sectionName(*objects_[i], values_[i]);
        if (sections_.empty() || sections_.back().name != name) sections_.push_back({std::move(name), {}});
        sections_.back().objects.push_back(objects_[i]);
    }
}

bool FetchedResultsController::before(const Values& a, const ObjectID& ida, const Values& b, const ObjectID& idb) const {
    for (std::size_t k = 0; k < request_.sortDescriptors.size(); ++k) {
        const int c = request_.sortDescriptors[k].compare(a[k], b[k]);
        if (c) return c < 0;
    }
    return ida.key() < idb.key();
}

std::string FetchedResultsController::sectionName(const ManagedObject& o, const Values& values) const {
    if (sectionKey_.empty()) return "";
    // A stored key is read with the identifier; a derived one is asked of the object.
    AttributeValue v = sectionValueAt_ ? values[*sectionValueAt_] : o.keyValue(sectionKey_);
    switch (v.kind()) {
        case AttributeValue::Kind::String: return v.string();
        case AttributeValue::Kind::Integer:
        case AttributeValue::Kind::Bool: return std::to_string(v.toInt64());
        case AttributeValue::Kind::Double:
        case AttributeValue::Kind::Date: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%g", v.toDouble());
            return buf;
        }
        default: return "";
    }
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& p) const {
    if (p.section >= sections_.size() || p.row >= sections_[p.section].objects.size()) return nullptr;
    const ObjectPtr& o = sections_[p.section].objects[p.row];
    if (o->isFault()) {
        std::size_t at = p.row;
        for (std::size_t s = 0; s < p.section; ++s) at += sections_[s].objects.size();
        context_->groupFaultsAround(objects_, at);
    }
    return o;
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const ManagedObject& o) const {
    for (size_t s = 0; s < sections_.size(); ++s)
        for (size_t r = 0; r < sections_[s].objects.size(); ++r)
            if (sections_[s].objects[r]->objectID() == o.objectID()) return IndexPath{s, r};
    return std::nullopt;
}

std::string FetchedResultsController::sectionIndexTitleForSectionName(const std::string& name) {
    std::size_t i = 0;
    char32_t c = 0;
    if (!utf8::next(name, i, c)) return "";
    return text::uppercased(std::string_view(name).substr(0, i));
}

std::vector<std::string> FetchedResultsController::sectionIndexTitles() const {
    std::vector<std::string> titles;
    for (const auto& section : sections_) {
        std::string title = sectionIndexTitleForSectionName(section.name);
        if (!title.empty() && std::find(titles.begin(), titles.end(), title) == titles.end()) titles.push_back(title);
    }
    return titles;
}

std::size_t FetchedResultsController::sectionForSectionIndexTitle(const std::string& title, std::size_t index) const {
    for (std::size_t s = 0; s < sections_.size(); ++s)
        if (sectionIndexTitleForSectionName(sections_[s].name) == title) return s;
    return index;
}

void FetchedResultsController::contextChanged(const ChangeSet& changes) {
    if (!fetched_) return;
    const std::string& entity = request_.entityName;
    std::unordered_set<ObjectID> touched;
    for (const auto* list : {&changes.inserted, &changes.updated, &changes.deleted})
        for (const auto& id : *list)
            if (id.entity() && id.entity()->name() == entity) touched.insert(id);
    // With the owner of the membership untouched no object joined or left it: only the members
    // the change touched can have changed (an import of thousands of other items passes by a
    // list of a few).
    if (membershipOwner_ && !mentions(changes, membershipOwner_))
        std::erase_if(touched, [this](const ObjectID& id) { return !members_.count(id); });
    if (touched.empty()) return;
    if (request_.fetchLimit || request_.fetchOffset || touched.size() > kMostTouched || !applyTouched(touched))
        refetchAll(touched);
}

bool FetchedResultsController::applyTouched(const std::unordered_set<ObjectID>& touched) {
    // The touched objects that belong to the list now, in the list's order, with the values
    // that place them (their rows are not read).
    FetchRequest probe = request_;
    probe.objectIDs = std::vector<ObjectID>(touched.begin(), touched.end());
    std::vector<ObjectPtr> entering;
    std::vector<Values> enteringValues;
    if (!fetchKeyed(std::move(probe), entering, enteringValues, false)) return false;

    // The sections as they were: names and extents only. The rows themselves are moved, not
    // copied, so a change costs what it touched, not a copy of the whole list.
    const std::size_t oldSectionCount = sections_.size();
    std::vector<SectionInfo> oldSections(oldSectionCount);
    std::vector<std::size_t> oldSectionStart(oldSectionCount), oldSectionSize(oldSectionCount);
    for (std::size_t s = 0, at = 0; s < oldSectionCount; ++s) {
        oldSections[s].name = sections_[s].name;
        oldSectionStart[s] = at;
        oldSectionSize[s] = sections_[s].objects.size();
        at += oldSectionSize[s];
    }
    auto pathIn = [](const std::vector<std::size_t>& starts, std::size_t i) {
        const auto s = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
        return IndexPath{s, i - starts[s]};
    };

    // The touched objects the list holds, found by address in one pass that reads no object:
    // a change that brings new members alone (an import) makes no pass at all.
    std::unordered_set<const ManagedObject*> heldObjects;
    for (const auto& id : touched)
        if (auto it = members_.find(id); it != members_.end()) heldObjects.insert(it->second);
    std::vector<std::size_t> heldAt;  // ascending old positions
    std::vector<ObjectPtr> heldPtrs;  // the objects at those positions
    std::unordered_map<ObjectID, std::size_t> oldIndex;
    std::vector<ObjectPtr> kept;
    std::vector<Values> keptValues;  // the values of the kept objects, at the same positions
    if (heldObjects.empty()) {
        kept = std::move(objects_);
        keptValues = std::move(values_);
    } else {
        kept.reserve(objects_.size());
        keptValues.reserve(objects_.size());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            if (heldObjects.count(objects_[i].get())) {
                heldAt.push_back(i);
                oldIndex.emplace(objects_[i]->objectID(), i);
                heldPtrs.push_back(std::move(objects_[i]));
                continue;
            }
            kept.push_back(std::move(objects_[i]));
            keptValues.push_back(std::move(values_[i]));
        }
    }
    objects_.clear();
    values_.clear();

    // Each touched object that belongs goes in where the order puts it among the kept ones.
    std::vector<std::size_t> newIndexOfEntering(entering.size());
    std::vector<std::string> enteringNames(entering.size());
    {
        std::vector<ObjectPtr> objects;
        std::vector<Values> values;
        objects.reserve(kept.size() + entering.size());
        values.reserve(kept.size() + entering.size());
        auto takeKeptUpTo = [&](std::size_t from, std::size_t to) {
            const auto f = static_cast<std::ptrdiff_t>(from), t = static_cast<std::ptrdiff_t>(to);
            objects.insert(objects.end(), std::make_move_iterator(kept.begin() + f), std::make_move_iterator(kept.begin() + t));
            values.insert(values.end(), std::make_move_iterator(keptValues.begin() + f),
                          std::make_move_iterator(keptValues.begin() + t));
        };
        std::size_t from = 0;
        for (std::size_t j = 0; j < entering.size(); ++j) {
            const auto& o = entering[j];
            // The first kept object after it: the values the list keeps are compared, no row is read.
            std::size_t lo = from, hi = kept.size();
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (before(enteringValues[j], o->objectID(), keptValues[mid], kept[mid]->objectID())) hi = mid;
                else lo = mid + 1;
            }
            takeKeptUpTo(from, lo);
            from = lo;
            newIndexOfEntering[j] = objects.size();
            enteringNames[j] = sectionName(*o, enteringValues[j]);
            objects.push_back(o);
            values.push_back(std::move(enteringValues[j]));
        }
        takeKeptUpTo(from, kept.size());
        objects_ = std::move(objects);
        values_ = std::move(values);
    }
    for (const auto& [id, i] : oldIndex) members_.erase(id);
    for (const auto& o : entering) members_[o->objectID()] = o.get();

    // The new sections, built in the new order from runs of kept rows, moved section by section
    // from the old ones (a section nothing entered or left is moved whole), and the entering
    // objects between them.
    {
        std::vector<SectionInfo> old = std::move(sections_);
        sections_.clear();
        auto open = [&](const std::string& name) {
            if (sections_.empty() || sections_.back().name != name) sections_.push_back({name, {}});
            return &sections_.back().objects;
        };
        std::size_t s = 0, r = 0, h = 0;  // the next old row: section s, row r; the next held row
        auto takeKept = [&](std::size_t n) {
            while (n > 0) {
                while (r == oldSectionSize[s]) ++s, r = 0;
                const std::size_t start = oldSectionStart[s];
                if (h < heldAt.size() && heldAt[h] == start + r) {
                    ++h, ++r;
                    continue;
                }
                std::size_t end = oldSectionSize[s];
                if (h < heldAt.size() && heldAt[h] < start + end) end = heldAt[h] - start;
                const std::size_t take = std::min(n, end - r);
                auto& src = old[s].objects;
                auto* dst = open(old[s].name);
                if (dst->empty() && r == 0 && take == oldSectionSize[s])
                    *dst = std::move(src);
                else
                    dst->insert(dst->end(), std::make_move_iterator(src.begin() + static_cast<std::ptrdiff_t>(r)),
                                std::make_move_iterator(src.begin() + static_cast<std::ptrdiff_t>(r + take)));
                r += take;
                n -= take;
            }
        };
        std::size_t placed = 0;
        for (std::size_t j = 0; j < entering.size(); ++j) {
            takeKept(newIndexOfEntering[j] - placed);
            open(enteringNames[j])->push_back(entering[j]);
            placed = newIndexOfEntering[j] + 1;
        }
        takeKept(objects_.size() - placed);
    }

    // Index paths, and real moves told from shifts: a kept object moved when its rank among
    // the objects present before and after changed, or its section did.
    std::vector<std::size_t> newSectionStart;
    for (std::size_t s = 0, at = 0; s < sections_.size(); at += sections_[s].objects.size(), ++s) newSectionStart.push_back(at);
    std::unordered_set<ObjectID> stays;
    for (const auto& o : entering)
        if (oldIndex.count(o->objectID())) stays.insert(o->objectID());
    std::vector<std::size_t> deletedAt, insertedAt;
    for (const auto& [id, i] : oldIndex)
        if (!stays.count(id)) deletedAt.push_back(i);
    std::sort(deletedAt.begin(), deletedAt.end());
    for (std::size_t j = 0; j < entering.size(); ++j)
        if (!oldIndex.count(entering[j]->objectID())) insertedAt.push_back(newIndexOfEntering[j]);
    std::sort(insertedAt.begin(), insertedAt.end());
    auto heldObjectAt = [&](std::size_t i) -> const ObjectPtr& {
        return heldPtrs[static_cast<std::size_t>(std::lower_bound(heldAt.begin(), heldAt.end(), i) - heldAt.begin())];
    };

    std::vector<ObjectChange> objectChanges;
    for (std::size_t i : deletedAt)
        objectChanges.push_back({heldObjectAt(i), pathIn(oldSectionStart, i), std::nullopt, ChangeType::Delete});
    for (std::size_t j = 0; j < entering.size(); ++j) {
        const auto& o = entering[j];
        const std::size_t now = newIndexOfEntering[j];
        const IndexPath to = pathIn(newSectionStart, now);
        auto was = oldIndex.find(o->objectID());
        if (was == oldIndex.end()) {
            objectChanges.push_back({o, std::nullopt, to, ChangeType::Insert});
            continue;
        }
        const IndexPath at = pathIn(oldSectionStart, was->second);
        const bool moved = was->second - countBefore(deletedAt, was->second) != now - countBefore(insertedAt, now) ||
                           oldSections[at.section].name != sections_[to.section].name;
        objectChanges.push_back({o, at, to, moved ? ChangeType::Move : ChangeType::Update});
    }
    // Deletions in the old order, then the rest in the new order, as a fetch would tell them.
    std::stable_sort(objectChanges.begin(), objectChanges.end(), [](const ObjectChange& a, const ObjectChange& b) {
        if ((a.type == ChangeType::Delete) != (b.type == ChangeType::Delete)) return a.type == ChangeType::Delete;
        if (a.type == ChangeType::Delete) return false;
        return a.to->section != b.to->section ? a.to->section < b.to->section : a.to->row < b.to->row;
    });
    // A section that went held only rows that left or moved: those are what it is told to have held.
    auto sectionChanges = sectionChangesFrom(oldSections);
    for (const auto& c : sectionChanges) {
        if (c.type != ChangeType::Delete) continue;
        const std::size_t first = oldSectionStart[c.index], last = first + oldSectionSize[c.index];
        for (auto at = std::lower_bound(heldAt.begin(), heldAt.end(), first); at != heldAt.end() && *at < last; ++at)
            oldSections[c.index].objects.push_back(heldPtrs[static_cast<std::size_t>(at - heldAt.begin())]);
    }
    report(oldSections, std::move(sectionChanges), objectChanges);
    return true;
}

void FetchedResultsController::refetchAll(const std::unordered_set<ObjectID>& touched) {
    std::vector<SectionInfo> oldSections = sections_;
    std::unordered_map<ObjectID, IndexPath> oldPaths, newPaths;
    for (size_t s = 0; s < oldSections.size(); ++s)
        for (size_t r = 0; r < oldSections[s].objects.size(); ++r) oldPaths[oldSections[s].objects[r]->objectID()] = {s, r};
    std::vector<ObjectPtr> objects;
    std::vector<Values> values;
    if (!fetchKeyed(request_, objects, values, true)) return;
    setObjects(std::move(objects), std::move(values));
    for (size_t s = 0; s < sections_.size(); ++s)
        for (size_t r = 0; r < sections_[s].objects.size(); ++r) newPaths[sections_[s].objects[r]->objectID()] = {s, r};

    // Rank of each object among those present before and after, to tell real moves from
    // shifts caused by inserts and deletes around them.
    std::unordered_map<ObjectID, size_t> oldRank, newRank;
    {
        size_t k = 0;
        for (const auto& sec : oldSections)
            for (const auto& o : sec.objects)
                if (newPaths.count(o->objectID())) oldRank[o->objectID()] = k++;
        k = 0;
        for (const auto& o : objects_)
            if (oldPaths.count(o->objectID())) newRank[o->objectID()] = k++;
    }

    std::vector<ObjectChange> objectChanges;
    for (const auto& sec : oldSections)
        for (const auto& o : sec.objects)
            if (!newPaths.count(o->objectID()))
                objectChanges.push_back({o, oldPaths[o->objectID()], std::nullopt, ChangeType::Delete});
    for (const auto& o : objects_) {
        const ObjectID& id = o->objectID();
        auto was = oldPaths.find(id);
        if (was == oldPaths.end()) {
            objectChanges.push_back({o, std::nullopt, newPaths[id], ChangeType::Insert});
            continue;
        }
        if (!touched.count(id)) continue;
        const IndexPath& from = was->second;
        const IndexPath& to = newPaths[id];
        bool moved = oldRank[id] != newRank[id] || oldSections[from.section].name != sections_[to.section].name;
        objectChanges.push_back({o, from, to, moved ? ChangeType::Move : ChangeType::Update});
    }
    report(oldSections, sectionChangesFrom(oldSections), objectChanges);
}

std::vector<FetchedResultsController::SectionChange> FetchedResultsController::sectionChangesFrom(
    const std::vector<SectionInfo>& oldSections) const {
    std::unordered_set<std::string> oldNames, newNames;
    for (const auto& s : oldSections) oldNames.insert(s.name);
    for (const auto& s : sections_) newNames.insert(s.name);
    std::vector<SectionChange> changes;
    for (size_t s = 0; s < oldSections.size(); ++s)
        if (!newNames.count(oldSections[s].name)) changes.push_back({s, ChangeType::Delete});
    for (size_t s = 0; s < sections_.size(); ++s)
        if (!oldNames.count(sections_[s].name)) changes.push_back({s, ChangeType::Insert});
    return changes;
}

void FetchedResultsController::report(const std::vector<SectionInfo>& oldSections, std::vector<SectionChange> sectionChanges,
                                      const std::vector<ObjectChange>& objectChanges) {
    if (objectChanges.empty() && sectionChanges.empty()) return;
    auto d = delegate_.lock();
    if (!d) return;
    d->controllerWillChangeContent(*this);
    for (const auto& [index, type] : sectionChanges)
        d->didChangeSection(*this, type == ChangeType::Delete ? oldSections[index] : sections_[index], index, type);
    for (const auto& c : objectChanges) d->didChangeObject(*this, c.object, c.from, c.type, c.to);
    d->controllerDidChangeContent(*this);
}

}  // namespace platform
