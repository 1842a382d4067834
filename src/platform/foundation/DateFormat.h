#pragma once
// ISO 8601 dates as servers and property lists write them, and calendar fields of a date.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.h"

namespace platform {

// Reads "2024-05-01", "2024-05-01T12:30:00Z", "2024-05-01T12:30:00.125+02:00",
// "20240501T123000Z", offsets as "+02:00", "+0200" or "+02"; a space may stand for "T".
// A date-time without zone is read as UTC. Nothing when the text is not such a date.
std::optional<Date> parseIso8601(std::string_view text);

struct Iso8601Options {
    bool fractionalSeconds = false;  // ".SSS" milliseconds
    int utcOffsetSeconds = 0;        // written as "Z" when 0, else "+HH:MM"
};
// "2024-05-01T12:30:00Z"; the fraction is rounded to milliseconds.
std::string formatIso8601(Date date, Iso8601Options options = {});

struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    double fraction = 0;  // [0, 1)
};
// Calendar fields in UTC (the proleptic Gregorian calendar) and back.
CivilTime civilFromDate(Date date);
Date dateFromCivil(const CivilTime& civil);
// The Gregorian calendar year of the date in UTC.
int calendarYear(Date date);

}  // namespace platform
