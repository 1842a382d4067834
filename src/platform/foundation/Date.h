#pragma once
// A moment in time as seconds since 1970-01-01 00:00 UTC, with fractions. Light on purpose:
// Value holds it, so every reply parser sees this header. Parsing and formatting live in
// DateFormat.h.

#include <compare>

namespace platform {

struct Date {
    double secondsSince1970 = 0;

    constexpr Date() = default;
    constexpr explicit Date(double s) : secondsSince1970(s) {}

    // The calendar time now, read from platform::Clock (virtual in tests).
    static Date now();
    // 0001-01-01 and 4001-01-01 00:00 UTC: sentinels for "never" and "forever".
    static constexpr Date distantPast() { return Date(-62135596800.0); }
    static constexpr Date distantFuture() { return Date(64092211200.0); }

    constexpr double timeIntervalSince(Date other) const {
        return secondsSince1970 - other.secondsSince1970;
    }
    constexpr Date addingSeconds(double s) const { return Date(secondsSince1970 + s); }

    constexpr auto operator<=>(const Date&) const = default;
};

}  // namespace platform
