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

void fillFromRow(ManagedObject& o, StoredRow&& row, std::vector<AttributeValue>& attrs, ObjectSlots<ObjectID>& toOne,
                 ObjectSlots<std::uint8_t>& known, bool& fault) {
    attrs = std::move(row.attributes);
    toOne = std::move(row.toOnes);
    known = std::move(row.toOneKnown);
    fault = false;
    (void)o;
}

bool isJoinedMembership(const Predicate& p, const EntityDescription& e) {
    if (p.kind() != Predicate::Kind::Comparison) return false;
    const auto& n = p.node();
    const RelationshipDescription* r = e.relationshipNamed(n.key);
    return r && r->isToMany && r->storage == RelationshipDescription::Storage::JoinTable && !n.count &&
           n.op == Predicate::Op::Equal && n.rhs.isObject && n.rhs.object;
}

// Splits "members of X (and the rest)" into the membership, which the store joins itself,
// and the rest. False when the predicate has no such part.
bool takeMembership(const Predicate& p, const EntityDescription& e, PersistentStoreCoordinator::Membership& m,
                    Predicate& rest) {
    auto take = [&](const Predicate& c) {
        m.relationship = e.relationshipNamed(c.node().key);
        m.owner = c.node().rhs.object;
    };
    if (isJoinedMembership(p, e)) {
        take(p);
        rest = Predicate::truePredicate();
        return true;
    }
    if (p.kind() != Predicate::Kind::And) return false;
    const auto& parts = p.node().children;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!isJoinedMembership(parts[i], e)) continue;
        take(parts[i]);
        std::vector<Predicate> others;
        for (size_t k = 0; k < parts.size(); ++k)
            if (k != i) others.push_back(parts[k]);
        rest = others.empty() ? Predicate::truePredicate() : Predicate::andPredicate(std::move(others));
        return true;
    }
    return false;
}

// Narrows compiled SQL to the rows of the given objects: one bound parameter each, the list
// padded with nulls to a power of two so that few statements are cached.
void restrictToObjects(CompiledSql& sql, const std::vector<ObjectID>& ids) {
    std::size_t slots = 16;
    while (slots < ids.size()) slots *= 2;
    std::string list;
    list.reserve(2 * slots);
    for (std::size_t i = 0; i < slots; ++i) list += i ? ",?" : "?";
    sql.where = "(" + sql.where + ") AND t.\"Z_PK\" IN (" + list + ")";
    for (const auto& id : ids) sql.params.emplace_back(static_cast<long long>(id.key()));
    sql.params.resize(sql.params.size() + (slots - ids.size()));
    sql.byKeys = true;
}

// The SQL of a request that names its objects: their rows by key, the membership (when the
// predicate asks for one) checked row by row through the link table's index, since a list of
// members would be read whole for a few rows.
void compileForObjects(const Predicate& predicate, const EntityDescription& e, const std::vector<ObjectID>& only,
                       CompiledSql& sql) {
    PersistentStoreCoordinator::Membership membership;
    Predicate rest;
    CompiledSql restSql;
    if (takeMembership(predicate, e, membership, rest) && compilePredicate(rest, e, restSql).empty()) {
        const RelationshipDescription& r = *membership.relationship;
        restSql.where = "(" + restSql.where + ") AND EXISTS (SELECT 1 FROM " + r.joinTable + " j WHERE j." +
                        r.joinSelfColumn() + " = t.\"Z_PK\" AND j." + r.joinOtherColumn() + " = ?)";
        restSql.params.emplace_back(static_cast<long long>(membership.owner.key()));
        sql = std::move(restSql);
    }
    restrictToObjects(sql, only);
}

}  // namespace

bool ManagedObjectContext::anyPendingFor(const EntityDescription& e) {
    if (mayHaveChanges_.load(std::memory_order_acquire)) {
        // One level at a time: a child's fetch must not hold this context's lock (the main
        // context's, which the main thread needs for every access) while it waits for the
        // parent's. A level that surely holds no changes is not waited for at all: the main
        // thread's fetches then need no lock of the root, which workers hold for their reads.
        Lock l(core_->mutex);
        auto it = changed_.find(&e);
        if (it != changed_.end() && !it->second.empty()) return true;
    }
    return parent_ && parent_->anyPendingFor(e);
}

bool ManagedObjectContext::pendingHere(const EntityDescription& e, const ObjectID& id) const {
    auto it = changed_.find(&e);
    return it != changed_.end() && it->second.count(id) != 0;
}

