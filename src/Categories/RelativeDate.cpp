/*
 * Writes a date as a word when it falls within a day of now, and in the short date style
 * otherwise. Both moments are turned into local day numbers, and their difference picks the
 * wording. ICU objects for locale, zone and both styles are built once in the constructor and
 * reused by each format call.
 */
#include "Categories/RelativeDate.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace tonaric {

struct RelativeDateFormatter::Impl {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::DateFormat> shortDate;
    std::unique_ptr<icu::RelativeDateTimeFormatter> words;

    // Days since 1970-01-01 of the calendar day the moment falls on in this time zone.
    std::int64_t localDay(platform::Date d) const {
        // ICU counts in milliseconds, and the false argument below tells it that this moment is
        // UTC, not local time.
        UDate ms = d.secondsSince1970 * 1000.0;
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(ms, false, raw, dst, status);
        double local = d.secondsSince1970 + (raw + dst) / 1000.0;
        // Floor, not truncation, keeps moments before 1970 on the right day: one second before the
        // epoch in UTC is day -1, not 0. At UTC+2, 82800 s becomes 90000 s, which is day 1.
        return static_cast<std::int64_t>(std::floor(local / 86400.0));
    }
};

RelativeDateFormatter::RelativeDateFormatter(const std::string& locale, const std::string& timeZone)
    : impl_(std::make_unique<Impl>()) {
    impl_->locale = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    impl_->zone.reset(timeZone.empty() ? icu::TimeZone::createDefault()
                                       : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    impl_->shortDate.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, impl_->locale));
    if (impl_->shortDate) impl_->shortDate->setTimeZone(*impl_->zone);
    UErrorCode status = U_ZERO_ERROR;
    auto words = std::make_unique<icu::RelativeDateTimeFormatter>(
        impl_->locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE, status);
    // If ICU has no relative wording to offer, words stays null and format uses the short date for
    // near days too.
    if (U_SUCCESS(status)) impl_->words = std::move(words);
}

RelativeDateFormatter::~RelativeDateFormatter() = default;

std::string RelativeDateFormatter::format(platform::Date date, platform::Date now) const {
    // Compares calendar days, not elapsed hours: 23:59 seen from 00:01 two minutes later gives -1,
    // "yesterday". A difference of 1 is worded as well, as tomorrow.
    std::int64_t diff = impl_->localDay(date) - impl_->localDay(now);
    icu::UnicodeString text;
    if (impl_->words && diff >= -1 && diff <= 1) {
        UErrorCode status = U_ZERO_ERROR;
        UDateDirection dir = diff < 0 ? UDAT_DIRECTION_LAST : (diff > 0 ? UDAT_DIRECTION_NEXT : UDAT_DIRECTION_THIS);
        impl_->words->format(dir, UDAT_ABSOLUTE_DAY, text, status);
        // Emptying the text lets the short date below step in after a failure.
        if (U_FAILURE(status)) text.remove();
    }
    if (text.isEmpty() && impl_->shortDate) impl_->shortDate->format(date.secondsSince1970 * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

RelativeDateFormatter& createdTimeDateFormatter() {
    // Locale and time zone are taken at the first call; a later change of the process defaults
    // does not reach this formatter.
    static RelativeDateFormatter formatter;
    return formatter;
}

std::optional<std::string> relativeDate(std::optional<platform::Date> createdTime, platform::Date now) {
    if (!createdTime) return std::nullopt;
    return createdTimeDateFormatter().format(*createdTime, now);
}

std::optional<std::string> relativeDate(std::optional<platform::Date> createdTime) {
    return relativeDate(createdTime, platform::Date::now());
}

}  // namespace tonaric
