/*
 * Turns a log record into one text line with aligned columns, masking credentials in the message
 * on the way. The column widths are kept between calls, so the output depends on the lines
 * formatted earlier.
 */
#include "Logging/LogFormatter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Logging/LogMasking.h"

namespace tonaric {

namespace {

char letterFor(int level) {
    switch (level) {
    case kLogFlagError: return 'E';
    case kLogFlagWarning: return 'W';
    case kLogFlagInfo: return 'I';
    case kLogFlagDebug: return 'D';
    case kLogFlagVerbose: return 'V';
    default: return ' ';
    }
}

// Columns count characters, not bytes, so that names with accents line up.
int displayLength(const std::string& s) {
    int n = 0;
    // UTF-8 continuation bytes have the top bits 10 and are skipped, so a two-byte "é" counts as
    // one.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void padTo(std::string& s, int& width) {
    int len = displayLength(s);
    // Widths only grow: after the tags "app" and "player" the width is 6, and a later "app" gets
    // three spaces. Lines already written keep their narrower column.
    if (len > width) width = len;
    s.append(static_cast<std::size_t>(width - len), ' ');
}

}  // namespace

std::string LogFormatter::stringFromDate(platform::Date date) const {
    // Rounding down rather than towards zero keeps the fraction positive before 1970: -0.25 gives
    // second -1 and 750 ms.
    double whole = std::floor(date.secondsSince1970);
    int ms = static_cast<int>((date.secondsSince1970 - whole) * 1000.0);
    if (ms > 999) ms = 999;
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[96];  // room for any int the fields may hold, so nothing is ever cut
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d:%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

std::string LogFormatter::formatLogMessage(const LogMessage& m) {
    std::string thread = m.threadName;
    if (thread.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Thread %-4llu", static_cast<unsigned long long>(m.threadId));
        thread = buf;
    }
    std::string tag = m.tag;
    padTo(tag, maxTagLen_);
    padTo(thread, maxThreadLen_);

    std::string line;
    line.reserve(m.message.size() + thread.size() + tag.size() + 40);
    line += '[';
    line += letterFor(m.level);
    line += "] ";
    line += thread;
    line += " | ";
    line += stringFromDate(m.timestamp);
    line += " | ";
    line += tag;
    line += " | ";
    line += maskCredentials(m.message);
    if (appendNewline_) line += '\n';
    return line;
}

}  // namespace tonaric
