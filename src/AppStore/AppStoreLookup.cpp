/*
 * Picks single values out of a parsed look-up answer. Each public value reader names one key and
 * passes it to the number or the string helper; both get the value through appStoreLookupField and
 * so through the checks of asl_resultDict. A wrong count, an absent key and a value of another
 * type all come out the same way, as nothing.
 */
#include "AppStore/AppStoreLookup.h"

namespace tonaric {

namespace {

const platform::Value* appStoreLookupField(const platform::Value& answer, std::string_view key) {
    // The pointers returned here and by asl_resultDict lead into the answer, so they are good only
    // while it lives unchanged.
    const platform::Dictionary* record = asl_resultDict(answer);
    return record ? record->find(key) : nullptr;
}

std::optional<double> appStoreLookupNumber(const platform::Value& answer, std::string_view key) {
    const platform::Value* v = appStoreLookupField(answer, key);
    // Booleans are numbers to the value type, but never a rating or a count.
    if (!v || !(v->isInteger() || v->isDouble())) return std::nullopt;
    return v->getDouble();
}

std::optional<std::string> appStoreLookupString(const platform::Value& answer, std::string_view key) {
    const platform::Value* v = appStoreLookupField(answer, key);
    if (!v || !v->isString()) return std::nullopt;
    return v->string();
}

}  // namespace

const platform::Dictionary* asl_resultDict(const platform::Value& answer) {
    const platform::Value& count = answer["resultCount"];
    // The count may be an integer or a floating number, so 1 and 1.0 both pass; 0, 2 or the text
    // "1" give nothing.
    if (!(count.isInteger() || count.isDouble()) || count.getDouble() != 1.0) return nullptr;
    return answer["results"][0].getDictionary();
}

std::optional<double> asl_averageUserRatingForCurrentVersion(const platform::Value& a) {
    return appStoreLookupNumber(a, "averageUserRatingForCurrentVersion");
}
std::optional<double> asl_userRatingCountForCurrentVersion(const platform::Value& a) {
    return appStoreLookupNumber(a, "userRatingCountForCurrentVersion");
}
std::optional<double> asl_averageUserRating(const platform::Value& a) { return appStoreLookupNumber(a, "averageUserRating"); }
std::optional<double> asl_userRatingCount(const platform::Value& a) { return appStoreLookupNumber(a, "userRatingCount"); }

std::optional<std::string> asl_appStoreUrl(const platform::Value& a) { return appStoreLookupString(a, "trackViewUrl"); }
std::optional<std::string> asl_developerUrl(const platform::Value& a) { return appStoreLookupString(a, "artistViewUrl"); }
// The support address is taken from the seller's link, not from a support key of its own.
std::optional<std::string> asl_appSupportUrl(const platform::Value& a) { return appStoreLookupString(a, "sellerUrl"); }
std::optional<std::string> asl_appStoreVersion(const platform::Value& a) { return appStoreLookupString(a, "version"); }
std::optional<std::string> asl_appStoreDescription(const platform::Value& a) {
    return appStoreLookupString(a, "description");
}
std::optional<std::string> asl_appStoreFirstReleaseDate(const platform::Value& a) {
    return appStoreLookupString(a, "releaseDate");
}
// The date of the version now in the store, where the reader above gives that of the first
// release; both hand on the text unparsed.
std::optional<std::string> asl_appStoreReleaseDate(const platform::Value& a) {
    return appStoreLookupString(a, "currentVersionReleaseDate");
}
std::optional<std::string> asl_appStoreReleaseNotes(const platform::Value& a) {
    return appStoreLookupString(a, "releaseNotes");
}

}  // namespace tonaric
