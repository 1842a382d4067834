#pragma once
// Readers of the store look-up service's answer ({"resultCount": n, "results": [...]}). Each
// reads the one result record (the first element of "results", used only when "resultCount"
// is exactly 1 and the element is a dictionary) and gives the value of one key when it has
// the expected type, else nothing.
//
// Threads: any (pure functions).

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace tonaric {

// The result record itself, or nothing.
const platform::Dictionary* asl_resultDict(const platform::Value& answer);

std::optional<double> asl_averageUserRatingForCurrentVersion(const platform::Value& answer);
std::optional<double> asl_userRatingCountForCurrentVersion(const platform::Value& answer);
std::optional<double> asl_averageUserRating(const platform::Value& answer);
std::optional<double> asl_userRatingCount(const platform::Value& answer);

std::optional<std::string> asl_appStoreUrl(const platform::Value& answer);
std::optional<std::string> asl_developerUrl(const platform::Value& answer);
std::optional<std::string> asl_appSupportUrl(const platform::Value& answer);
std::optional<std::string> asl_appStoreVersion(const platform::Value& answer);
std::optional<std::string> asl_appStoreDescription(const platform::Value& answer);
std::optional<std::string> asl_appStoreFirstReleaseDate(const platform::Value& answer);
std::optional<std::string> asl_appStoreReleaseDate(const platform::Value& answer);
std::optional<std::string> asl_appStoreReleaseNotes(const platform::Value& answer);

}  // namespace tonaric
