#pragma once
// What to fetch: an entity, a predicate, sort descriptors, limit, offset, batch size and
// the kind of result.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/ObjectID.h"
#include "platform/store/Predicate.h"

namespace platform {

class AttributeValue;

struct SortDescriptor {
    enum class Comparison {
        Default,                    // numbers by value, strings byte by byte (code point order)
        CaseInsensitive,            // strings with case folded
        Localized,                  // strings by the current locale's collation
        LocalizedCaseInsensitive,   // the same, ignoring case
        LocalizedStandard,          // as a file browser sorts names (digit runs as numbers)
    };
    std::string key;
    bool ascending = true;
    Comparison comparison = Comparison::Default;

    SortDescriptor(std::string k, bool asc = true, Comparison c = Comparison::Default)
        : key(std::move(k)), ascending(asc), comparison(c) {}
    // Order of two values under this descriptor (nil first when ascending).
    int compare(const AttributeValue& a, const AttributeValue& b) const;
};

enum class FetchResultType { Objects, ObjectIDs, Count };

struct FetchRequest {
    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
    std::size_t fetchOffset = 0;
    // Accepted for the callers' sake; results are always complete arrays of (lazy) objects.
    std::size_t fetchBatchSize = 0;
    FetchResultType resultType = FetchResultType::Objects;
    // When set, only these objects are judged (a live list looks at the objects a change
    // touched, not at all it shows).
    std::optional<std::vector<ObjectID>> objectIDs;
    // With resultType ObjectIDs: these stored attributes of each result are read with its
    // identifier (FetchResult::values), so that a caller can order objects it holds as
    // faults without loading their rows.
    std::vector<std::string> valueKeys;

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
};

}  // namespace platform
