/*
 * Orders two attribute values in memory: unset ones lowest, text above whatever is not text, and
 * two texts by the chosen TextMatch comparison.
 */
#include "platform/store/AttributeValue.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/TextMatch.h"

namespace platform {

int SortDescriptor::compare(const AttributeValue& a, const AttributeValue& b) const {
    int c = 0;
    if (a.isNone() || b.isNone()) {
        // Two unset values tie. A single one is lowest, so it comes first ascending and last
        // descending, which is where SQLite puts NULL.
        c = a.isNone() == b.isNone() ? 0 : (a.isNone() ? -1 : 1);
    } else if (a.isString() && b.isString()) {
        const std::string &x = a.string(), &y = b.string();
        switch (comparison) {
            case Comparison::Default: c = x.compare(y); break;
            case Comparison::CaseInsensitive: c = textmatch::compareCaseInsensitive(x, y); break;
            case Comparison::Localized: c = textmatch::compareLocalized(x, y); break;
            case Comparison::LocalizedCaseInsensitive: c = textmatch::compareLocalizedCaseInsensitive(x, y); break;
            case Comparison::LocalizedStandard: c = textmatch::compareLocalizedStandard(x, y); break;
        }
    } else if (a.kind() == AttributeValue::Kind::Integer && b.kind() == AttributeValue::Kind::Integer) {
        // Integers are not sent through double, which is exact only up to 2^53: 9007199254740992
        // and 9007199254740993 would tie there.
        c = a.toInt64() < b.toInt64() ? -1 : (a.toInt64() > b.toInt64() ? 1 : 0);
    } else if (a.isString() != b.isString()) {
        // SQLite orders numbers before text; keep the same order in memory.
        c = a.isString() ? 1 : -1;
    } else if (a.getData() && b.getData()) {
        c = *a.getData() < *b.getData() ? -1 : (*a.getData() == *b.getData() ? 0 : 1);
    } else {
        double x = a.toDouble(), y = b.toDouble();
        c = x < y ? -1 : (x > y ? 1 : 0);
    }
    // A string comparison may return a number of any size, so it is cut to -1, 0 or 1 before the
    // sign is turned.
    c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return ascending ? c : -c;
}

}  // namespace platform
