#pragma once
// Internal: turns a predicate into SQL over one entity's table (alias t) with bound
// parameters, and evaluates the same predicate against an object in memory. Both sides
// share the resolution of keys and the coercion of constants, so they agree.

#include <string>
#include <vector>

#include "platform/store/AttributeValue.h"
#include "platform/store/Predicate.h"

namespace platform {

struct AttributeDescription;
class EntityDescription;
class ManagedObject;

struct CompiledSql {
    std::string where;
    std::vector<AttributeValue> params;
    // The rows are named by key (a few of them): read by their keys, never through an index
    // that gives the order of all of them.
    bool byKeys = false;
};

// Empty string on success, otherwise what is wrong (an unknown key, an unsupported form).
std::string compilePredicate(const Predicate& p, const EntityDescription& e, CompiledSql& out);
// A constant as the comparisons of attribute a see it (in SQL and in memory).
AttributeValue coercedConstant(const AttributeDescription& a, const AttributeValue& v);
// The predicate's verdict on an object of the entity (unknown keys are false).
bool evaluatePredicate(const Predicate& p, const ManagedObject& o);

}  // namespace platform
