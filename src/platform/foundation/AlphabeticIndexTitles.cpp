/*
 * Walks the buckets of an ICU alphabetic index for one locale and collects, in index order, the
 * labels of its ordinary letter buckets.
 */
#include "platform/foundation/AlphabeticIndexTitles.h"

#include <unicode/alphaindex.h>
#include <unicode/locid.h>

namespace platform {

std::vector<std::string> alphabeticIndexTitles(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    icu::AlphabeticIndex index(where, status);
    std::vector<std::string> titles;
    if (U_FAILURE(status)) return titles;
    index.resetBucketIterator(status);
    // A failure part-way ends the loop and returns the labels gathered so far; a failed
    // construction above returns an empty list.
    while (U_SUCCESS(status) && index.nextBucket(status)) {
        if (index.getBucketLabelType() != U_ALPHAINDEX_NORMAL) continue;
        std::string label;
        index.getBucketLabel().toUTF8String(label);
        titles.push_back(std::move(label));
    }
    return titles;
}

}  // namespace platform
