/*
 * Converts, prints and compares the value held in the variant. The switches rely on kind(), which
 * is the variant's index cast to Kind, so the enum and the variant's types must stay in the same
 * order.
 */
#include "platform/store/AttributeValue.h"

#include <cstdio>

namespace platform {

std::int64_t AttributeValue::toInt64() const {
    switch (kind()) {
        case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
        case Kind::Integer: return std::get<std::int64_t>(v_);
        // Drops the fraction: 2.9 gives 2 and -2.9 gives -2.
        case Kind::Double: return static_cast<std::int64_t>(std::get<double>(v_));
        default: return 0;
    }
}

double AttributeValue::toDouble() const {
    switch (kind()) {
        case Kind::Bool: return std::get<bool>(v_) ? 1 : 0;
        case Kind::Integer: return static_cast<double>(std::get<std::int64_t>(v_));
        case Kind::Double: return std::get<double>(v_);
        // A date converts only here; toInt64 gives 0 for one.
        case Kind::Date: return std::get<Date>(v_).secondsSince1970;
        default: return 0;
    }
}

const std::string& AttributeValue::string() const {
    // Static, so the reference returned for a value without a string stays valid after the call.
    static const std::string empty;
    const std::string* s = getString();
    return s ? *s : empty;
}

std::string AttributeValue::description() const {
    switch (kind()) {
        case Kind::None: return "nil";
        case Kind::Bool: return std::get<bool>(v_) ? "YES" : "NO";
        case Kind::Integer: return std::to_string(std::get<std::int64_t>(v_));
        case Kind::Double: {
            char buf[32];
            // %g keeps six significant digits, so 1234567.0 prints as 1.23457e+06: fit for
            // debugging, not for storing.
            std::snprintf(buf, sizeof buf, "%g", std::get<double>(v_));
            return buf;
        }
        case Kind::String: return "\"" + std::get<std::string>(v_) + "\"";
        case Kind::Date: return "date:" + std::to_string(std::get<Date>(v_).secondsSince1970);
        case Kind::Data: return "<" + std::to_string(std::get<Bytes>(v_).size()) + " bytes>";
    }
    return "?";
}

bool operator==(const AttributeValue& a, const AttributeValue& b) {
    if (a.isNumber() && b.isNumber()) {
        // Integers and booleans compare as 64-bit integers, since a double cannot tell 2^53 from
        // 2^53 + 1. A double on either side takes both through double, so 1 equals 1.0 as well as
        // true.
        if (a.kind() == AttributeValue::Kind::Double || b.kind() == AttributeValue::Kind::Double)
            return a.toDouble() == b.toDouble();
        return a.toInt64() == b.toInt64();
    }
    // Values of different kinds are unequal here, so the string "1" is not the number 1; two unset
    // values are equal.
    return a.v_ == b.v_;
}

}  // namespace platform