void ManagedObjectContext::overlayPending(const EntityDescription& e, const Predicate& p,
                                          std::unordered_set<ObjectID>& matched) {
    // Below this many unsaved objects judging them all is as cheap as looking them up.
    constexpr std::size_t kLookUpFrom = 64;
    Lock l(core_->mutex);
    auto it = changed_.find(&e);
    if (it == changed_.end() || it->second.empty()) return;
    const auto& pending = it->second;
    auto judge = [&](const ObjectID& id, const ManagedObject& o) {
        if (o.deleted_ || o.gone_ || !evaluatePredicate(p, o)) matched.erase(id);
        else matched.insert(id);
    };
    if (pending.size() >= kLookUpFrom && matched.size() < pending.size()) {
        // Only objects with every required value can match: the fewest candidates of any one
        // of them are judged (an import's look-up by kind and identifier judges one object, not
        // every object of that kind). Of the others, those that matched below may have changed
        // here and are judged again.
        const PendingIndex::Ids* candidates = nullptr;
        for (const auto& required : requiredEqualities(p, e)) {
            const auto& ids = pendingIndex_.lookup(e, *required.attribute, required.value, pending);
            if (!candidates || ids.size() < candidates->size()) candidates = &ids;
            if (candidates->size() <= 1) break;
        }
        if (candidates) {
            std::vector<ObjectID> again;
            for (const auto& id : matched)
                if (pending.count(id)) again.push_back(id);
            for (const auto& id : again) judge(id, *pending.at(id));
            for (const auto& id : *candidates)
                if (auto o = pending.find(id); o != pending.end()) judge(id, *o->second);
            return;
        }
    }
    for (const auto& [id, o] : pending) judge(id, *o);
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
    const std::vector<ObjectID>* only = request.objectIDs ? &*request.objectIDs : nullptr;
    if (only && problem.empty()) compileForObjects(predicate, *e, *only, sql);
    for (const auto& d : request.sortDescriptors) {
        const AttributeDescription* a = e->attributeNamed(d.key);
        if (!a || a->isTransient) problem = "cannot sort " + e->name() + " by " + d.key;
    }
    std::vector<const AttributeDescription*> valueColumns;
    if (request.resultType == FetchResultType::ObjectIDs)
        for (const auto& k : request.valueKeys) {
            const AttributeDescription* a = e->attributeNamed(k);
            if (!a || a->isTransient) problem = "cannot read " + e->name() + "." + k + " from the store";
            valueColumns.push_back(a);
        }
    const bool wantValues = !valueColumns.empty();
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
        // A sorted page of an object's members: the store picks how to join them.
        PersistentStoreCoordinator::Membership membership;
        Predicate rest;
        CompiledSql restSql;
        // A few objects named by identifier are read by their keys, not through the membership.
        const bool joined = !only && !request.sortDescriptors.empty() && takeMembership(predicate, *e, membership, rest) &&
                            compilePredicate(rest, *e, restSql).empty();
        if (!store_->select(*e, joined ? restSql : sql, request.sortDescriptors, request.fetchLimit,
                            request.fetchOffset, ids, wantObjects ? &rows : nullptr, problem,
                            joined ? &membership : nullptr, nullptr, wantValues ? &valueColumns : nullptr,
                            wantValues ? &result.values : nullptr)) {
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
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->overlayPending(*e, predicate, matched);
    if (only) {
        const std::unordered_set<ObjectID> wanted(only->begin(), only->end());
        std::erase_if(matched, [&](const ObjectID& id) { return !wanted.count(id); });
    }
    auto touched = [&](const ObjectID& id) {
        for (ManagedObjectContext* c : chain) {
            Lock cl(c->core_->mutex);
            if (c->pendingHere(*e, id)) return true;
        }
        return false;
    };

    // Objects of this context for every match; rows untouched by any level fill faults.
    std::unordered_map<ObjectID, size_t> rowOf;
    for (size_t i = 0; i < ids.size(); ++i) rowOf.emplace(ids[i], i);
    std::vector<ObjectPtr> objects;
    objects.reserve(matched.size());
    for (const auto& id : matched) {
        ObjectPtr o = objectFor(id);
        if (o->fault_ && !touched(id)) {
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
        if (wantObjects) {
            result.objects.push_back(objects[i]);
            continue;
        }
        result.objectIDs.push_back(objects[i]->id_);
        for (const auto* a : valueColumns) result.values.push_back(objects[i]->attributes_[a->index]);
    }
    return true;
}

std::vector<std::string> ManagedObjectContext::queryPlan(const FetchRequest& request) {
    std::vector<std::string> plan;
    const EntityDescription* e = model().entity(request.entityName);
    if (!e) return plan;
    Predicate predicate = request.predicate ? *request.predicate : Predicate::truePredicate();
    PersistentStoreCoordinator::Membership membership;
    Predicate rest;
    const bool joined =
        !request.objectIDs && !request.sortDescriptors.empty() && takeMembership(predicate, *e, membership, rest);
    CompiledSql sql;
    if (!compilePredicate(joined ? rest : predicate, *e, sql).empty()) return plan;
    if (request.objectIDs) compileForObjects(predicate, *e, *request.objectIDs, sql);
    std::vector<ObjectID> ids;
    std::vector<StoredRow> rows;  // asked for as the fetch asks for them, so the plan is the fetch's
    std::string problem;
    store_->select(*e, sql, request.sortDescriptors, request.fetchLimit, request.fetchOffset, ids,
                   request.resultType == FetchResultType::Objects ? &rows : nullptr, problem,
                   joined ? &membership : nullptr, &plan);
    return plan;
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
