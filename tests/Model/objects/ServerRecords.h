#pragma once
// Server records for tests, written once as JSON and given to the item in the two shapes the
// server client produces: as the JSON reader reads them, and as the XML reader does (every
// value an attribute text).

#include <string>
#include <string_view>

#include "platform/foundation/Json.h"
#include "platform/foundation/Value.h"

namespace tonaric::test {

inline platform::Value fromJson(std::string_view json) { return platform::parseJson(json); }

// The record as an XML reply delivers it: scalars as text, booleans "true"/"false".
inline platform::Value xmlShaped(const platform::Value& v) {
    using T = platform::Value::Type;
    switch (v.type()) {
        case T::Bool: return platform::Value(std::string(*v.getBool() ? "true" : "false"));
        case T::Integer: return platform::Value(std::to_string(*v.getInteger()));
        case T::Dictionary: {
            platform::Value out = platform::Value::dictionary({});
            for (const auto& [k, item] : v.dictionaryItems()) out.set(k, xmlShaped(item));
            return out;
        }
        default: return v;
    }
}

}  // namespace tonaric::test
