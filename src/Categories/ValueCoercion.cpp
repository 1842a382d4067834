/*
 * Turns loosely typed values into numbers, text and booleans without throwing on malformed input.
 * The value functions try the typed getters in turn and hand strings to the text parsers, which
 * skip white space, take an optional sign and read as far as the text makes sense.
 */
#include "Categories/ValueCoercion.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tonaric {

using platform::Value;

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view skipSpace(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    return s;
}

// Converting a double outside the 64-bit range is undefined in C++, so the limits are tested
// first. The upper literal rounds to 2^63 as a double, the first value that no longer fits, hence
// ">=".
std::int64_t truncateDouble(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace

const Value* cast(ValueClass cls, const Value& v) {
    bool match = false;
    switch (cls) {
    case ValueClass::String: match = v.isString(); break;
    case ValueClass::Number: match = v.isNumber(); break;
    case ValueClass::Array: match = v.isArray(); break;
    case ValueClass::Dictionary: match = v.isDictionary(); break;
    case ValueClass::Data: match = v.isData(); break;
    case ValueClass::Date: match = v.isDate(); break;
    case ValueClass::Null: match = v.isNull(); break;
    }
    // The result points at the caller's value and is valid only as long as that is.
    return match ? &v : nullptr;
}

std::optional<std::string> stringify(const Value& v) {
    if (v.isNone()) return std::nullopt;
    if (const std::string* s = v.getString()) return *s;
    return v.description();
}

std::int64_t integerValueOfText(std::string_view text) {
    std::string_view s = skipSpace(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Accumulate negatively so that the minimum value fits.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t acc = 0;
    bool saturated = false;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        int d = c - '0';
        if (!saturated) {
            // The division truncates toward zero, so this tests exactly whether acc * 10 - d would
            // fall below kMin. With acc at -922337203685477580, the digit 8 still fits and gives
            // kMin, while 9 saturates.
            if (acc < (kMin + d) / 10) {
                saturated = true;
            } else {
                acc = acc * 10 - d;
            }
        }
    }
    if (saturated) return negative ? kMin : std::numeric_limits<std::int64_t>::max();
    if (negative) return acc;
    // The minimum has no positive counterpart, so "9223372036854775808" without a minus gives the
    // maximum instead of an overflowing negation.
    return acc == kMin ? std::numeric_limits<std::int64_t>::max() : -acc;
}

double doubleValueOfText(std::string_view text) {
    std::string_view s = skipSpace(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only decimal notation: no "inf", "nan" or hexadecimal.
    if (s.empty() || !((s.front() >= '0' && s.front() <= '9') || s.front() == '.')) return 0;
    double d = 0;
    // from_chars accepts neither leading white space nor "+", which is why both were removed
    // above. It stops at the first character that doesn't fit: "1.5abc" gives 1.5.
    auto r = std::from_chars(s.data(), s.data() + s.size(), d, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        d = s.front() == '0' || s.front() == '.' ? 0.0 : HUGE_VAL;  // underflow vs overflow
    } else if (r.ec != std::errc()) {
        return 0;
    }
    return negative ? -d : d;
}

Value asNumber(const Value& v) {
    if (v.isNone()) return Value();
    if (v.isNumber()) return v;
    // The integer rule applies even to fractional text: "12.5" becomes 12 here, while asDouble
    // gives 12.5.
    if (const std::string* s = v.getString()) return Value(integerValueOfText(*s));
    return Value(0);
}

double asDouble(const Value& v) {
    if (auto b = v.getBool()) return *b ? 1.0 : 0.0;
    if (auto d = v.getDouble()) return *d;
    if (const std::string* s = v.getString()) return doubleValueOfText(*s);
    return 0;
}

std::int64_t asNSInteger(const Value& v) {
    if (auto b = v.getBool()) return *b ? 1 : 0;
    // Asked before the double, which could not hold every integer beyond 2^53 exactly.
    if (auto i = v.getInteger()) return *i;
    if (auto d = v.getDouble()) return truncateDouble(*d);
    if (const std::string* s = v.getString()) return integerValueOfText(*s);
    return 0;
}

bool boolValueOfText(std::string_view text) {
    std::string_view s = skipSpace(text);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    // Nothing but zeros, as in "000" or "-0", is false. In "0.5" the next character is the point,
    // so that is false too, although asDouble gives 0.5.
    if (s.empty()) return false;
    char c = s.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

bool boolValue(const Value& v) {
    if (auto b = v.getBool()) return *b;
    if (auto i = v.getInteger()) return *i != 0;
    if (auto d = v.getDouble()) return *d != 0;
    if (const std::string* s = v.getString()) return boolValueOfText(*s);
    return false;
}

}  // namespace tonaric
