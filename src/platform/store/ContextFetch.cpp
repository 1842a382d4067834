// Fetching: SQL over the saved rows, then the unsaved changes of every level from the root
// down to this context, judged in memory by the same predicate.
#include <algorithm>

#include "platform/foundation/Value.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PredicateCompiler.h"

namespace platform {
namespace {

Error badRequest(const std::string& message) {
    return Error(kStoreErrorDomain, kStoreErrorBadRequest,
                 std::make_shared<const Value>(Value::dictionary({{"NSLocalizedDescription", Value(message)}})));
}

void fillFromRow(ManagedObject& o, StoredRow&& row, std::vector<AttributeValue>& attrs, std::vector<ObjectID>& toOne,
                 std::vector<std::uint8_t>& known, bool& fault) {
    attrs = std::move(row.attributes);
    toOne = std::move(row.toOnes);
    known = std::move(row.toOneKnown);
    fault = false;
    (void)o;
}

}  // namespace

bool ManagedObjectContext::anyPendingFor(const EntityDescription& e) {
    Lock l(core_->mutex);
    auto it = changed_.find(&e);
    if (it != changed_.end() && !it->second.empty()) return true;
    return parent_ && parent_->anyPendingFor(e);
}

void ManagedObjectContext::overlayPending(const EntityDescription& e, const Predicate& p,
                                          std::unordered_set<ObjectID>& matched) {
    Lock l(core_->mutex);
    auto it = changed_.find(&e);
    if (it == changed_.end()) return;
    for (const auto& [id, o] : it->second) {
        if (o->deleted_ || o->gone_ || !evaluatePredicate(p, *o)) matched.erase(id);
        else matched.insert(id);
    }
}

bool ManagedObjectContext::execute(const FetchRequest& request, FetchResult& result, Error* error) {
    result = FetchResult();
    const EntityDescription* e = model().entity(request.entityName);
    if (!e) {
        if (error) *error = badRequest("no entity " + request.entityName);
        return false;
    }
    Predicate predicate = request.predicate ? *request.predicate : Predicate::truePredicate();
    CompiledSql sql;
    std::string problem = compilePredicate(predicate, *e, sql);
    for (const auto& d : request.sortDescriptors) {
        const AttributeDescription* a = e->attributeNamed(d.key);
        if (!a || a->isTransient) problem = "cannot sort " + e->name() + " by " + d.key;
    }
    if (!problem.empty()) {
        if (error) *error = badRequest(problem);
        return false;
    }

    Lock l(core_->mutex);
    std::vector<ObjectID> ids;
    std::vector<StoredRow> rows;
    bool wantObjects = request.resultType == FetchResultType::Objects;

    if (!anyPendingFor(*e)) {
        // Nothing unsaved anywhere: SQLite sorts and pages.
        if (request.resultType == FetchResultType::Count) {
            std::size_t n = 0;
            if (!store_->count(*e, sql, n, problem)) {
                if (error) *error = badRequest(problem);
                return false;
            }
            n = n > request.fetchOffset ? n - request.fetchOffset : 0;
            if (request.fetchLimit) n = std::min(n, request.fetchLimit);
            result.count = n;
            return true;
        }
        if (!store_->select(*e, sql, request.sortDescriptors, request.fetchLimit, request.fetchOffset, ids,
                            wantObjects ? &rows : nullptr, problem)) {
            if (error) *error = badRequest(problem);
            return false;
        }
        result.count = ids.size();
        if (!wantObjects) {
            result.objectIDs = std::move(ids);
            return true;
        }
        result.objects.reserve(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            ObjectPtr o = objectFor(ids[i]);
            if (o->fault_) fillFromRow(*o, std::move(rows[i]), o->attributes_, o->toOne_, o->toOneKnown_, o->fault_);
            result.objects.push_back(std::move(o));
        }
        return true;
    }

    if (!store_->select(*e, sql, {}, 0, 0, ids, &rows, problem)) {
        if (error) *error = badRequest(problem);
        return false;
    }
    std::unordered_set<ObjectID> matched(ids.begin(), ids.end());
    std::vector<ManagedObjectContext*> chain;
    for (ManagedObjectContext* c = this; c; c = c->parent_.get()) chain.push_back(c);
    std::unordered_set<ObjectID> touched;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ManagedObjectContext* c = *it;
        c->overlayPending(*e, predicate, matched);
        Lock cl(c->core_->mutex);
        auto found = c->changed_.find(e);
        if (found != c->changed_.end())
            for (const auto& kv : found->second) touched.insert(kv.first);
    }

    // Objects of this context for every match; rows untouched by any level fill faults.
    std::unordered_map<ObjectID, size_t> rowOf;
    for (size_t i = 0; i < ids.size(); ++i) rowOf.emplace(ids[i], i);
    std::vector<ObjectPtr> objects;
    objects.reserve(matched.size());
    for (const auto& id : matched) {
        ObjectPtr o = objectFor(id);
        if (o->fault_ && !touched.count(id)) {
            auto r = rowOf.find(id);
            if (r != rowOf.end())
                fillFromRow(*o, std::move(rows[r->second]), o->attributes_, o->toOne_, o->toOneKnown_, o->fault_);
        }
        if (o->fault_ && !fulfill(*o)) continue;
        objects.push_back(std::move(o));
    }

    std::vector<const AttributeDescription*> keys;
    for (const auto& d : request.sortDescriptors) keys.push_back(e->attributeNamed(d.key));
    std::sort(objects.begin(), objects.end(), [&](const ObjectPtr& a, const ObjectPtr& b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            int c = request.sortDescriptors[k].compare(a->attributes_[keys[k]->index], b->attributes_[keys[k]->index]);
            if (c) return c < 0;
        }
        return a->id_.key() < b->id_.key();
    });
    size_t begin = std::min(request.fetchOffset, objects.size());
    size_t end = request.fetchLimit ? std::min(objects.size(), begin + request.fetchLimit) : objects.size();
    result.count = end - begin;
    if (request.resultType == FetchResultType::Count) return true;
    for (size_t i = begin; i < end; ++i) {
        if (wantObjects) result.objects.push_back(objects[i]);
        else result.objectIDs.push_back(objects[i]->id_);
    }
    return true;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::fetch(const FetchRequest& request, Error* error) {
    FetchRequest r = request;
    r.resultType = FetchResultType::Objects;
    FetchResult out;
    execute(r, out, error);
    return std::move(out.objects);
}

std::vector<ObjectID> ManagedObjectContext::fetchObjectIDs(const FetchRequest& request, Error* error) {
    FetchRequest r = request;
    r.resultType = FetchResultType::ObjectIDs;
    FetchResult out;
    execute(r, out, error);
    return std::move(out.objectIDs);
}

std::size_t ManagedObjectContext::count(const FetchRequest& request, Error* error) {
    FetchRequest r = request;
    r.resultType = FetchResultType::Count;
    FetchResult out;
    execute(r, out, error);
    return out.count;
}

}  // namespace platform
