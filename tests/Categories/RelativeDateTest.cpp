/*
 * Checks how a date is worded relative to a given now: a word for the neighbouring days, a short
 * date further away. The formatter gets its language and time zone when it is built, and now is
 * passed to each call, so the cases don't depend on the real time.
 */
#include "Categories/RelativeDate.h"

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/DateFormat.h"

#include <cstdlib>

using namespace tonaric;
using platform::Date;

namespace {
// The parse result is dereferenced unchecked, so pass only text that parses.
Date at(const char* iso) { return *platform::parseIso8601(iso); }
}  // namespace

TEST(RelativeDate, WordsForTodayAndYesterdayElseShortDate) {
    RelativeDateFormatter f("en_US", "UTC");
    Date now = at("2024-05-10T12:00:00Z");
    EXPECT_EQ(f.format(at("2024-05-10T00:00:01Z"), now), "Today");
    // Calendar days count, not elapsed hours: this is barely 12 hours before now.
    EXPECT_EQ(f.format(at("2024-05-09T23:59:59Z"), now), "Yesterday");
    EXPECT_EQ(f.format(at("2024-05-11T08:00:00Z"), now), "Tomorrow");
    EXPECT_EQ(f.format(at("2024-05-01T12:00:00Z"), now), "5/1/24");
}

TEST(RelativeDate, DaysFollowTheTimeZoneAndLanguage) {
    Date now = at("2024-05-10T22:30:00Z");
    // Already 11 May in Berlin: a moment of the 10th in UTC evening is "today" there too.
    RelativeDateFormatter berlin("de_DE", "Europe/Berlin");
    // Berlin is two hours ahead in May, so 22:10Z is 00:10 on the 11th, while 12:00Z below is
    // still the 10th.
    EXPECT_EQ(berlin.format(at("2024-05-10T22:10:00Z"), now), "Heute");
    EXPECT_EQ(berlin.format(at("2024-05-10T12:00:00Z"), now), "Gestern");
    EXPECT_EQ(berlin.format(at("2024-05-01T12:00:00Z"), now), "01.05.24");
}

TEST(RelativeDate, TodayFollowsTheProcessClock) {
    platform::ScopedVirtualClock clock;  // 2026-01-01 12:00 UTC
    ::setenv("TZ", "UTC", 1);
    RelativeDateFormatter f("en_US", "UTC");
    Date created = Date::now();
    EXPECT_EQ(f.format(created, Date::now()), "Today");
    clock.advance(std::chrono::hours(24));
    EXPECT_EQ(f.format(created, Date::now()), "Yesterday");
}

TEST(RelativeDate, NothingWithoutACreatedTime) {
    EXPECT_FALSE(relativeDate(std::nullopt, Date(0)));
    // Time 0 is a real date; only a missing one gives nothing.
    EXPECT_TRUE(relativeDate(Date(0), Date(0)).has_value());
}
