#pragma once
// Coercion of loosely typed values (what JSON and property-list readers hand over) into
// strings, numbers and booleans, and a checked cast.
//
// A missing value (None) gives no result: no object, false or 0, never the defaults listed
// for other inputs. So `asNumber(reply["count"])` of an absent entry is None, not 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace tonaric {

enum class ValueClass { String, Number, Array, Dictionary, Data, Date, Null };

// The value itself when it is of the class, otherwise nothing. Number covers booleans,
// integers and doubles.
const platform::Value* cast(ValueClass cls, const platform::Value& value);
inline const std::string* castString(const platform::Value& v) { return v.getString(); }
inline const platform::Array* castArray(const platform::Value& v) { return v.getArray(); }
inline const platform::Dictionary* castDictionary(const platform::Value& v) { return v.getDictionary(); }
inline const platform::Value* castNumber(const platform::Value& v) { return cast(ValueClass::Number, v); }

// A string: itself; a number: its decimal text (a boolean "1" or "0"); anything else: its
// description; None: nothing.
std::optional<std::string> stringify(const platform::Value& value);

// A number: itself; a string: an integer number by the integer rule; anything else: 0;
// None: None.
platform::Value asNumber(const platform::Value& value);
// A number or a string: its double value (a string: its leading floating-point number);
// anything else and None: 0.
double asDouble(const platform::Value& value);
// A number truncated toward zero, or a string by the integer rule; anything else and None: 0.
std::int64_t asNSInteger(const platform::Value& value);

// The integer rule: skip leading white space, take an optional sign and the longest run of
// decimal digits; 0 without digits; text after the digits is ignored ("12.5" gives 12).
// Values beyond the 64-bit range saturate.
std::int64_t integerValueOfText(std::string_view text);
// The leading floating-point number of the text after white space; 0 when there is none.
double doubleValueOfText(std::string_view text);

// The boolean sense: a JSON true or a non-zero number; a text when, after leading white
// space, an optional sign and leading zeros, it begins with "Y", "y", "T", "t" or a digit
// 1-9 (XML replies carry booleans as text); anything else and None: false.
bool boolValue(const platform::Value& value);
bool boolValueOfText(std::string_view text);

}  // namespace tonaric
