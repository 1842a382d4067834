/*
 * Maps attribute values to the ids of unsaved objects, and picks from a predicate the equalities
 * such a map can answer. The first lookup of an attribute builds its index from the objects passed
 * in; later lookups do not scan them again, so they depend on note being called for changes.
 */
#include "platform/store/PendingIndex.h"

#include <cstring>

#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"
#include "platform/store/PredicateCompiler.h"

namespace platform {

namespace {

// Values equal under the in-memory comparison share a key: strings by their bytes, numbers
// and dates by their value as a double (how they compare with each other). None has no key.
std::string pendingIndexKey(const AttributeValue& v) {
    switch (v.kind()) {
        case AttributeValue::Kind::None: return {};
        // The leading letter gives an empty string the key "s", distinct from the empty key of
        // None.
        case AttributeValue::Kind::String: return "s" + v.string();
        case AttributeValue::Kind::Data: {
            const Bytes& b = *v.getData();
            return "d" + std::string(b.begin(), b.end());
        }
        default: {
            // 9007199254740992 and 9007199254740993 round to the same double and share a key,
            // which only adds a candidate.
            double d = v.toDouble();
            if (d == 0) d = 0;  // -0 and 0 are equal
            char bits[sizeof d];
            std::memcpy(bits, &d, sizeof d);
            // The explicit length keeps zero bytes, which the double 1.0 contains.
            return "n" + std::string(bits, sizeof d);
        }
    }
}

const PendingIndex::Ids& noPendingIds() {
    static const PendingIndex::Ids* none = new PendingIndex::Ids;
    return *none;
}

}  // namespace

// Moves id to its new key, keeping both maps in step: an id is in keyOf exactly when one set in
// byKey holds it.
void PendingIndex::put(Index& index, const ObjectID& id, std::string key) {
    auto at = index.keyOf.find(id);
    if (at != index.keyOf.end()) {
        if (at->second == key) return;
        auto old = index.byKey.find(at->second);
        if (old != index.byKey.end()) {
            old->second.erase(id);
            if (old->second.empty()) index.byKey.erase(old);
        }
        index.keyOf.erase(at);
    }
    // An object without a value stays out of both maps.
    if (key.empty()) return;
    index.byKey[key].insert(id);
    index.keyOf.emplace(id, std::move(key));
}

const PendingIndex::Ids& PendingIndex::lookup(const EntityDescription& e, const AttributeDescription& a,
                                              const AttributeValue& v, const Objects& objects) {
    auto [it, made] = indexes_.try_emplace(&a);
    if (made) {
        byEntity_[&e].push_back(&a);
        for (const auto& [id, o] : objects) put(it->second, id, pendingIndexKey(o->value(a)));
    }
    auto found = it->second.byKey.find(pendingIndexKey(v));
    // The reference points into the index, so a later note or clear can invalidate it.
    return found == it->second.byKey.end() ? noPendingIds() : found->second;
}

void PendingIndex::note(const ManagedObject& o) {
    auto attrs = byEntity_.find(&o.entity());
    if (attrs == byEntity_.end()) return;
    for (const AttributeDescription* a : attrs->second) put(indexes_[a], o.objectID(), pendingIndexKey(o.value(*a)));
}

void PendingIndex::clear() {
    // Both maps must go together: with byEntity_ left, note would recreate a partial index that
    // lookup takes for complete.
    indexes_.clear();
    byEntity_.clear();
}

bool requiredEquality(const Predicate& p, const EntityDescription& e, const AttributeDescription*& a,
                      AttributeValue& value) {
    if (p.kind() == Predicate::Kind::And) {
        for (const auto& c : p.node().children)
            if (requiredEquality(c, e, a, value)) return true;
        return false;
    }
    // One branch of an OR need not hold, so it cannot narrow the candidates.
    if (p.kind() != Predicate::Kind::Comparison) return false;
    const auto& n = p.node();
    if (n.op != Predicate::Op::Equal || n.options != 0 || n.any || n.count || n.rhs.isObject) return false;
    const AttributeDescription* found = e.attributeNamed(n.key);
    if (!found || found->isTransient) return false;
    value = coercedConstant(*found, n.rhs.value);
    if (value.isNone()) return false;
    // Set only on success, whereas value may be overwritten even when the result is false.
    a = found;
    return true;
}

namespace {

// Flattens nested ANDs: x = 1 AND (y = 2 AND z = 3) can give three entries, in that order.
void collectRequiredEqualities(const Predicate& p, const EntityDescription& e, std::vector<RequiredEquality>& out) {
    if (p.kind() == Predicate::Kind::And) {
        for (const auto& c : p.node().children) collectRequiredEqualities(c, e, out);
        return;
    }
    RequiredEquality found;
    if (p.kind() == Predicate::Kind::Comparison && requiredEquality(p, e, found.attribute, found.value))
        out.push_back(std::move(found));
}

}  // namespace

std::vector<RequiredEquality> requiredEqualities(const Predicate& p, const EntityDescription& e) {
    std::vector<RequiredEquality> out;
    collectRequiredEqualities(p, e, out);
    return out;
}

}  // namespace platform
