#include "platform/store/FetchedResultsController.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Text.h"
#include "platform/foundation/Utf8.h"
#include "platform/store/ManagedObjectContext.h"

namespace platform {

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context,
                                                   std::string sectionNameKeyPath)
    : request_(std::move(request)), context_(std::move(context)), sectionKey_(std::move(sectionNameKeyPath)) {
    request_.resultType = FetchResultType::Objects;
    observer_ = context_->addObjectsDidChangeObserver(
        [this](ManagedObjectContext&, const ChangeSet& changes) { contextChanged(changes); });
}

FetchedResultsController::~FetchedResultsController() { context_->removeObserver(observer_); }

bool FetchedResultsController::performFetch(Error* error) {
    Error e;
    FetchResult result;
    bool ok = context_->execute(request_, result, &e);
    if (!ok) {
        if (error) *error = e;
        return false;
    }
    objects_ = std::move(result.objects);
    rebuildSections();
    fetched_ = true;
    return true;
}

std::string FetchedResultsController::sectionName(const ManagedObject& o) const {
    AttributeValue v = o.keyValue(sectionKey_);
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

void FetchedResultsController::rebuildSections() {
    sections_.clear();
    if (sectionKey_.empty()) {
        if (!objects_.empty()) sections_.push_back({"", objects_});
        return;
    }
    for (const auto& o : objects_) {
        std::string name = sectionName(*o);
        if (sections_.empty() || sections_.back().name != name) sections_.push_back({name, {}});
        sections_.back().objects.push_back(o);
    }
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& p) const {
    if (p.section >= sections_.size() || p.row >= sections_[p.section].objects.size()) return nullptr;
    return sections_[p.section].objects[p.row];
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
    if (touched.empty()) return;

    std::vector<SectionInfo> oldSections = sections_;
    std::unordered_map<ObjectID, IndexPath> oldPaths, newPaths;
    for (size_t s = 0; s < oldSections.size(); ++s)
        for (size_t r = 0; r < oldSections[s].objects.size(); ++r) oldPaths[oldSections[s].objects[r]->objectID()] = {s, r};
    FetchResult result;
    if (!context_->execute(request_, result)) return;
    objects_ = std::move(result.objects);
    rebuildSections();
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

    struct ObjectChange {
        std::shared_ptr<ManagedObject> object;
        std::optional<IndexPath> from, to;
        ChangeType type;
    };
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

    std::unordered_set<std::string> oldNames, newNames;
    for (const auto& s : oldSections) oldNames.insert(s.name);
    for (const auto& s : sections_) newNames.insert(s.name);
    std::vector<std::pair<size_t, ChangeType>> sectionChanges;
    for (size_t s = 0; s < oldSections.size(); ++s)
        if (!newNames.count(oldSections[s].name)) sectionChanges.emplace_back(s, ChangeType::Delete);
    for (size_t s = 0; s < sections_.size(); ++s)
        if (!oldNames.count(sections_[s].name)) sectionChanges.emplace_back(s, ChangeType::Insert);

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
