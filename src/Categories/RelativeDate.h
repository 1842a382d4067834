#pragma once
// The relative creation date of list sections: today's and yesterday's dates as words in the
// user's language ("Today", "Yesterday"), other dates in the short date style ("5/1/24").

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.h"

namespace tonaric {

// Threads: one formatter is used from one thread at a time (list screens use the shared
// one on the main thread).
class RelativeDateFormatter {
public:
    // Empty names take the process's locale (LANG) and time zone (TZ).
    explicit RelativeDateFormatter(const std::string& locale = {}, const std::string& timeZone = {});
    ~RelativeDateFormatter();
    RelativeDateFormatter(const RelativeDateFormatter&) = delete;
    RelativeDateFormatter& operator=(const RelativeDateFormatter&) = delete;

    // `now` decides which calendar day is "today" (in the formatter's time zone).
    std::string format(platform::Date date, platform::Date now) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The shared formatter, created on first use.
RelativeDateFormatter& createdTimeDateFormatter();

// The created time written by the shared formatter; nothing when it is not set.
std::optional<std::string> relativeDate(std::optional<platform::Date> createdTime, platform::Date now);
// The same against the process clock's now.
std::optional<std::string> relativeDate(std::optional<platform::Date> createdTime);

}  // namespace tonaric
