/*
 * Converts between seconds since 1970 and calendar fields, and reads and writes ISO 8601 text on
 * top of that. Parsing moves a cursor over the text from left to right, fills a CivilTime, checks
 * its ranges and takes off the zone offset at the end. Formatting goes the other way: it adds the
 * offset first, then splits the moment into fields and prints them. Both rest on a pair of
 * day-count functions in plain integer arithmetic, so neither the system time zone nor the locale
 * plays a part.
 */
#include "platform/foundation/DateFormat.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years start in March here: January and February count to the year before, which puts the
    // leap day at the very end.
    y -= m <= 2;
    // Integer division truncates toward zero, so negative years are shifted first: year -1 gives
    // era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0; 1 March gives day 0 and 1 April (153 + 2) / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, with the same 400-year eras and March-based years.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far before dividing by 365. The last term matters on day
    // 146096 alone, where the result would otherwise be 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month must be 1 to 12, as it indexes the table.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}
    bool atEnd() const { return i_ >= s_.size(); }
    char peek() const { return atEnd() ? '\0' : s_[i_]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++i_;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, int& out) {
        out = 0;
        // On failure the digits read so far stay consumed, so a caller must give up rather than
        // try another form.
        for (int k = 0; k < n; ++k) {
            char c = peek();
            if (c < '0' || c > '9') return false;
            out = out * 10 + (c - '0');
            ++i_;
        }
        return true;
    }
    bool fraction(double& out) {
        double scale = 0.1;
        out = 0;
        bool any = false;
        while (peek() >= '0' && peek() <= '9') {
            out += (peek() - '0') * scale;
            scale /= 10;
            ++i_;
            any = true;
        }
        return any;
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

CivilTime civilFromDate(Date date) {
    // Floor keeps the fraction non-negative before 1970: -0.5 becomes second -1 plus 0.5, then day
    // -1 and rem 86399, which is 23:59:59 on 1969-12-31.
    double whole = std::floor(date.secondsSince1970);
    auto secs = static_cast<std::int64_t>(whole);
    std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    std::int64_t rem = secs - days * 86400;
    CivilTime c;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem % 3600 / 60);
    c.second = static_cast<int>(rem % 60);
    c.fraction = date.secondsSince1970 - whole;
    return c;
}

Date dateFromCivil(const CivilTime& c) {
    std::int64_t days = daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
    double secs = static_cast<double>(days * 86400 + c.hour * 3600 + c.minute * 60 + c.second);
    return Date(secs + c.fraction);
}

int calendarYear(Date date) { return civilFromDate(date).year; }

std::optional<Date> parseIso8601(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
        text.remove_suffix(1);
    Reader r(text);
    CivilTime c;
    if (!r.digits(4, c.year)) return std::nullopt;
    bool extended = r.take('-');
    if (!r.digits(2, c.month)) return std::nullopt;
    if (extended && !r.take('-')) return std::nullopt;
    if (!r.digits(2, c.day)) return std::nullopt;
    // The month is tested before daysInMonth is called, which keeps its table index in range.
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysInMonth(c.year, c.month))
        return std::nullopt;
    int offset = 0;
    if (!r.atEnd()) {
        if (!r.take('T') && !r.take(' ')) return std::nullopt;
        if (!r.digits(2, c.hour)) return std::nullopt;
        if (extended && !r.take(':')) return std::nullopt;
        if (!r.digits(2, c.minute)) return std::nullopt;
        // The basic form has no colon to announce the seconds, so a further digit does it.
        bool hasSeconds = extended ? r.take(':') : (r.peek() >= '0' && r.peek() <= '9');
        if (hasSeconds) {
            if (!r.digits(2, c.second)) return std::nullopt;
            if ((r.take('.') || r.take(',')) && !r.fraction(c.fraction)) return std::nullopt;
        }
        // 24:00 is not accepted: servers do not write it and it is ambiguous for a day.
        if (c.hour > 23 || c.minute > 59 || c.second > 60) return std::nullopt;
        if (r.take('Z') || r.take('z')) {
            offset = 0;
        } else if (r.peek() == '+' || r.peek() == '-') {
            int sign = r.peek() == '-' ? -1 : 1;
            r.take(r.peek());
            int oh = 0, om = 0;
            if (!r.digits(2, oh)) return std::nullopt;
            if (r.take(':')) {
                if (!r.digits(2, om)) return std::nullopt;
            } else if (!r.atEnd()) {
                if (!r.digits(2, om)) return std::nullopt;
            }
            if (oh > 23 || om > 59) return std::nullopt;
            offset = sign * (oh * 3600 + om * 60);
        }
    }
    if (!r.atEnd()) return std::nullopt;
    // Local time minus offset is UTC: 12:30+02:00 becomes 10:30.
    return dateFromCivil(c).addingSeconds(-offset);
}

std::string formatIso8601(Date date, Iso8601Options options) {
    double t = date.secondsSince1970 + options.utcOffsetSeconds;
    // Rounding comes before the split so that a carry reaches the other fields: 59.9996 seconds
    // become 00.000 of the next minute.
    if (options.fractionalSeconds) t = std::round(t * 1000.0) / 1000.0;
    CivilTime c = civilFromDate(Date(t));
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day,
                          c.hour, c.minute, c.second);
    std::string out(buf, static_cast<std::size_t>(n));
    if (options.fractionalSeconds) {
        int ms = static_cast<int>(std::lround(c.fraction * 1000.0));
        if (ms > 999) ms = 999;
        std::snprintf(buf, sizeof buf, ".%03d", ms);
        out += buf;
    }
    if (options.utcOffsetSeconds == 0) {
        out += 'Z';
    } else {
        int off = options.utcOffsetSeconds;
        char sign = off < 0 ? '-' : '+';
        // The sign is printed apart, so the divisions must see a positive number: -19800 gives
        // "-05:30".
        if (off < 0) off = -off;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off % 3600 / 60);
        out += buf;
    }
    return out;
}

}  // namespace platform
