#pragma once
// JSON to and from Value. The JSON library stays inside Json.cpp.
//
// Reading: objects become dictionaries in document order (a repeated key keeps its first
// position and its last value), arrays become arrays, true/false stay booleans, integers
// that fit 64 bits stay integers (larger ones become doubles), null becomes a null Value.
// Writing: data is written as base64 text and dates as ISO 8601 text, since JSON has
// neither; None inside a container is skipped; non-finite doubles are written as null.

#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace platform {

inline constexpr const char* kJsonErrorDomain = "JSONError";

// The parsed document, or None with *error set (domain kJsonErrorDomain, code 1, the
// parser's message under "message" and the byte offset under "offset" of userInfo).
Value parseJson(std::string_view text, Error* error = nullptr);

struct JsonWriteOptions {
    bool pretty = false;      // two-space indentation
    bool sortKeys = false;    // keys in byte order instead of insertion order
};
std::string toJson(const Value& value, JsonWriteOptions options = {});
// The compact text of `value` (as toJson with the default options) added to the end of `out`:
// for writers that put a large document together piece by piece.
void appendJson(std::string& out, const Value& value);
// The members of `entries` as appendJson writes them inside an object's braces ("key":value,
// joined by commas; none for an empty dictionary), added to the end of `out`.
void appendJsonMembers(std::string& out, const Dictionary& entries);

}  // namespace platform
