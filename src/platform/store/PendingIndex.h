#pragma once
// The unsaved objects of one context by the values of the attributes that fetches look them
// up by, so that a fetch during a large import judges only the objects that may match instead
// of every unsaved object. Built for an attribute the first time a fetch asks for it, then kept
// up to date as objects change; a candidate is always judged by the whole predicate after.
//
// Threads: owned by its context and used under that context's lock.

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/store/AttributeValue.h"
#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"

namespace platform {

struct AttributeDescription;
class EntityDescription;
class ManagedObject;

class PendingIndex {
public:
    using Ids = std::unordered_set<ObjectID>;
    using Objects = std::unordered_map<ObjectID, std::shared_ptr<ManagedObject>>;

    // The objects among `objects` (the context's unsaved objects of entity e) whose attribute
    // a (one of e's) may equal v.
    const Ids& lookup(const EntityDescription& e, const AttributeDescription& a, const AttributeValue& v,
                      const Objects& objects);
    // o's values may have changed (or it became unsaved here).
    void note(const ManagedObject& o);
    // Every unsaved object went away (saved or reset).
    void clear();

private:
    struct Index {
        std::unordered_map<std::string, Ids> byKey;
        std::unordered_map<ObjectID, std::string> keyOf;
    };
    void put(Index& index, const ObjectID& id, std::string key);
    std::unordered_map<const AttributeDescription*, Index> indexes_;
    std::unordered_map<const EntityDescription*, std::vector<const AttributeDescription*>> byEntity_;
};

// The attribute and value of a plain equality that the predicate needs (the predicate itself
// or one part of a top-level AND): every object it matches has that value. False when none.
bool requiredEquality(const Predicate& p, const EntityDescription& e, const AttributeDescription*& a,
                      AttributeValue& value);

// Every such equality of the predicate, in its order: the caller looks them all up and keeps
// the fewest candidates (a kind that every unsaved object shares narrows nothing; an
// identifier narrows to one).
struct RequiredEquality {
    const AttributeDescription* attribute = nullptr;
    AttributeValue value;
};
std::vector<RequiredEquality> requiredEqualities(const Predicate& p, const EntityDescription& e);

}  // namespace platform
