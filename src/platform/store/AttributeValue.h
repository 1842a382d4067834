#pragma once
// The value of one stored attribute: nothing (unset), a boolean, a 64-bit integer, a double,
// a string, a date or a byte buffer. Kept small and flat on purpose: imports write hundreds
// of thousands of these, so it carries no shared payloads and no containers.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace platform {

using Bytes = std::vector<std::uint8_t>;

class AttributeValue {
public:
    enum class Kind : std::uint8_t { None, Bool, Integer, Double, String, Date, Data };

    AttributeValue() = default;
    AttributeValue(std::nullptr_t) {}
    AttributeValue(bool b) : v_(b) {}
    AttributeValue(int i) : v_(static_cast<std::int64_t>(i)) {}
    AttributeValue(long i) : v_(static_cast<std::int64_t>(i)) {}
    AttributeValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
    AttributeValue(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
    AttributeValue(double d) : v_(d) {}
    AttributeValue(const char* s) : v_(std::string(s)) {}
    AttributeValue(std::string s) : v_(std::move(s)) {}
    AttributeValue(std::string_view s) : v_(std::string(s)) {}
    AttributeValue(Date d) : v_(d) {}
    AttributeValue(Bytes b) : v_(std::move(b)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNone() const { return kind() == Kind::None; }
    bool exists() const { return !isNone(); }
    bool isNumber() const { return kind() == Kind::Bool || kind() == Kind::Integer || kind() == Kind::Double; }
    bool isString() const { return kind() == Kind::String; }

    // Scalar reads: 0 / false / empty when unset or of another kind (numbers convert).
    std::int64_t toInt64() const;
    double toDouble() const;
    bool toBool() const { return toInt64() != 0 || (kind() == Kind::Double && toDouble() != 0); }
    // The string, or an empty one.
    const std::string& string() const;
    const std::string* getString() const { return std::get_if<std::string>(&v_); }
    const Date* getDate() const { return std::get_if<Date>(&v_); }
    const Bytes* getData() const { return std::get_if<Bytes>(&v_); }

    // Debug text: "nil", numbers, quoted strings.
    std::string description() const;

    // Exact equality: numbers compare by value across integer/double/bool.
    friend bool operator==(const AttributeValue& a, const AttributeValue& b);

    const auto& variant() const { return v_; }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Bytes> v_;
};

}  // namespace platform
