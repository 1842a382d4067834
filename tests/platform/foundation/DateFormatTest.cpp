/*
 * Checks the conversion between ISO 8601 text and seconds since 1970 in both directions, including
 * text that must be refused. Parsing yields an empty result on bad input, so tests check it before
 * reading the value. Text without a zone is taken as UTC.
 */
#include "platform/foundation/DateFormat.h"

#include <gtest/gtest.h>

using platform::Date;

TEST(DateFormat, ParsesIso8601WithZonesAndFractions) {
    // Most rows spell one instant, 1714566600. The offset is subtracted to reach UTC: 14:30 at
    // +02:00 and 07:00 at -05:30 are both 12:30Z. A date alone means midnight, 45000 seconds
    // earlier.
    const std::pair<const char*, double> cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-05-01T12:30:00Z", 1714566600},
        {"2024-05-01T12:30:00.250Z", 1714566600.25},
        {"2024-05-01T14:30:00+02:00", 1714566600},
        {"2024-05-01T14:30:00+0200", 1714566600},
        {"2024-05-01T14:30:00+02", 1714566600},
        {"2024-05-01T07:00:00-05:30", 1714566600},
        {"2024-05-01 12:30:00", 1714566600},
        {"2024-05-01T12:30Z", 1714566600},
        {"20240501T123000Z", 1714566600},
        {"2024-05-01", 1714521600},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"1969-12-31T23:59:59Z", -1},
    };
    for (auto [text, expected] : cases) {
        auto d = platform::parseIso8601(text);
        ASSERT_TRUE(d) << text;
        EXPECT_DOUBLE_EQ(d->secondsSince1970, expected) << text;
    }
}

TEST(DateFormat, RejectsWhatIsNotAnIsoDate) {
    // Besides plain junk: month 13, 29 February in a common year, hour 25, a one-digit offset,
    // trailing text and an unpadded month.
    for (const char* bad : {"", "yesterday", "2024-13-01", "2023-02-29", "2024-05-01T25:00:00Z",
                            "2024-05-01T12:30:00+2", "2024-05-01T12:30:00Zjunk", "2024-5-1"}) {
        EXPECT_FALSE(platform::parseIso8601(bad)) << bad;
    }
}

TEST(DateFormat, FormatsAndRoundTrips) {
    EXPECT_EQ(platform::formatIso8601(Date(1714566600)), "2024-05-01T12:30:00Z");
    EXPECT_EQ(platform::formatIso8601(Date(1714566600.25), {.fractionalSeconds = true}),
              "2024-05-01T12:30:00.250Z");
    // The offset moves the printed time as well as the suffix: -19800 seconds is five and a half
    // hours behind.
    EXPECT_EQ(platform::formatIso8601(Date(1714566600), {.utcOffsetSeconds = -19800}),
              "2024-05-01T07:00:00-05:30");
    EXPECT_EQ(platform::formatIso8601(Date(-1)), "1969-12-31T23:59:59Z");
    // The fractions fit in three decimals, so nothing is lost. The negative one becomes
    // 23:59:59.250 on 30 December 1969, which needs rounding down, not towards zero.
    for (double t : {0.0, 1.5, -86400.75, 951782400.125, 4102444800.0}) {
        auto back = platform::parseIso8601(platform::formatIso8601(Date(t), {.fractionalSeconds = true}));
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->secondsSince1970, t, 1e-6);
    }
}

TEST(DateFormat, DistantDatesAndCalendarYear) {
    EXPECT_EQ(platform::formatIso8601(Date::distantPast()), "0001-01-01T00:00:00Z");
    EXPECT_EQ(platform::formatIso8601(Date::distantFuture()), "4001-01-01T00:00:00Z");
    EXPECT_EQ(platform::calendarYear(Date(1714566600)), 2024);
    EXPECT_EQ(platform::calendarYear(Date(-1)), 1969);
    EXPECT_LT(Date::distantPast(), Date::now());
    EXPECT_LT(Date::now(), Date::distantFuture());
}
